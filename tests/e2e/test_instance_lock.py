"""The single-instance lock of the Linux launcher on the real OpenJDK VM: the
lock file's name and folder, folders planted by another user, closed
standard streams, and runtimes under long paths."""
import os
import shutil
import subprocess

import corvid_harness
import pytest
from console_support import JAVA_HOME, LIBJVM, install_app, java_classes, lines  # noqa: F401

ALREADY_RUNNING = "An instance of this program is already running.\n"
OTHER_UID = 65534

HOLD_SOURCE = """package {package};

public class {name} {{
    public static void main(String[] args) throws Exception {{
        System.out.println("held");
        System.out.flush();
        java.io.File release = new java.io.File(args[0]);
        for (int i = 0; i < 3000 && !release.exists(); i++) Thread.sleep(10);
        System.out.println("released");
    }}
}}
"""


def lock_env(tmp_path, **extra):
    """An environment with no runtime folder, whose home, cache and temporary
    folders are folders of the test."""
    home = tmp_path / "home"
    tmp = tmp_path / "tmp"
    home.mkdir(exist_ok=True)
    tmp.mkdir(exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME")}
    env.update({"HOME": str(home), "TMPDIR": str(tmp), "LANG": "C.UTF-8"})
    env.update(extra)
    return env


class Holder:
    """A launcher started in the background that holds until released."""

    def __init__(self, exe, release, env):
        self.release = release
        self.process = subprocess.Popen([str(exe), str(release)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=env)
        first = self.process.stdout.readline()
        if first != "held\n":
            self.process.kill()
            out, err = self.process.communicate()
            raise AssertionError(f"the first instance did not start: {first!r} {err!r}")

    def finish(self):
        self.release.touch()
        out, err = self.process.communicate(timeout=60)
        assert self.process.returncode == 0, err
        assert out == "released\n"


def run(exe, *args, env, stdin=subprocess.DEVNULL, shell_redirect=None, timeout=120):
    cmd = [str(exe), *args]
    if shell_redirect is not None:
        cmd = ["/bin/sh", "-c", f'exec "$0" "$@" {shell_redirect}', *cmd]
    return subprocess.run(cmd, env=env, capture_output=True, text=True, stdin=stdin, timeout=timeout)


@pytest.fixture(scope="module")
def long_name_classes(tmp_path_factory):
    """Two programs whose main classes share their first 250 characters."""
    package = ".".join(("p%d" % i) + "q" * 58 for i in range(4))
    out = tmp_path_factory.mktemp("long-classes")
    sources = []
    for name in ("HoldA", "HoldB"):
        source = out / f"{name}.java"
        source.write_text(HOLD_SOURCE.format(package=package, name=name))
        sources.append(str(source))
    subprocess.run([str(JAVA_HOME / "bin" / "javac"), "-d", str(out / "classes"), *sources], check=True)
    return out / "classes", package


def long_name_launcher(directory, classes, main_class):
    shutil.copytree(classes, directory / "classes")
    settings = {
        "MainClass": main_class, "ClassPath": "classes", "JvmSearchOrder": "0", "JvmPath": str(LIBJVM),
        "JvmOptions": "-Xshare:auto -XX:TieredStopAtLevel=1", "AppOptions": "", "StdOutMode": "0",
        "StdErrMode": "0", "AllowMultipleInstances": "0",
    }
    return corvid_harness.install_launcher("linux", directory, settings=settings)


def test_main_classes_sharing_a_long_prefix_run_side_by_side(long_name_classes, tmp_path):
    classes, package = long_name_classes
    assert len(package) > 200
    first = long_name_launcher(tmp_path / "a", classes, package + ".HoldA")
    second = long_name_launcher(tmp_path / "b", classes, package + ".HoldB")
    env = lock_env(tmp_path)
    holder = Holder(first, tmp_path / "release", env)
    try:
        other = Holder(second, tmp_path / "release", env)
        # The long name still locks: a second start of the first class is refused.
        again = run(first, str(tmp_path / "release"), env=env)
        assert (again.returncode, again.stdout, again.stderr) == (0, "", ALREADY_RUNNING)
    finally:
        holder.finish()
    other.finish()
    names = sorted(p.name for p in (tmp_path / "home" / ".cache" / "corvid").iterdir())
    assert len(names) == 2 and all(len(n) < 256 and n.endswith(".lock") for n in names), names


def squat_foreign_folder(path):
    path.mkdir(mode=0o700)
    os.chown(path, OTHER_UID, OTHER_UID)


def squat_symlink_to_foreign_folder(path):
    target = path.parent / "elsewhere"
    squat_foreign_folder(target)
    path.symlink_to(target)


def squat_symlink_to_open_folder(path):
    target = path.parent / "open"
    target.mkdir()
    target.chmod(0o777)
    path.symlink_to(target)


SQUATS = [squat_foreign_folder, squat_symlink_to_foreign_folder, squat_symlink_to_open_folder]


@pytest.fixture
def as_root():
    if os.geteuid() != 0:
        pytest.skip("planting a folder of another user needs root")


@pytest.mark.parametrize("squat", SQUATS, ids=[s.__name__ for s in SQUATS])
def test_a_folder_planted_in_the_temporary_directory_does_not_switch_the_lock_off(
        java_classes, tmp_path, as_root, squat):
    env = lock_env(tmp_path)
    squat(tmp_path / "tmp" / f"corvid-{os.geteuid()}")
    first_exe = install_app(tmp_path / "one", java_classes, "corvid.e2e.Hold", AllowMultipleInstances="0")
    second_exe = install_app(tmp_path / "two", java_classes, "corvid.e2e.Hold", AllowMultipleInstances="0")
    holder = Holder(first_exe, tmp_path / "release", env)
    try:
        r = run(second_exe, str(tmp_path / "release"), env=env)
        assert (r.returncode, r.stdout, r.stderr) == (0, "", ALREADY_RUNNING)
    finally:
        holder.finish()
    lock_folder = tmp_path / "home" / ".cache" / "corvid"
    assert lock_folder.stat().st_mode & 0o777 == 0o700
    assert [p.name for p in lock_folder.iterdir()] == ["corvid%2Fe2e%2FHold.lock"]


@pytest.mark.parametrize("squat", SQUATS, ids=[s.__name__ for s in SQUATS])
def test_a_lock_folder_that_is_not_the_users_own_is_reported_and_nothing_runs(
        java_classes, tmp_path, as_root, squat):
    cache = tmp_path / "cache"
    cache.mkdir()
    env = lock_env(tmp_path, XDG_CACHE_HOME=str(cache))
    squat(cache / "corvid")
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Streams", AllowMultipleInstances="0")
    r = run(exe, env=env)
    assert r.returncode == 255
    assert r.stdout == ""
    assert r.stderr.startswith(f"Error accessing file/directory: {cache / 'corvid'}\n\nReason: "), r.stderr
    assert len(r.stderr.split("Reason: ", 1)[1].strip()) > 0


def test_the_cache_folder_is_made_private_when_it_is_missing(java_classes, tmp_path):
    env = lock_env(tmp_path)
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Streams", AllowMultipleInstances="0")
    r = run(exe, env=env)
    assert (r.returncode, r.stderr) == (0, "err 1\n")
    lock_folder = tmp_path / "home" / ".cache" / "corvid"
    assert lock_folder.stat().st_mode & 0o777 == 0o700
    assert not (tmp_path / "tmp" / f"corvid-{os.geteuid()}").exists()


@pytest.mark.parametrize("redirect, out, err", [
    (">&-", "", "err 1\n"),
    ("2>&-", "out 1\nout 2\n", ""),
    (">&- 2>&-", "", ""),
    ("<&- >&- 2>&-", "", ""),
], ids=["stdout", "stderr", "stdout-stderr", "all"])
def test_closed_standard_streams_never_write_into_the_lock_file(java_classes, tmp_path, redirect, out, err):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    env = lock_env(tmp_path, XDG_RUNTIME_DIR=str(runtime))
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Streams", AllowMultipleInstances="0")
    r = run(exe, env=env, shell_redirect=redirect)
    assert (r.returncode, r.stdout, r.stderr) == (0, out, err)
    locks = list((runtime / "corvid").iterdir())
    assert [p.name for p in locks] == ["corvid%2Fe2e%2FStreams.lock"]
    assert locks[0].read_bytes() == b""


@pytest.mark.parametrize("order, where", [("0", "JvmPath"), ("5", "JAVA_HOME"), ("8", "JAVA_HOME")])
def test_a_runtime_under_a_path_of_300_characters_is_found(java_classes, tmp_path, order, where):
    folder = tmp_path
    while len(str(folder)) < 300:
        folder = folder / ("d" * 60)
    folder.mkdir(parents=True)
    home = folder / "jdk"
    home.symlink_to(JAVA_HOME)
    library = home / "lib" / "server" / "libjvm.so"
    assert len(str(library)) >= 300
    settings = {"JvmSearchOrder": order, "JvmPath": str(library) if where == "JvmPath" else ""}
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Streams", **settings)
    env = lock_env(tmp_path, JAVA_HOME=str(home))
    r = run(exe, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
    assert lines(r.stdout)[-2:] == ["out 1", "out 2"]
