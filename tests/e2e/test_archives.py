"""Packaged files of the Linux launcher: extraction at start-up and the
cleanup child. A launcher whose runtime search finds nothing
(JvmSearchOrder "9") still extracts and then ends with -1, so extraction is
observable without a VM."""
import os
import pathlib
import shutil
import stat
import struct
import subprocess
import tempfile
import time

import corvid_harness
import pytest

# Times of the source files, multiples of 100 ns as a FILETIME holds them.
TIME_X = 1_600_000_000_123_456_700
TIME_Y = 1_500_000_000_000_000_100
UNPRIVILEGED = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]




def main_class_text(exe):
    return corvid_harness.read_bundle(exe)[1][1200].decode()


@pytest.fixture
def sources(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    x = src / "x.jar"
    y = src / "y.jar"
    x.write_bytes(b"PK-x" * 250)
    y.write_bytes(b"PK-y" * 10)
    os.utime(x, ns=(TIME_X, TIME_X))
    os.utime(y, ns=(TIME_Y, TIME_Y))
    return [x, y]


def make_launcher(directory, mode, packages, **settings):
    values = {"JvmSearchOrder": "9", "ExtractDirMode": str(mode), "MainClass": "corvid.test.Packaged"}
    values.update(settings)
    return corvid_harness.install_launcher("linux", directory, settings=values, packages=packages)


def extract_dir(exe, mode, tmpdir):
    if mode == 0:
        return exe.parent
    if mode == 1:
        return exe.parent / main_class_text(exe)
    return pathlib.Path(tmpdir) / f"corvid-{os.geteuid()}" / main_class_text(exe)



@pytest.mark.parametrize("mode", [0, 1, 2])
def test_each_mode_writes_the_files_with_their_times(tmp_path, sources, tmpdir_env, run_linux, mode):
    exe = make_launcher(tmp_path / "app", mode, sources)
    # Started from elsewhere: modes 0 and 1 are relative to the executable's folder.
    r = run_linux(exe, cwd=tmp_path, env=tmpdir_env)
    assert r.code == 255
    assert "Error writing" not in r.err and "Internal error" not in r.err
    folder = extract_dir(exe, mode, tmpdir_env["TMPDIR"])
    for src in sources:
        out = folder / src.name
        assert out.read_bytes() == src.read_bytes()
        assert out.stat().st_mtime_ns == src.stat().st_mtime_ns
    if mode == 2:
        own = folder.parent
        assert stat.S_IMODE(own.stat().st_mode) == 0o700
        assert own.stat().st_uid == os.geteuid()


def test_shipped_launcher_extracts_nothing(tmp_path, tmpdir_env, run_linux):
    exe = corvid_harness.install_launcher("linux", tmp_path / "app")
    before = sorted(p.name for p in exe.parent.iterdir())
    run_linux(exe, cwd=exe.parent, env=tmpdir_env)
    assert sorted(p.name for p in exe.parent.iterdir()) == before
    assert list(pathlib.Path(tmpdir_env["TMPDIR"]).iterdir()) == []


def identity(path):
    s = path.stat()
    return (s.st_ino, s.st_mtime_ns, s.st_ctime_ns, s.st_size)


def test_second_start_leaves_unchanged_files_untouched(tmp_path, sources, tmpdir_env, run_linux):
    exe = make_launcher(tmp_path / "app", 1, sources)
    run_linux(exe, cwd=exe.parent, env=tmpdir_env)
    folder = extract_dir(exe, 1, None)
    first = {p.name: identity(p) for p in folder.iterdir()}
    time.sleep(0.05)
    r = run_linux(exe, cwd=exe.parent, env=tmpdir_env)
    assert r.code == 255
    assert {p.name: identity(p) for p in folder.iterdir()} == first


@pytest.mark.parametrize("change", ["content", "time", "size"])
def test_changed_entry_is_rewritten_with_its_time(tmp_path, sources, tmpdir_env, run_linux, change):
    exe = make_launcher(tmp_path / "app", 1, sources)
    run_linux(exe, cwd=exe.parent, env=tmpdir_env)
    folder = extract_dir(exe, 1, None)
    x, y = folder / "x.jar", folder / "y.jar"
    y_before = identity(y)
    if change == "size":
        x.write_bytes(b"short")
        os.utime(x, ns=(TIME_X, TIME_X))
    elif change == "time":
        os.utime(x, ns=(TIME_X + 100, TIME_X + 100))
    else:  # same size and time, other bytes, written in place
        with open(x, "r+b") as f:
            f.write(b"Q" * 1000)
        os.utime(x, ns=(TIME_X, TIME_X))
    run_linux(exe, cwd=exe.parent, env=tmpdir_env)
    assert x.read_bytes() == sources[0].read_bytes()
    assert x.stat().st_mtime_ns == TIME_X
    assert identity(y) == y_before


@pytest.mark.parametrize("install", ["new file", "copied over", "record removed"])
def test_an_update_whose_jar_keeps_size_and_time_replaces_the_old_code(tmp_path, sources, tmpdir_env,
                                                                        run_linux, install):
    """Reproducible builds give every file one time, and a one-digit version
    change keeps the size: the new bytes must still reach the folder."""
    old, new = tmp_path / "old" / "x.jar", tmp_path / "new" / "x.jar"
    for path, content in ((old, b"PK-version-1" * 100), (new, b"PK-version-2" * 100)):
        path.parent.mkdir()
        path.write_bytes(content)
        os.utime(path, ns=(TIME_X, TIME_X))
    exe = make_launcher(tmp_path / "app", 1, [old, sources[1]])
    run_linux(exe, cwd=exe.parent, env=tmpdir_env)
    folder = extract_dir(exe, 1, None)
    assert (folder / "x.jar").read_bytes() == old.read_bytes()
    y_before = identity(folder / "y.jar")

    update = make_launcher(tmp_path / "update", 1, [new, sources[1]])
    assert main_class_text(update) == main_class_text(exe)
    if install == "copied over":
        with open(update, "rb") as src, open(exe, "r+b") as dst:
            shutil.copyfileobj(src, dst)
    else:
        os.replace(update, exe)
    if install == "record removed":
        (folder / ".corvid-extracted").unlink()
    r = run_linux(exe, cwd=exe.parent, env=tmpdir_env)
    assert r.code == 255 and "Error writing" not in r.err
    assert (folder / "x.jar").read_bytes() == new.read_bytes()
    assert (folder / "x.jar").stat().st_mtime_ns == TIME_X
    # The unchanged file is found whole and kept as it is.
    assert identity(folder / "y.jar") == y_before


def test_a_damaged_or_foreign_record_only_makes_the_files_be_read(tmp_path, sources, tmpdir_env, run_linux):
    exe = make_launcher(tmp_path / "app", 1, sources)
    run_linux(exe, cwd=exe.parent, env=tmpdir_env)
    folder = extract_dir(exe, 1, None)
    record = folder / ".corvid-extracted"
    lines = record.read_text().splitlines()
    assert len(lines) == 4  # the header, the launcher, one line for each file
    before = {p.name: identity(p) for p in folder.glob("*.jar")}
    for text in ("", "garbage\n", "\n".join(lines[:2]) + "\n0 " + "9" * 5000 + "\n1", lines[0] + "\nother\n"):
        record.write_text(text)
        r = run_linux(exe, cwd=exe.parent, env=tmpdir_env)
        assert r.code == 255 and "Error writing" not in r.err and "Internal error" not in r.err
        assert {p.name: identity(p) for p in folder.glob("*.jar")} == before
        assert record.read_text().splitlines()[1:] == lines[1:]


@pytest.fixture
def shared_dir():
    """A folder that the unprivileged user can enter (pytest's own is private)."""
    if shutil.which("setpriv") is None:
        pytest.fail("setpriv is missing (util-linux)")
    d = pathlib.Path(tempfile.mkdtemp(prefix="corvid-archives-"))
    d.chmod(0o755)
    yield d
    shutil.rmtree(d, ignore_errors=True)


def run_unprivileged(exe, cwd):
    env = dict(os.environ, LANG="C.UTF-8", TMPDIR=str(cwd))
    r = subprocess.run(UNPRIVILEGED + [str(exe)], cwd=cwd, env=env, capture_output=True, timeout=60)
    return r.returncode, r.stderr.decode("utf-8", "replace")


@pytest.mark.parametrize("stale", [False, True])
def test_read_only_folder(shared_dir, sources, stale):
    exe = make_launcher(shared_dir / "app", 1, sources)
    exe.parent.chmod(0o755)
    exe.chmod(0o755)
    folder = extract_dir(exe, 1, None)
    folder.mkdir(mode=0o755)
    if stale:  # older copies that the user can't replace: taken to be in use
        for src in sources:
            (folder / src.name).write_bytes(b"old")
    code, err = run_unprivileged(exe, exe.parent)
    assert code == 255
    if stale:
        assert "Error writing" not in err
        assert all((folder / s.name).read_bytes() == b"old" for s in sources)
    else:
        assert f"Error writing to file/directory: ./{folder.name}/x.jar\n\nReason: " in err
        assert "Permission denied" in err
        assert list(folder.iterdir()) == []


def test_hostile_names_are_refused_and_nothing_is_written_outside(tmp_path, sources, tmpdir_env, run_linux):
    exe = make_launcher(tmp_path / "app" / "deep", 1, sources)
    good = bytes(corvid_harness.read_bundle(exe)[2][16000])
    (count,) = struct.unpack_from("<i", good)
    entries = good[4:]
    evil = b"../evil.jar\0" + struct.pack("<QI", 1, 4) + b"EVIL"
    corvid_harness.rewrite_bundle(exe, blocks={16000: struct.pack("<i", count + 1) + entries + evil})
    r = run_linux(exe, cwd=tmp_path, env=tmpdir_env)
    assert r.code == 255
    assert "Internal error RC000007 in packaged file entry 2: " in r.err
    assert not (exe.parent / "evil.jar").exists()
    assert not (exe.parent.parent / "evil.jar").exists()
    # The good entries before the damaged one were written and stay.
    assert (extract_dir(exe, 1, None) / "x.jar").exists()


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


@pytest.mark.parametrize("mode", [0, 1, 2])
def test_cleanup_child_removes_the_files_once_the_parent_has_ended(tmp_path, sources, tmpdir_env, run_linux, mode):
    exe = make_launcher(tmp_path / "app", mode, sources)
    run_linux(exe, cwd=tmp_path, env=tmpdir_env)
    folder = extract_dir(exe, mode, tmpdir_env["TMPDIR"])
    assert (folder / "x.jar").exists()
    parent = subprocess.Popen(["sleep", "60"])
    try:
        # Its own current directory is not the executable's folder.
        child = subprocess.Popen([str(exe), "-cvremovetemporaryjarfiles", str(parent.pid)], cwd=tmp_path,
                                 env=dict(os.environ, **tmpdir_env))
        time.sleep(1.0)
        assert child.poll() is None, "the child did not wait for its parent"
        assert (folder / "x.jar").exists() and (folder / "y.jar").exists()
    finally:
        parent.kill()
        parent.wait()
    assert child.wait(timeout=10) == 0
    assert not (folder / "x.jar").exists() and not (folder / "y.jar").exists()
    if mode == 0:
        assert exe.exists() and folder.is_dir()
    else:
        assert not folder.exists()


def test_cleanup_child_gives_up_after_30_seconds_and_leaves_the_files(tmp_path, sources, tmpdir_env, run_linux):
    exe = make_launcher(tmp_path / "app", 1, sources)
    run_linux(exe, cwd=tmp_path, env=tmpdir_env)
    folder = extract_dir(exe, 1, None)
    parent = subprocess.Popen(["sleep", "120"])
    try:
        start = time.monotonic()
        child = subprocess.Popen([str(exe), "-cvremovetemporaryjarfiles", str(parent.pid)], cwd=tmp_path)
        assert child.wait(timeout=60) == 0
        elapsed = time.monotonic() - start
        assert 29.5 <= elapsed < 40, elapsed
        assert parent.poll() is None
        # A parent still running may still need its files: they stay.
        assert (folder / "x.jar").exists() and (folder / "y.jar").exists()
    finally:
        parent.kill()
        parent.wait()


def test_a_temporary_folder_of_someone_else_is_refused(tmp_path, sources, tmpdir_env, run_linux):
    exe = make_launcher(tmp_path / "app", 2, sources)
    planted = pathlib.Path(tmpdir_env["TMPDIR"]) / f"corvid-{os.geteuid()}"
    planted.mkdir(mode=0o700)
    os.chown(planted, 65534, 65534)
    r = run_linux(exe, cwd=tmp_path, env=tmpdir_env)
    assert r.code == 255
    assert "Error accessing file/directory: TEMP_PATH\n\nReason: " in r.err
    assert list(planted.iterdir()) == []


def test_a_packaged_file_named_like_the_launcher_never_replaces_it(tmp_path, tmpdir_env, run_linux):
    # Packed under another name, then renamed to the packaged file's name
    # (corvid-pack refuses to write it under that name).
    src = tmp_path / "src" / "myapp"
    src.parent.mkdir()
    src.write_bytes(b"PK-not-a-launcher" * 100)
    packed = make_launcher(tmp_path / "app", 0, [src], RemoveExtractedFiles="0")
    exe = packed.with_name("myapp")
    packed.rename(exe)
    image = exe.read_bytes()
    for _ in range(2):
        r = run_linux(exe, cwd=tmp_path, env=tmpdir_env)
        # The launcher itself runs each time, up to its search for the main class.
        assert r.code == 255, r.err
        assert "Error locating class: corvid/test/Packaged" in r.err, r.err
        assert "Error writing" not in r.err
        assert exe.read_bytes() == image, "the launcher was overwritten"
    assert sorted(p.name for p in exe.parent.iterdir()) == ["myapp"]
