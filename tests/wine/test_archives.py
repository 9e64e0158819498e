"""Packaged files of both Windows launchers under Wine: extraction with
FILETIME times, the in-use rule against a file another process holds open
without sharing, and the cleanup child waiting on a real process handle."""
import os
import pathlib
import subprocess
import time

import corvid_harness
import pefile
import pytest

TIME_X = 1_600_000_000_123_456_700  # multiples of 100 ns
TIME_Y = 1_500_000_000_000_000_100

# A Windows process that holds a file open without sharing, or ("+PATH")
# sharing reads only as a running VM holds its jars (or just lives), prints
# its process id into a file and ends when a release file appears.
HOLDER_SOURCE = r"""
#include <windows.h>
#include <stdio.h>
int main(int argc, char **argv) {
  HANDLE held = INVALID_HANDLE_VALUE;
  if (argc != 4) return 2;
  if (strcmp(argv[1], "-") != 0) {
    const char *path = argv[1][0] == '+' ? argv[1] + 1 : argv[1];
    DWORD share = argv[1][0] == '+' ? FILE_SHARE_READ : 0;
    held = CreateFileA(path, GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE) return 3;
  }
  FILE *ready = fopen(argv[2], "w");
  fprintf(ready, "%lu\n", (unsigned long)GetCurrentProcessId());
  fclose(ready);
  while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
"""


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def main_class_text(exe):
    pe = pefile.PE(str(exe))
    try:
        for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if kind.id != 6:
                continue
            for block in kind.directory.entries:
                if block.id == 1200 // 16 + 1:
                    entry = block.directory.entries[0].data.struct
                    data = pe.get_data(entry.OffsetToData, entry.Size)
                    length = int.from_bytes(data[0:2], "little")
                    return data[2:2 + 2 * length].decode("utf-16-le")
    finally:
        pe.close()
    raise AssertionError("no slot 1200")


@pytest.fixture(scope="module")
def holder(tmp_path_factory):
    d = tmp_path_factory.mktemp("holder")
    src = d / "holder.c"
    src.write_text(HOLDER_SOURCE)
    exe = d / "holder.exe"
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O1", "-o", str(exe), str(src)], check=True)
    return exe


class Held:
    """A running holder process; release() ends it."""

    def __init__(self, wine, holder, path, tmp_path, tag, share_read=False):
        self.ready = tmp_path / f"{tag}.ready"
        self.release_file = tmp_path / f"{tag}.release"
        target = ("+" if share_read else "") + windows_path(path) if path else "-"
        self.proc = subprocess.Popen(["wine", str(holder), target, windows_path(self.ready),
                                      windows_path(self.release_file)], env=wine.env)
        end = time.monotonic() + 60
        # The holder writes its line once it holds the file.
        while not (self.ready.exists() and self.ready.read_text().endswith("\n")):
            assert self.proc.poll() is None, f"holder ended with {self.proc.returncode}"
            assert time.monotonic() < end, "holder did not start"
            time.sleep(0.1)
        self.pid = int(self.ready.read_text().split()[0])

    def release(self):
        self.release_file.write_text("go")
        self.proc.wait(timeout=60)


@pytest.fixture
def sources(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    x, y = src / "x.jar", src / "y.jar"
    x.write_bytes(b"PK-x" * 250)
    y.write_bytes(b"PK-y" * 10)
    os.utime(x, ns=(TIME_X, TIME_X))
    os.utime(y, ns=(TIME_Y, TIME_Y))
    return [x, y]


def make_launcher(build, directory, mode, packages, **settings):
    # A class name of its own per launcher: the temporary folder is shared by the whole prefix.
    unique = "P" + str(time.monotonic_ns())
    values = {"JvmSearchOrder": "9", "ExtractDirMode": str(mode), "MainClass": "corvid.test." + unique}
    values.update(settings)
    return corvid_harness.install_launcher(build, directory, settings=values, packages=packages)


@pytest.fixture
def temp_env(wine):
    """The prefix's temporary directory: Wine sets TEMP and TMP from its registry."""
    r = wine.cmd("cmd", "/c", "echo %TEMP%")
    unix = subprocess.run(["winepath", "-u", r.out.strip()], env=wine.env, capture_output=True,
                          text=True, check=True).stdout.strip()
    return pathlib.Path(unix), {}


def extract_dir(exe, mode, temp):
    if mode == 0:
        return exe.parent
    return (exe.parent if mode == 1 else temp) / main_class_text(exe)


@pytest.mark.parametrize("mode", [0, 1, 2])
def test_each_mode_writes_the_files_with_their_filetimes(wine, build, tmp_path, sources, temp_env, mode):
    temp, env = temp_env
    exe = make_launcher(build, tmp_path / "app", mode, sources)
    r = wine.run(exe, cwd=tmp_path, env=env)
    assert r.code == 255
    assert "Error writing" not in r.err and "Internal error" not in r.err
    folder = extract_dir(exe, mode, temp)
    for src in sources:
        out = folder / src.name
        assert out.read_bytes() == src.read_bytes()
        assert out.stat().st_mtime_ns == src.stat().st_mtime_ns
    if mode == 2:
        assert folder.parent == temp
    # A second start leaves them untouched.
    before = {s.name: (folder / s.name).stat() for s in sources}
    wine.run(exe, cwd=tmp_path, env=env)
    for s in sources:
        after = (folder / s.name).stat()
        assert (after.st_ino, after.st_mtime_ns, after.st_ctime_ns) == \
            (before[s.name].st_ino, before[s.name].st_mtime_ns, before[s.name].st_ctime_ns)


@pytest.mark.parametrize("share_read", [False, True], ids=["no-sharing", "read-sharing"])
def test_a_file_held_open_is_left_alone(wine, build, tmp_path, sources, holder, share_read):
    exe = make_launcher(build, tmp_path / "app", 1, sources)
    folder = extract_dir(exe, 1, None)
    folder.mkdir()
    stale = folder / "x.jar"
    stale.write_bytes(b"old copy")
    # Held without delete sharing, the file can't be replaced by a rename.
    held = Held(wine, holder, stale, tmp_path, "x", share_read)
    try:
        r = wine.run(exe, cwd=tmp_path)
        assert r.code == 255
        assert "Error writing" not in r.err
        assert stale.read_bytes() == b"old copy"
        assert (folder / "y.jar").read_bytes() == sources[1].read_bytes()
        # The copy written to replace it is gone again; the instances' lock
        # file stays with the folder.
        assert sorted(p.name for p in folder.iterdir()) == [corvid_harness.EXTRACTION_RECORD, corvid_harness.INSTANCES_LOCK,
                                                            "x.jar", "y.jar"]
    finally:
        held.release()
    wine.run(exe, cwd=tmp_path)
    assert stale.read_bytes() == sources[0].read_bytes()
    assert stale.stat().st_mtime_ns == TIME_X


def test_cleanup_child_waits_for_its_parent_process(wine, build, tmp_path, sources, holder, temp_env):
    temp, env = temp_env
    exe = make_launcher(build, tmp_path / "app", 2, sources)
    wine.run(exe, cwd=tmp_path, env=env)
    folder = extract_dir(exe, 2, temp)
    assert (folder / "x.jar").exists()
    parent = Held(wine, holder, None, tmp_path, "parent")
    try:
        child = subprocess.Popen(["wine", str(exe), "-cvremovetemporaryjarfiles", str(parent.pid)],
                                 cwd=tmp_path, env=dict(wine.env, **env))
        time.sleep(2.0)
        assert child.poll() is None, "the child did not wait for its parent"
        assert (folder / "x.jar").exists()
    finally:
        parent.release()
    assert child.wait(timeout=30) == 0
    assert not folder.exists()


def test_cleanup_child_leaves_a_held_file_and_its_folder(wine, build, tmp_path, sources, holder):
    exe = make_launcher(build, tmp_path / "app", 1, sources)
    wine.run(exe, cwd=tmp_path)
    folder = extract_dir(exe, 1, None)
    held = Held(wine, holder, folder / "x.jar", tmp_path, "x")
    try:
        # A parent id that no process has: the child goes on at once.
        r = wine.run(exe, "-cvremovetemporaryjarfiles", "4294967291", cwd=tmp_path)
        assert r.code == 0
        assert (folder / "x.jar").exists()
        assert not (folder / "y.jar").exists()
    finally:
        held.release()


def test_the_file_appears_only_whole(wine, build, tmp_path):
    # A 24 MB file takes a while to write; whoever looks meanwhile (another
    # start, its VM) must see no file or the whole file, never a part.
    big = tmp_path / "src" / "big.jar"
    big.parent.mkdir()
    big.write_bytes(bytes(range(256)) * (96 << 12))
    os.utime(big, ns=(TIME_X, TIME_X))
    exe = make_launcher(build, tmp_path / "app", 1, [big])
    target = extract_dir(exe, 1, None) / "big.jar"
    size = big.stat().st_size
    start = subprocess.Popen(["wine", str(exe)], cwd=tmp_path, env=wine.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    parts = set()
    while start.poll() is None:
        try:
            seen = target.stat().st_size
        except FileNotFoundError:
            continue
        if seen != size:
            parts.add(seen)
    assert start.wait(timeout=60) == 255
    assert not parts, f"a part of the file was seen: sizes {sorted(parts)[:5]}"
    assert target.read_bytes() == big.read_bytes()
    assert target.stat().st_mtime_ns == TIME_X
    assert sorted(p.name for p in target.parent.iterdir()) == [corvid_harness.EXTRACTION_RECORD,
                                                                corvid_harness.INSTANCES_LOCK, "big.jar"]
