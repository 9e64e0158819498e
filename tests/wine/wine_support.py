"""Helpers of the Wine tests that run launchers over the test VM."""
import os
import select
import shutil
import subprocess
import time

import corvid_harness


def vm_library(build):
    return corvid_harness.WIN_BUILDS[build] / "tests" / "testvm" / "testvm.dll"


def in_order(text, *pieces):
    """True when every piece occurs in text, each after the one before."""
    at = 0
    for piece in pieces:
        found = text.find(piece, at)
        if found < 0:
            return False
        at = found + len(piece)
    return True


def read_record(path):
    return path.read_text(encoding="utf-8").splitlines()


def record_options(path):
    """The option texts of a record, hook options marked with a leading '+'."""
    options = []
    for line in read_record(path):
        if line.startswith("option+extraInfo "):
            options.append("+" + line[len("option+extraInfo "):])
        elif line.startswith("option "):
            options.append(line[len("option "):])
    return options


def record_option(path, prefix):
    """The value of the one recorded option that starts with prefix."""
    found = [o[len(prefix):] for o in record_options(path) if o.startswith(prefix)]
    assert len(found) == 1, record_options(path)
    return found[0]


def reached_paths(path, prefix):
    """The paths of a recorded option (a list for the class path) as the VM
    reached them: a short alias replaced by the name the test VM found for it."""
    names = {}
    for line in read_record(path):
        if line.startswith("path ") and " names " in line:
            alias, name = line[len("path "):].split(" names ", 1)
            names[alias] = name
    return ";".join(names.get(entry, entry) for entry in record_option(path, prefix).split(";"))


def install_private_runtime(build, app_folder):
    """testvm.dll as JRE\\bin\\client\\jvm.dll beside the launcher: the shipped JvmPath."""
    target = app_folder / "JRE" / "bin" / "client"
    target.mkdir(parents=True, exist_ok=True)
    return shutil.copy2(vm_library(build), target / "jvm.dll")


def console_launcher(wine, build, app_folder, settings=None, private_runtime=False):
    """A launcher in app_folder configured with settings; JvmPath names the
    built testvm.dll unless settings say otherwise or the private runtime is used."""
    merged = {}
    if private_runtime:
        install_private_runtime(build, app_folder)
    else:
        merged["JvmPath"] = wine.windows_path(vm_library(build))
    merged.update(settings or {})
    return corvid_harness.install_launcher(build, app_folder, settings=merged)


class Started:
    """A launcher started in the background, one of its streams (watch)
    read as it comes."""

    def __init__(self, wine, exe, *args, cwd=None, watch="stdout"):
        self.process = subprocess.Popen(["wine", str(exe), *args], cwd=cwd, env=wine.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.watched = self.process.stderr if watch == "stderr" else self.process.stdout
        self.seen = b""

    def wait_for(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        fd = self.watched.fileno()
        while text.encode() not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None and not select.select([fd], [], [], 0)[0]:
                return False
            if select.select([fd], [], [], min(left, 0.5))[0]:
                chunk = os.read(fd, 4096)
                if not chunk and self.process.poll() is not None:
                    return False
                self.seen += chunk
        return True

    def finish(self, timeout=120):
        """Waits for the end: (exit code, the watched stream's whole text)."""
        out, err = self.process.communicate(timeout=timeout)
        rest = err if self.watched is self.process.stderr else out
        return self.process.returncode, (self.seen + rest).decode("latin-1").replace("\r\n", "\n")

    def kill(self):
        self.process.kill()
        self.process.communicate(timeout=30)
