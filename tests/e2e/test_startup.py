"""Command-line forms of the Linux launcher with the shipped configuration."""
import os
import pathlib
import subprocess

import corvid_harness
import pytest


def ended_process_id():
    """The id of a process that has already ended, so the child needs no wait."""
    p = subprocess.Popen(["true"])
    p.wait()
    return str(p.pid)


@pytest.fixture
def launcher(tmp_path):
    return corvid_harness.install_launcher("linux", tmp_path / "app")


def test_cleanup_child_form_exits_zero(launcher, run_linux, tmp_path):
    r = run_linux(launcher, "-cvremovetemporaryjarfiles", ended_process_id(), cwd=tmp_path, timeout=20)
    assert r.code == 0
    assert r.out == "" and r.err == ""


@pytest.mark.parametrize("args", [
    ["-cvremovetemporaryjarfiles", "1234", "extra"],
    ["-CVREMOVETEMPORARYJARFILES", "1234"],
    ["-cvremovetemporaryjarfiles"],
])
def test_near_misses_of_the_cleanup_form_are_ordinary_runs(launcher, run_linux, tmp_path, args):
    r = run_linux(launcher, *args, cwd=tmp_path)
    # An ordinary run goes on to the runtime search, which finds nothing with
    # the shipped configuration here: -1.
    assert r.code == 255
    assert r.err == ("Unable to locate suitable Java Runtime Environment on this machine.\n"
                     "Set CORVID_DEBUG=1 to see where Java was looked for.\n")


def test_the_instance_lock_stays_in_the_suite_s_own_runtime_folder(run_linux, tmp_path, private_runtime_folder,
                                                                  user_runtime_dir):
    # The lock is taken before the runtime search, so a launcher that finds
    # no runtime still leaves its lock file behind when the folder is the
    # user's: after the suite, nothing may remain where the user's own
    # launchers keep theirs.
    token = f"LockProbe{os.getpid()}"
    exe = corvid_harness.install_launcher("linux", tmp_path / "app", settings={
        "MainClass": f"corvid.e2e.{token}", "AllowMultipleInstances": "0", "JvmSearchOrder": "0",
        "JvmPath": "missing"})
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 255, r.err
    locks = [p.name for p in private_runtime_folder.rglob("*") if token in p.name]
    assert locks, "the run took no lock in the suite's runtime folder"
    tmp = os.environ.get("TMPDIR", "/tmp")
    user_places = [pathlib.Path(tmp) / f"corvid-{os.geteuid()}", pathlib.Path("/tmp") / f"corvid-{os.geteuid()}",
                   pathlib.Path(os.path.expanduser("~")) / ".cache" / "corvid"]
    if user_runtime_dir:
        user_places.append(pathlib.Path(user_runtime_dir) / "corvid")
    left = [str(p) for place in user_places if place.is_dir() for p in place.iterdir() if token in p.name]
    assert not left, f"lock files left in the user's runtime folders: {left}"
