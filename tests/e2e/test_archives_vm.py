"""Packaged jars on the real OpenJDK VM: the main class itself comes from a
packaged jar and uses a class of another, and the cleanup child runs only
when main has returned."""
import os
import pathlib
import random
import shutil
import subprocess
import time
import urllib.parse
import zipfile

import corvid_harness
import pytest
from console_support import JAVA_HOME, LIBJVM
from test_archives import extract_dir, main_class_text  # noqa: F401

SOURCES = corvid_harness.SOURCE_DIR / "tests" / "java" / "corvid" / "archives"
CHILD_SWITCH = "-cvremovetemporaryjarfiles"


@pytest.fixture(scope="module")
def jars(tmp_path_factory):
    """app.jar with corvid.archives.PackagedMain, lib.jar with the class it needs."""
    if not LIBJVM.exists():
        pytest.fail(f"no JDK at {JAVA_HOME}: run scripts/setup")
    out = tmp_path_factory.mktemp("archives-java")
    classes = out / "classes"
    sources = [str(p) for p in SOURCES.rglob("*.java")]
    subprocess.run([str(JAVA_HOME / "bin" / "javac"), "-d", str(classes), *sources], check=True)
    made = []
    for name, package in (("app.jar", "corvid/archives"), ("lib.jar", "corvid/archives/lib")):
        jar = out / name
        with zipfile.ZipFile(jar, "w") as z:
            for cls in sorted((classes / package).glob("*.class")):
                z.write(cls, f"{package}/{cls.name}")
        made.append(jar)
    return made


def make_app(directory, jars, mode, **overrides):
    settings = {
        "MainClass": "corvid.archives.PackagedMain",
        "ClassPath": "",
        "JvmSearchOrder": "0",
        "JvmPath": str(LIBJVM),
        "JvmOptions": "-Xshare:auto -XX:TieredStopAtLevel=1",
        "AppOptions": "",
        "StdOutMode": "0",
        "StdErrMode": "0",
        "ExtractDirMode": str(mode),
    }
    settings.update(overrides)
    return corvid_harness.install_launcher("linux", directory, settings=settings, packages=jars)


def values(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def cleanup_children(exe):
    """(pid, argv) of every running cleanup child of this launcher."""
    found = []
    for proc in pathlib.Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            argv = (proc / "cmdline").read_bytes().split(b"\0")[:-1]
        except OSError:
            continue
        if len(argv) == 3 and argv[0] == str(exe).encode() and argv[1] == CHILD_SWITCH.encode():
            found.append((int(proc.name), [a.decode() for a in argv]))
    return found


def session_and_parent(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[3]), int(fields[1])  # session, parent



@pytest.mark.parametrize("mode", [0, 1, 2])
def test_the_main_class_runs_from_a_packaged_jar(jars, tmp_path, tmpdir_env, run_linux, mode):
    exe = make_app(tmp_path / "app", jars, mode)
    r = run_linux(exe, cwd=tmp_path, env=tmpdir_env)
    assert r.code == 0, r.err
    seen = values(r.out)
    assert seen["greeting"] == "hello from lib"
    folder = extract_dir(exe, mode, tmpdir_env["TMPDIR"])
    # The extracted files are the whole class path here, in table order (the
    # class path assembly makes the relative forms of modes 0 and 1 absolute).
    entries = seen["class.path"].split(":")
    assert [pathlib.Path(e).resolve() for e in entries] == [(folder / "app.jar").resolve(),
                                                              (folder / "lib.jar").resolve()]
    assert pathlib.Path(seen["main.from"]).resolve() == (folder / "app.jar").resolve()


# Letters outside code page 1252 (Polish, Greek, Japanese).
WORLD_JARS = ["\u0141\u00f3d\u017a \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.jar", "\u65e5\u672c\u8a9e.jar"]
TABLE_UTF8_MARK = b"\xfe\xff\xff\xff"


def renamed(jars, folder, names):
    folder.mkdir()
    for jar, name in zip(jars, names):
        shutil.copy2(jar, folder / name)
    return [folder / name for name in names]


@pytest.mark.parametrize("mode", [0, 2])
def test_jars_named_beyond_ascii_run_under_their_names_and_are_removed(jars, tmp_path, tmpdir_env, run_linux, mode):
    exe = make_app(tmp_path / "app", renamed(jars, tmp_path / "source", WORLD_JARS), mode, RemoveExtractedFiles="1")
    assert corvid_harness.read_bundle(exe)[2][16000][:4] == TABLE_UTF8_MARK
    r = run_linux(exe, cwd=tmp_path, env=tmpdir_env)
    assert r.code == 0, r.err
    seen = values(r.out)
    assert seen["greeting"] == "hello from lib"
    folder = extract_dir(exe, mode, tmpdir_env["TMPDIR"])
    entries = seen["class.path"].split(":")
    assert [pathlib.Path(e).resolve() for e in entries] == [(folder / name).resolve() for name in WORLD_JARS]
    assert pathlib.Path(urllib.parse.unquote(seen["main.from"])).resolve() == (folder / WORLD_JARS[0]).resolve()
    # The cleanup child finds them by the same names once the launcher has ended.
    end = time.monotonic() + 20
    while any((folder / name).exists() for name in WORLD_JARS) and time.monotonic() < end:
        time.sleep(0.05)
    assert not any((folder / name).exists() for name in WORLD_JARS)
    assert (mode == 0) == folder.exists()


def test_a_jar_named_beyond_the_bmp_is_extracted_and_fares_as_with_java(jars, tmp_path, tmpdir_env, run_linux):
    # The VM of JDK 17 can't open a class path entry with a character beyond
    # U+FFFF, whoever starts it: the launcher must extract the file under its
    # name and hand it over as java does.
    names = ["\U0001F600.jar", "lib.jar"]
    exe = make_app(tmp_path / "app", renamed(jars, tmp_path / "source", names), 0)
    r = run_linux(exe, cwd=tmp_path, env=tmpdir_env)
    for name, jar in zip(names, jars):
        assert (exe.parent / name).read_bytes() == jar.read_bytes()
    java = subprocess.run([str(JAVA_HOME / "bin" / "java"), "-Xshare:auto", "-cp",
                           ":".join(str(exe.parent / name) for name in names), "corvid.archives.PackagedMain"],
                          cwd=tmp_path, env=dict(os.environ, LANG="C.UTF-8", **tmpdir_env), capture_output=True,
                          text=True, timeout=120)
    problem = "java.lang.IllegalArgumentException: Error decoding percent encoded characters"
    if java.returncode == 0:  # a VM that can
        assert r.code == 0, r.err
        assert values(r.out)["greeting"] == values(java.stdout)["greeting"] == "hello from lib"
    else:
        assert problem in java.stderr and problem in r.err, (java.stderr, r.err)
        assert r.code != 0


def test_the_cleanup_child_runs_detached_after_main_returns(jars, tmp_path, tmpdir_env):
    exe = make_app(tmp_path / "app", jars, 1, RemoveExtractedFiles="1")
    folder = extract_dir(exe, 1, None)
    env = dict(os.environ, **tmpdir_env)
    # A non-daemon thread keeps the launcher alive after main has returned,
    # until the test has seen the child.
    done = tmp_path / "done"
    parent = subprocess.Popen([str(exe), "linger-until", str(done)], cwd=tmp_path, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        children = []
        end = time.monotonic() + 20
        while not children and time.monotonic() < end and parent.poll() is None:
            children = cleanup_children(exe)
            time.sleep(0.05)
        assert len(children) == 1, "no cleanup child while the launcher lingers"
        pid, argv = children[0]
        assert argv == [str(exe), CHILD_SWITCH, str(parent.pid)]
        session, ppid = session_and_parent(pid)
        assert session != os.getsid(0) and ppid != parent.pid
        for fd in ("0", "1", "2"):
            assert os.readlink(f"/proc/{pid}/fd/{fd}") == "/dev/null"
        assert (folder / "app.jar").exists(), "the child must wait for the launcher"
        done.touch()
        out, err = parent.communicate(timeout=60)
        assert parent.returncode == 0, err
    finally:
        done.touch()
        if parent.poll() is None:
            parent.kill()
            parent.communicate()
    # The child removes the folder as its last step and exits right after.
    end = time.monotonic() + 15
    while (folder.exists() or cleanup_children(exe)) and time.monotonic() < end:
        time.sleep(0.1)
    assert not folder.exists()
    assert not cleanup_children(exe)


@pytest.mark.parametrize("remove, args", [("0", []), ("1", ["exit", "0"])], ids=["disabled", "system-exit"])
def test_no_cleanup_child(jars, tmp_path, tmpdir_env, run_linux, remove, args):
    exe = make_app(tmp_path / "app", jars, 1, RemoveExtractedFiles=remove)
    r = run_linux(exe, *args, cwd=tmp_path, env=tmpdir_env)
    assert r.code == 0, r.err
    assert values(r.out)["greeting"] == "hello from lib"
    time.sleep(1.0)
    assert not cleanup_children(exe)
    folder = extract_dir(exe, 1, None)
    assert (folder / "app.jar").exists() and (folder / "lib.jar").exists()


TEST_WAIT = "CORVID_TEST_ONLY_CLEANUP_WAIT_MS"


class Late:
    """An instance that runs on from the extracted jars and loads a class of
    lib.jar only when released."""

    def __init__(self, exe, cwd, env):
        self.release = pathlib.Path(cwd) / f"release-{time.monotonic_ns()}"
        self.proc = subprocess.Popen([str(exe), "late", str(self.release)], cwd=cwd, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("class.path="), (line, self.proc.stderr.read() if self.proc.poll() is not None else "")
        while line and line != "waiting\n":
            line = self.proc.stdout.readline()
        assert line == "waiting\n"

    def finish(self):
        self.release.touch()
        out, err = self.proc.communicate(timeout=60)
        return self.proc.returncode, out, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def wait_for_no_children(exe, timeout=15):
    end = time.monotonic() + timeout
    while cleanup_children(exe) and time.monotonic() < end:
        time.sleep(0.02)
    assert not cleanup_children(exe)


@pytest.mark.parametrize("mode", [1, 2])
def test_a_short_instance_leaves_the_jars_of_a_running_one(jars, tmp_path, tmpdir_env, run_linux, mode):
    exe = make_app(tmp_path / "app", jars, mode, RemoveExtractedFiles="1")
    folder = extract_dir(exe, mode, tmpdir_env["TMPDIR"])
    env = dict(os.environ, LANG="C.UTF-8", **tmpdir_env)
    for round_ in range(3):
        long_one = Late(exe, tmp_path, env)
        try:
            short = run_linux(exe, cwd=tmp_path, env=tmpdir_env)
            assert short.code == 0, short.err
            wait_for_no_children(exe)  # the short one's child has made its decision
            assert (folder / "lib.jar").exists(), f"round {round_}: removed under a running instance"
            code, out, err = long_one.finish()
        finally:
            long_one.kill()
        assert code == 0 and "late=late class loaded" in out, (round_, err)
        # The last instance gone, its child removes the folder.
        wait_for_no_children(exe)
        assert not folder.exists(), f"round {round_}"


def test_starts_racing_a_removing_child_always_find_their_jars(jars, tmp_path, tmpdir_env, run_linux):
    exe = make_app(tmp_path / "app", jars, 2, RemoveExtractedFiles="1")
    folder = extract_dir(exe, 2, tmpdir_env["TMPDIR"])
    env = dict(os.environ, LANG="C.UTF-8", **tmpdir_env)
    release = tmp_path / "released"
    release.touch()  # the late class is loaded at once, after the whole start
    failures = []
    previous = None
    for round_ in range(12):
        # Each start begins while the child of the one before may be deleting.
        proc = subprocess.Popen([str(exe), "late", str(release)], cwd=tmp_path, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if previous is not None:
            out, err = previous.communicate(timeout=60)
            if previous.returncode != 0 or "late=late class loaded" not in out:
                failures.append((round_ - 1, err[-300:]))
        previous = proc
    out, err = previous.communicate(timeout=60)
    if previous.returncode != 0 or "late=late class loaded" not in out:
        failures.append(("last", err[-300:]))
    assert not failures
    wait_for_no_children(exe)
    assert not folder.exists()


def test_a_non_daemon_thread_past_the_wait_keeps_its_jars(jars, tmp_path, tmpdir_env):
    exe = make_app(tmp_path / "app", jars, 1, RemoveExtractedFiles="1")
    folder = extract_dir(exe, 1, None)
    # The child gives up waiting after 0.3 s while the thread runs on until
    # the test has seen the child come and go.
    env = dict(os.environ, LANG="C.UTF-8", **tmpdir_env, **{TEST_WAIT: "300"})
    done = tmp_path / "done"
    parent = subprocess.Popen([str(exe), "linger-until", str(done)], cwd=tmp_path, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert eventually(lambda: cleanup_children(exe) or parent.poll() is not None, timeout=60)
        wait_for_no_children(exe, timeout=60)
        assert parent.poll() is None, "the launcher ended before its child gave up"
    finally:
        done.touch()
        out, err = parent.communicate(timeout=60)
    assert parent.returncode == 0, err
    assert "late=late class loaded" in out, err
    wait_for_no_children(exe)
    # The child left them: the next instance's child removes them.
    assert (folder / "lib.jar").exists()
    r = subprocess.run([str(exe)], cwd=tmp_path, env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert eventually(lambda: not folder.exists())


def eventually(predicate, timeout=15):
    end = time.monotonic() + timeout
    while not predicate() and time.monotonic() < end:
        time.sleep(0.05)
    return predicate()


@pytest.mark.parametrize("replacement", ["repacked", "removed"])
def test_cleanup_after_the_executable_was_replaced_while_running(jars, tmp_path, tmpdir_env, replacement):
    exe = make_app(tmp_path / "app", jars, 1, RemoveExtractedFiles="1")
    folder = extract_dir(exe, 1, None)
    env = dict(os.environ, LANG="C.UTF-8", **tmpdir_env)
    running = Late(exe, tmp_path, env)
    try:
        assert (folder / "lib.jar").exists()
        if replacement == "repacked":
            # Another application now: its own folder, none of these jars.
            corvid_harness.pack(exe, exe, settings={"MainClass": "corvid.other.Main"}, packages=[])
        else:
            exe.unlink()
        assert os.readlink(f"/proc/{running.proc.pid}/exe").endswith(" (deleted)")
        code, out, err = running.finish()
    finally:
        running.kill()
    assert code == 0, err
    assert "Internal error" not in err
    assert eventually(lambda: not folder.exists()), "the extracted folder was not removed"


@pytest.fixture(scope="module")
def late_jar(jars, tmp_path_factory):
    """One jar of 32 MB whose classes come last, behind a stored filler: a
    start that reads a part of it finds no classes (the central directory is
    at the very end)."""
    jar = tmp_path_factory.mktemp("late-jar") / "late.jar"
    with zipfile.ZipFile(jar, "w") as out:
        out.writestr(zipfile.ZipInfo("filler.bin", (2020, 1, 1, 0, 0, 0)), random.Random(7).randbytes(32 << 20),
                     compress_type=zipfile.ZIP_STORED)
        for source in jars:
            with zipfile.ZipFile(source) as z:
                for name in z.namelist():
                    out.writestr(name, z.read(name))
    return jar


@pytest.mark.parametrize("mode", [1, 2])
def test_starts_at_once_never_run_from_a_part_of_a_packaged_jar(late_jar, tmp_path, tmpdir_env, mode):
    exe = make_app(tmp_path / "app", [late_jar], mode)
    folder = extract_dir(exe, mode, tmpdir_env["TMPDIR"])
    env = dict(os.environ, **tmpdir_env)
    failures = []
    for round_ in range(6):
        shutil.rmtree(folder, ignore_errors=True)
        starts = [subprocess.Popen([str(exe)], cwd=tmp_path, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE) for _ in range(4)]
        for p in starts:
            out, err = p.communicate(timeout=60)
            if p.returncode != 0 or b"greeting=hello from lib" not in out:
                failures.append(f"round {round_}: exit {p.returncode}: {err.decode(errors='replace')[-300:]}")
        assert sorted(q.name for q in folder.iterdir()) == [
            corvid_harness.EXTRACTION_RECORD, corvid_harness.INSTANCES_LOCK, "late.jar"], "a temporary file stayed behind"
        assert (folder / "late.jar").read_bytes() == late_jar.read_bytes()
    assert not failures, f"{len(failures)} of 24 starts failed; the first:\n{failures[0]}"
