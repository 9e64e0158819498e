"""Packaged files of both Windows launchers over the test VM: the extracted
files on the class path it is given (a file held open included), and the
cleanup child started when main has returned."""
import pathlib
import re
import subprocess
import time

import pytest
import corvid_harness
from test_archives import Held, extract_dir, holder, main_class_text, sources, temp_env  # noqa: F401
from wine_support import read_record, vm_library

CHILD_SWITCH = "-cvremovetemporaryjarfiles"


def make_app(wine, build, tmp_path, mode, script, packages, **settings):
    scripts = tmp_path / "scripts"
    scripts.mkdir(exist_ok=True)
    main_class = "probe.P" + str(time.monotonic_ns())  # its own extraction folder
    (scripts / f"{main_class}.testvm").write_text(script, encoding="utf-8")
    merged = {"MainClass": main_class, "ClassPath": "a.jar", "ExtractDirMode": str(mode),
              "JvmPath": wine.windows_path(vm_library(build)),
              "JvmOptions": "-Dtestvm.scripts=" + wine.windows_path(scripts), "StdOutMode": "0", "StdErrMode": "0"}
    merged.update(settings)
    folder = tmp_path / "app"
    folder.mkdir(exist_ok=True)
    return corvid_harness.install_launcher(build, folder, settings=merged, packages=packages)


def vm_class_path(exe):
    for line in read_record(exe.parent / "testvm-options.txt"):
        if line.startswith("option -Djava.class.path="):
            return line[len("option -Djava.class.path="):].split(";")
    raise AssertionError("no class path option")


def cleanup_children(wine, exe):
    """Command lines of the running cleanup children of exe, as Wine shows them."""
    start = wine.windows_path(exe) + " " + CHILD_SWITCH + " "
    found = []
    for proc in pathlib.Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            text = b" ".join(a for a in (proc / "cmdline").read_bytes().split(b"\0") if a).decode("latin-1")
        except OSError:
            continue
        if text.startswith(start):
            found.append(text)
    return found


@pytest.mark.parametrize("mode", [0, 1, 2])
def test_the_extracted_files_join_the_class_path(wine, build, tmp_path, sources, temp_env, mode):
    temp, _ = temp_env
    exe = make_app(wine, build, tmp_path, mode, "println out hello\n", sources)
    r = wine.run(exe, cwd=tmp_path)
    assert r.code == 0, r.err
    assert r.out == "hello\n"
    entries = vm_class_path(exe)
    assert entries[0] == wine.windows_path(exe.parent / "a.jar")
    if mode == 2:
        folder = wine.cmd("cmd", "/c", "echo %TEMP%").out.strip() + "\\" + main_class_text(exe)
    else:
        folder = wine.windows_path(extract_dir(exe, mode, temp))
    assert entries[1:] == [folder + "\\" + s.name for s in sources]


def test_a_file_held_open_stays_on_the_class_path(wine, build, tmp_path, sources, holder):
    exe = make_app(wine, build, tmp_path, 0, "println out hello\n", sources)
    stale = exe.parent / "x.jar"
    stale.write_bytes(b"old copy")
    held = Held(wine, holder, stale, tmp_path, "x")
    try:
        r = wine.run(exe, cwd=tmp_path)
    finally:
        held.release()
    assert r.code == 0, r.err
    assert stale.read_bytes() == b"old copy"
    assert wine.windows_path(stale) in vm_class_path(exe)


def test_the_cleanup_child_waits_for_the_launcher_then_removes_the_files(wine, build, tmp_path, sources):
    # A non-daemon thread keeps the launcher alive after main has returned,
    # until the test has seen the child.
    done = tmp_path / "done"
    exe = make_app(wine, build, tmp_path, 1, f"println out hello\nthread-until {wine.windows_path(done)} late\n",
                   sources, RemoveExtractedFiles="1")
    folder = extract_dir(exe, 1, None)
    launcher = subprocess.Popen(["wine", str(exe)], cwd=tmp_path, env=wine.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        children = []
        end = time.monotonic() + 30
        while not children and time.monotonic() < end and launcher.poll() is None:
            children = cleanup_children(wine, exe)
            time.sleep(0.1)
        assert len(children) == 1, "no cleanup child while the launcher lingers"
        assert re.fullmatch(re.escape(wine.windows_path(exe)) + " " + CHILD_SWITCH + r" [1-9][0-9]*", children[0])
        assert launcher.poll() is None
        assert (folder / "x.jar").exists(), "the child must wait for the launcher"
        done.touch()
        out, err = launcher.communicate(timeout=60)
        assert launcher.returncode == 0, err
        assert out.replace(b"\r\n", b"\n") == b"hello\nlate\n"
    finally:
        if launcher.poll() is None:
            launcher.kill()
            launcher.communicate()
    end = time.monotonic() + 20
    while folder.exists() and time.monotonic() < end:
        time.sleep(0.1)
    assert not folder.exists()


@pytest.mark.parametrize("remove, script", [("0", "println out hello\n"), ("1", "exit 0\n")],
                         ids=["disabled", "system-exit"])
def test_no_cleanup_child(wine, build, tmp_path, sources, remove, script):
    exe = make_app(wine, build, tmp_path, 1, script, sources, RemoveExtractedFiles=remove)
    r = wine.run(exe, cwd=tmp_path)
    assert r.code == 0, r.err
    time.sleep(1.5)
    assert not cleanup_children(wine, exe)
    folder = extract_dir(exe, 1, None)
    assert (folder / "x.jar").exists() and (folder / "y.jar").exists()


def start_extracting(wine, exe, cwd, folder):
    """Starts exe in the background and returns once its last jar is there."""
    running = subprocess.Popen(["wine", str(exe)], cwd=cwd, env=wine.env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    end = time.monotonic() + 30
    while not (folder / "y.jar").exists() and time.monotonic() < end and running.poll() is None:
        time.sleep(0.05)
    return running


def test_a_child_leaves_the_files_of_a_running_instance(wine, build, tmp_path, sources):
    # The instance runs until the test lets it end, however slow the child is.
    done = tmp_path / "done"
    exe = make_app(wine, build, tmp_path, 1, f"println out hello\nwait-for-file {wine.windows_path(done)}\n",
                   sources, RemoveExtractedFiles="1")
    folder = extract_dir(exe, 1, None)
    running = start_extracting(wine, exe, tmp_path, folder)
    try:
        # The child of an instance that has ended (no such process) while
        # this one still runs from the folder.
        r = wine.run(exe, CHILD_SWITCH, "4294967291", cwd=tmp_path)
        assert r.code == 0
        assert (folder / "x.jar").exists() and (folder / "y.jar").exists()
        assert running.poll() is None, "the instance ended too early to show anything"
        done.touch()
        out, err = running.communicate(timeout=60)
        assert running.returncode == 0, err
    finally:
        if running.poll() is None:
            running.kill()
            running.communicate()
    # The last instance gone, its own child removes the folder, lock file included.
    end = time.monotonic() + 20
    while folder.exists() and time.monotonic() < end:
        time.sleep(0.1)
    assert not folder.exists()


def test_a_failed_start_of_the_child_is_reported(wine, build, tmp_path, sources):
    done = tmp_path / "done"
    exe = make_app(wine, build, tmp_path, 1, f"println out hello\nwait-for-file {wine.windows_path(done)}\n",
                   sources, RemoveExtractedFiles="1")
    folder = extract_dir(exe, 1, None)
    running = start_extracting(wine, exe, tmp_path, folder)
    try:
        # Renamed while it runs: its own path now names no file.
        exe.rename(exe.with_name("moved.exe"))
        done.touch()
        out, err = running.communicate(timeout=60)
    finally:
        if running.poll() is None:
            running.kill()
            running.communicate()
    assert running.returncode == 0
    text = err.decode("latin-1").replace("\r\n", "\n")
    assert ("Internal error RC000016 starting the cleanup child of " + wine.windows_path(exe) +
            "\n\nReason: ") in text, text
