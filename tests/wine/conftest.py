"""The Wine level: one private prefix and one persistent wineserver for the
whole run, stopped at the end. Event-log entries reach the log file of the
boot command (WINEDEBUG=+eventlog) because services.exe inherits its stderr."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "harness"))
import corvid_harness  # noqa: E402
from service_support import Services  # noqa: E402


class WineRun:
    def __init__(self, code, out, err):
        self.code = code
        self.out = out
        self.err = err


class Wine:
    def __init__(self, prefix):
        self.prefix = pathlib.Path(prefix)
        self.event_log = self.prefix / "eventlog.txt"
        self.env = os.environ.copy()
        self.env.update({
            "WINEPREFIX": str(self.prefix),
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
            # Wine takes its Windows locale from the C library's: C is
            # en-US, whose ANSI code page (the VM's option encoding) is 1252.
            # LC_ALL too, so a caller's own locale can't change the verdict.
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
        })
        self.env.pop("DISPLAY", None)

    def run(self, exe, *args, cwd=None, env=None, timeout=120):
        """Runs a Windows program; the exit code is the low byte Wine gives."""
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        result = subprocess.run(["wine", str(exe), *args], cwd=cwd, env=full_env,
                                capture_output=True, timeout=timeout)
        return WineRun(result.returncode, result.stdout.decode("latin-1").replace("\r\n", "\n"),
                       result.stderr.decode("latin-1").replace("\r\n", "\n"))

    def cmd(self, *args, timeout=120, check=True):
        """Runs a Wine built-in command (reg, sc, ...)."""
        result = subprocess.run(["wine", *args], env=self.env, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"wine {' '.join(args)} failed: {result.stderr!r}")
        return WineRun(result.returncode, result.stdout.decode("latin-1").replace("\r\n", "\n"),
                       result.stderr.decode("latin-1").replace("\r\n", "\n"))

    @staticmethod
    def windows_path(path):
        """The Windows form of an absolute Linux path (Wine maps Z: to /)."""
        return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")

    def boot(self, mode="wb"):
        """Starts the prefix's persistent wineserver and its services.exe,
        whose stderr (the event log) goes to the log file."""
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        with open(self.event_log, mode) as log:
            boot_env = dict(self.env, WINEDEBUG="+eventlog")
            subprocess.run(["wine", "cmd", "/c", "exit"], env=boot_env, stdout=subprocess.DEVNULL,
                           stderr=log, timeout=300, check=True)

    def shut_down(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=60)

    def restart(self):
        """Ends every process of the prefix and boots it again, as a reboot
        would: the service manager reads its services from the registry."""
        self.shut_down()
        self.boot(mode="ab")

    def events(self):
        return self.event_log.read_text("latin-1") if self.event_log.exists() else ""


@pytest.fixture(scope="session")
def wine():
    if shutil.which("wine") is None:
        pytest.fail("wine is not installed: run scripts/setup")
    prefix = tempfile.mkdtemp(prefix="corvid-wine-")
    w = Wine(prefix)
    try:
        w.boot()
        yield w
    finally:
        w.shut_down()
        shutil.rmtree(prefix, ignore_errors=True)


@pytest.fixture(params=["win32", "win64"])
def build(request):
    return request.param


@pytest.fixture
def services(wine, build, tmp_path):
    """The services a test installs, each stopped and deleted at its end."""
    s = Services(wine, build, tmp_path)
    yield s
    s.cleanup()
