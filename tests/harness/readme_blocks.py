"""The README's fenced blocks, and running its command blocks as written.

Every block carries a language tag. `sh` (Linux commands) and `bat` (Windows
prompt commands) are commands: each follows a line
`<!-- test: LEVEL NAME -->` that names the level that runs it (e2e or wine)
and its case there. `ini`, `xml`, `java` and `text` blocks are not run.

A block runs in a workspace that looks like the clone the README speaks of:
every top-level entry of the source tree is linked into it, but for `build`,
a folder of its own whose `linux`, `win32` and `win64` name the suite's
builds, so what a block writes (dist/, build/greeter.jar) stays in the
workspace. Folders a block builds in (Maven writes target/ into the
project) are copied instead of linked.

The suite's build stands in for the README's own cmake commands, so that a
block doesn't configure and build a tree of its own: a `cmake` first on PATH
checks that `cmake --preset P` names a configure preset of CMakePresets.json
(the suite configured it already) and runs `cmake --build --preset P ARGS`
as the real `cmake --build DIR ARGS` on the suite's build of P, which builds
the targets the block names (nothing, when they are current). Every other
cmake command runs unchanged."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import corvid_harness

COMMAND_TAGS = {"sh", "bat"}
OTHER_TAGS = {"ini", "xml", "java", "text"}
_FENCE = re.compile(r"^```(\S*)[^\n]*\n(.*?)^```[ \t]*$", re.S | re.M)
_MARKER = re.compile(r"<!-- test: (\w+) ([\w-]+) -->\n*$")


class Block:
    def __init__(self, tag, level, name, text, line):
        self.tag, self.level, self.name, self.text, self.line = tag, level, name, text, line

    def __repr__(self):
        return f"README.md:{self.line} ({self.tag} {self.level} {self.name})"


def read_blocks(text=None):
    """(blocks, problems): every fenced block of the README in order, and
    what breaks the rules above."""
    if text is None:
        text = (corvid_harness.SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    blocks, problems = [], []
    for m in _FENCE.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        tag = m.group(1)
        before = text[:m.start()]
        marker = _MARKER.search(before[-200:]) if before else None
        level, name = (marker.group(1), marker.group(2)) if marker else (None, None)
        if tag not in COMMAND_TAGS | OTHER_TAGS:
            problems.append(f"README.md:{line}: a block tagged '{tag}'; tag it "
                            f"{'/'.join(sorted(COMMAND_TAGS | OTHER_TAGS))}")
        elif tag in COMMAND_TAGS and marker is None:
            problems.append(f"README.md:{line}: a command block without a '<!-- test: LEVEL NAME -->' line")
        elif tag in OTHER_TAGS and marker is not None:
            problems.append(f"README.md:{line}: a {tag} block is not run, but has a test line")
        blocks.append(Block(tag, level, name, m.group(2), line))
    names = [b.name for b in blocks if b.name]
    for name in sorted({n for n in names if names.count(n) > 1}):
        problems.append(f"README.md: two blocks are named '{name}'")
    return blocks, problems


def blocks_of(level):
    """{name: block} of the command blocks that level runs."""
    blocks, _ = read_blocks()
    return {b.name: b for b in blocks if b.level == level}


def build_dir(preset):
    if preset == "linux":
        return corvid_harness.LINUX_BUILD
    return corvid_harness.WIN_BUILDS[preset]


_CMAKE = """#!/usr/bin/env python3
import json, os, subprocess, sys
args = sys.argv[1:]
builds = json.loads(os.environ["CORVID_README_BUILDS"])
real = os.environ["CORVID_README_CMAKE"]
if len(args) == 2 and args[0] == "--preset":
    presets = json.load(open(os.environ["CORVID_README_PRESETS"]))["configurePresets"]
    if args[1] not in [p["name"] for p in presets if not p.get("hidden")]:
        sys.exit(f"cmake: no configure preset '{args[1]}'")
    sys.exit(0)
if len(args) >= 3 and args[:2] == ["--build", "--preset"]:
    if args[2] not in builds:
        sys.exit(f"cmake: no build of preset '{args[2]}' in this suite")
    os.execv(real, [real, "--build", builds[args[2]], *args[3:]])
os.execv(real, [real, *args])
"""


class Workspace:
    def __init__(self, folder, copies=()):
        self.root = pathlib.Path(folder)
        self.root.mkdir(parents=True, exist_ok=True)
        source = corvid_harness.SOURCE_DIR
        for entry in source.iterdir():
            if entry.name in ("build", ".git", "dist") or entry.name in copies:
                continue
            (self.root / entry.name).symlink_to(entry)
        for name in copies:
            shutil.copytree(source / name, self.root / name, symlinks=True,
                            ignore=shutil.ignore_patterns("target"))
        (self.root / "build").mkdir()
        builds = {}
        for preset in ("linux", "win32", "win64"):
            (self.root / "build" / preset).symlink_to(build_dir(preset), target_is_directory=True)
            builds[preset] = str(build_dir(preset))
        tools = self.root.parent / (self.root.name + "-tools")
        tools.mkdir()
        (tools / "cmake").write_text(_CMAKE)
        (tools / "cmake").chmod(0o755)
        self.home = self.root.parent / (self.root.name + "-home")
        self.home.mkdir()
        self.env = dict(os.environ, HOME=str(self.home), LANG="C.UTF-8",
                        PATH=f"{tools}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                        CORVID_README_BUILDS=json.dumps(builds),
                        CORVID_README_CMAKE=shutil.which("cmake") or "/usr/bin/cmake",
                        CORVID_README_PRESETS=str(source / "CMakePresets.json"))
        self.env.pop("CORVID_DEBUG", None)

    def run(self, block, env=None, timeout=600):
        """Runs a command block as written; stops at its first failing command.
        Its output goes to files, not pipes: a block may start a daemon (a
        persistent wineserver) that keeps what it inherited open."""
        full_env = dict(self.env, **(env or {}))
        if block.tag == "sh":
            return self._run(["bash", "-e", "-o", "pipefail", "-c", block.text], full_env, timeout)
        script = self.root / f"readme-{block.name}.bat"
        # cmd goes on after a failed line; each line ends the script with its error.
        lines = []
        for line in block.text.replace("^\n", "").splitlines():
            lines += [line, "if errorlevel 1 exit /b 1"]
        script.write_bytes(("\r\n".join(["@echo off", *lines]) + "\r\n").encode("utf-8"))
        return self._run(["wine", "cmd", "/c", script.name], full_env, timeout)

    def _run(self, command, env, timeout):
        outputs = self.root.parent / (self.root.name + "-output")
        outputs.mkdir(exist_ok=True)
        with open(outputs / "stdout", "w+b") as out, open(outputs / "stderr", "w+b") as err:
            result = subprocess.run(command, cwd=self.root, env=env, stdout=out, stderr=err, timeout=timeout)
            texts = []
            for f in (out, err):
                f.seek(0)
                texts.append(f.read().decode("utf-8", "replace").replace("\r\n", "\n"))
        return subprocess.CompletedProcess(command, result.returncode, *texts)

    def run_checked(self, block, env=None):
        r = self.run(block, env=env)
        if r.returncode != 0:
            raise AssertionError(f"{block} failed ({r.returncode}):\n{r.stdout[-3000:]}\n{r.stderr[-3000:]}")
        return r


def show(result):
    return f"exit {result.returncode}\n--- stdout\n{result.stdout[-3000:]}\n--- stderr\n{result.stderr[-3000:]}"


if __name__ == "__main__":
    _, found = read_blocks()
    print("\n".join(found))
    sys.exit(1 if found else 0)
