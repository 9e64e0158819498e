"""The class-data cache on the real VMs: the first start has the VM write an
archive, the next maps it (told by the VM's own class-loading log), changed
inputs take a new archive and the old ones are pruned, and every case the
cache refuses, or several first starts at once, run the application as a
launcher without the cache does."""
import os
import pathlib
import re
import shutil
import subprocess
import zipfile
from concurrent.futures import ThreadPoolExecutor

import corvid_harness
import pytest
from console_support import JAVA_HOME, LIBJVM, java_classes, lines  # noqa: F401

JAVA25_HOME = pathlib.Path("/usr/lib/jvm/temurin-25-jdk-amd64")
# HotSpot 25's own archive dump copies symbols with a memcpy that reads past
# their allocation, which AddressSanitizer's interceptor reports from inside
# libjvm.so; the sanitized launcher runs the dumps of OpenJDK 17 only.
NO_JAVA25 = (not (JAVA25_HOME / "lib" / "server" / "libjvm.so").exists()
             or b"__asan_init" in corvid_harness.LINUX_LAUNCHER.read_bytes())
SHARED = "source: shared objects file"


def make_jar(path, classes):
    with zipfile.ZipFile(path, "w") as z:
        for f in sorted(classes.rglob("*.class")):
            z.write(f, str(f.relative_to(classes)))
    return path


@pytest.fixture
def app(java_classes, tmp_path):
    """A launcher running corvid.e2e.Args from app.jar on OpenJDK 17, with
    the class path and the options the cache accepts."""
    classes, _ = java_classes
    folder = tmp_path / "app"
    folder.mkdir()
    make_jar(folder / "app.jar", classes)

    def install(**overrides):
        settings = {"MainClass": "corvid.e2e.Args", "ClassPath": "app.jar", "JvmSearchOrder": "0",
                    "JvmPath": str(LIBJVM), "JvmOptions": "", "AppOptions": "",
                    "StdOutMode": "0", "StdErrMode": "0"}
        settings.update(overrides)
        return corvid_harness.install_launcher("linux", folder, settings=settings)

    return install


def cache_folder():
    return pathlib.Path(os.environ["XDG_CACHE_HOME"]) / "corvid"


def cached(pattern="*"):
    folder = cache_folder()
    return sorted(p.name for p in folder.glob(pattern)) if folder.is_dir() else []


def run(run_linux, exe, *args, log=None, env=None):
    """A run with CORVID_DEBUG; the cache's line is returned apart. With log,
    the VM writes its class-loading log there (JAVA_TOOL_OPTIONS, which no
    archive depends on)."""
    env = dict(env or {}, CORVID_DEBUG="1")
    if log is not None:
        env["JAVA_TOOL_OPTIONS"] = f"-Xlog:class+load=info:file={log}"
    r = run_linux(exe, *args, cwd=exe.parent, env=env)
    said = [line for line in r.err.splitlines() if "class-data cache:" in line]
    assert len(said) == 1, r.err
    r.cache = said[0].split("class-data cache: ", 1)[1]
    r.err = "\n".join(line for line in r.err.splitlines()
                      if not line.startswith("corvid:") and not line.startswith("Picked up JAVA_TOOL_OPTIONS"))
    return r


def loaded_from_archive(log, main_class="corvid.e2e.Args"):
    text = pathlib.Path(log).read_text()
    return re.search(rf"^\S+ {re.escape(main_class)} {SHARED}", text, re.M) is not None, text


def archive_of(said):
    m = re.match(r"(?:writing|using|creating) (\S+)", said)
    assert m, said
    return pathlib.Path(m.group(1))


def test_first_start_writes_the_archive_and_the_next_maps_it(app, run_linux, tmp_path):
    exe = app()
    first = run(run_linux, exe, "x", log=tmp_path / "first.log")
    assert (first.code, lines(first.out), first.err) == (0, ["count=1", "[x] 0078"], "")
    assert first.cache.startswith("writing ") and "Java 17" in first.cache
    assert not loaded_from_archive(tmp_path / "first.log")[0]
    archive = archive_of(first.cache)
    assert archive.parent == cache_folder() and archive.suffix == ".jsa"
    # The dump got its final name when the VM was gone; nothing else is left.
    assert cached() == [archive.name, archive.name + ".lock"]
    assert cache_folder().stat().st_mode & 0o777 == 0o700

    second = run(run_linux, exe, "x", log=tmp_path / "second.log")
    assert (second.code, lines(second.out), second.err) == (0, ["count=1", "[x] 0078"], "")
    assert second.cache.startswith(f"using {archive} ")
    shared, text = loaded_from_archive(tmp_path / "second.log")
    assert shared, text[:2000]


def test_an_archive_dumped_at_system_exit_is_finished_by_the_next_start(app, run_linux, tmp_path):
    exe = app(MainClass="corvid.e2e.Ending")
    first = run(run_linux, exe, "exit", "3")
    assert (first.code, lines(first.out), first.err) == (3, ["exiting"], "")
    archive = archive_of(first.cache)
    # The VM wrote it during its exit, after the launcher's last code: it
    # still has the name of its writer.
    assert [re.sub(r"\.\d+\.tmp$", ".PID.tmp", n) for n in cached() if n.endswith(".tmp")] == \
        [f"{archive.name}.PID.tmp"]
    second = run(run_linux, exe, "exit", "4", log=tmp_path / "second.log")
    assert (second.code, lines(second.out)) == (4, ["exiting"])
    assert second.cache.startswith(f"using {archive} ")
    assert loaded_from_archive(tmp_path / "second.log", "corvid.e2e.Ending")[0]
    assert [n for n in cached() if n.endswith(".tmp")] == []


def test_a_dump_cut_short_is_dropped_and_never_mapped(app, run_linux, tmp_path):
    """A dump whose writer ended before the VM wrote the header (killed, or a
    full disk) has no magic number; mapping such a file crashes OpenJDK 17."""
    exe = app()
    probe = run(run_linux, exe)
    archive = archive_of(probe.cache)
    data = archive.read_bytes()
    archive.chmod(0o600)
    archive.unlink()
    cut = cache_folder() / f"{archive.name}.999999.tmp"   # no such process
    cut.write_bytes(b"\0" * 4096 + data[4096:])
    r = run(run_linux, exe, "y")
    assert (r.code, lines(r.out), r.err) == (0, ["count=1", "[y] 0079"], "")
    assert r.cache.startswith("writing "), r.cache
    assert not cut.exists()
    assert archive.exists()


def distinct_archives(run_linux, exe):
    """Runs twice; the archive the second run used."""
    run(run_linux, exe)
    r = run(run_linux, exe)
    assert r.cache.startswith("using "), r.cache
    return archive_of(r.cache)


def test_changed_jar_runtime_and_options_take_new_archives_and_old_ones_are_pruned(app, run_linux, tmp_path):
    exe = app()
    base = distinct_archives(run_linux, exe)
    jar = exe.parent / "app.jar"
    os.utime(jar, (jar.stat().st_atime, jar.stat().st_mtime - 100))
    changed_jar = distinct_archives(run_linux, exe)
    exe = app(JvmOptions="-Dcorvid.e2e.option=1")
    changed_options = distinct_archives(run_linux, exe)
    assert len({base, changed_jar, changed_options}) == 3
    # Two older archives of the same executable are kept besides the current one.
    assert all(p.exists() for p in (base, changed_jar, changed_options))
    if not NO_JAVA25:
        exe = app(JvmOptions="-Dcorvid.e2e.option=1", JvmPath=str(JAVA25_HOME / "lib" / "server" / "libjvm.so"))
        changed_runtime = distinct_archives(run_linux, exe)
        assert changed_runtime.suffix == ".aot"
    else:
        exe = app(JvmOptions="-Dcorvid.e2e.option=2")
        changed_runtime = distinct_archives(run_linux, exe)
    assert changed_runtime not in (base, changed_jar, changed_options)
    assert not base.exists() and not pathlib.Path(f"{base}.lock").exists()
    assert changed_jar.exists() and changed_options.exists() and changed_runtime.exists()


def test_a_rewritten_base_archive_of_the_runtime_takes_a_new_archive(app, run_linux, tmp_path):
    """The dynamic archive sits on the runtime's classes.jsa; rewriting that
    (as a distribution's -Xshare:dump does) leaves the VM library alone."""
    home = tmp_path / "jdk"
    (home / "lib" / "server").mkdir(parents=True)
    for name in os.listdir(JAVA_HOME / "lib"):
        if name != "server":
            os.symlink(JAVA_HOME / "lib" / name, home / "lib" / name)
    for name in os.listdir(JAVA_HOME / "lib" / "server"):
        shutil.copy2(JAVA_HOME / "lib" / "server" / name, home / "lib" / "server" / name)
    shutil.copy2(JAVA_HOME / "release", home / "release")
    exe = app(JvmPath=str(home / "lib" / "server" / "libjvm.so"))
    first = distinct_archives(run_linux, exe)
    base = home / "lib" / "server" / "classes.jsa"
    os.utime(base, (base.stat().st_atime, base.stat().st_mtime + 100))
    r = run(run_linux, exe, "x")
    assert (r.code, lines(r.out), r.err) == (0, ["count=1", "[x] 0078"], "")
    assert r.cache.startswith("writing ") and archive_of(r.cache) != first, r.cache


@pytest.mark.skipif(NO_JAVA25, reason="no JDK 25 (or a sanitized launcher)")
def test_java_25_writes_an_aot_cache_and_maps_it(app, run_linux, tmp_path):
    exe = app(JvmPath=str(JAVA25_HOME / "lib" / "server" / "libjvm.so"))
    first = run(run_linux, exe, "x")
    assert (first.code, lines(first.out), first.err) == (0, ["count=1", "[x] 0078"], "")
    assert "AOT cache, Java 25" in first.cache
    second = run(run_linux, exe, "x", log=tmp_path / "second.log")
    assert (second.code, lines(second.out), second.err) == (0, ["count=1", "[x] 0078"], "")
    assert second.cache.startswith("using ") and second.cache.split()[1].endswith(".aot")
    assert loaded_from_archive(tmp_path / "second.log")[0]


def fake_home(tmp_path, real_home, version):
    """A home whose release file says version, over the VM of real_home."""
    home = tmp_path / f"jdk-{version or 'unknown'}"
    (home / "lib").mkdir(parents=True)
    for name in os.listdir(real_home / "lib"):
        os.symlink(real_home / "lib" / name, home / "lib" / name)
    if version:
        (home / "release").write_text(f'JAVA_VERSION="{version}"\n')
    return home / "lib" / "server" / "libjvm.so"


@pytest.mark.skipif(NO_JAVA25, reason="no JDK 25 (or a sanitized launcher)")
def test_the_auto_created_archive_of_java_19_to_24(app, run_linux, tmp_path):
    """Java 19 to 24 write and check the archive themselves; the VM of JDK 25
    still has the options, under a home whose release file says 21."""
    exe = app(JvmPath=str(fake_home(tmp_path, JAVA25_HOME, "21.0.2")))
    first = run(run_linux, exe, "x")
    assert (first.code, lines(first.out), first.err) == (0, ["count=1", "[x] 0078"], "")
    assert first.cache.startswith("creating ") and "Java 21" in first.cache
    second = run(run_linux, exe, "x", log=tmp_path / "second.log")
    assert (second.code, second.err) == (0, "")
    assert second.cache.startswith(f"using {archive_of(first.cache)} ")
    assert loaded_from_archive(tmp_path / "second.log")[0]


def plain_output(run_linux, exe):
    r = run_linux(exe, "z", cwd=exe.parent)
    return r.code, lines(r.out), r.err


@pytest.mark.parametrize("case", [
    "slot-off", "ini-off", "sharing-option", "aot-option", "folder-link", "folder-of-other-user",
    "folder-is-file", "non-empty-folder-on-class-path", "old-runtime", "unknown-version",
    "garbage-archive", "full-disk",
])
def test_refusals_run_the_application_as_without_the_cache(app, run_linux, tmp_path, case):
    overrides = {}
    env = {}
    cache = cache_folder()
    expect_files = False
    if case == "slot-off":
        overrides["ClassDataCache"] = "0"
    elif case == "ini-off":
        overrides["IniFile"] = "app.ini"
        (tmp_path / "app").mkdir(exist_ok=True)
        (tmp_path / "app" / "app.ini").write_text("[Application Configuration]\nClassDataCache=0\n")
    elif case == "sharing-option":
        overrides["JvmOptions"] = "-Xshare:auto"
    elif case == "aot-option":
        overrides["JvmOptions"] = "-XX:AOTMode=off"
        overrides["JvmPath"] = str(JAVA25_HOME / "lib" / "server" / "libjvm.so")
        if not JAVA25_HOME.exists():
            pytest.skip("no JDK 25")
    elif case == "folder-link":
        elsewhere = tmp_path / "elsewhere"
        elsewhere.mkdir(mode=0o700)
        cache.parent.mkdir(parents=True, exist_ok=True)
        cache.symlink_to(elsewhere)
    elif case == "folder-of-other-user":
        cache.mkdir(parents=True, mode=0o700)
        os.chown(cache, 65534, 65534)
    elif case == "folder-is-file":
        cache.parent.mkdir(parents=True, exist_ok=True)
        cache.write_text("not a folder")
    elif case == "non-empty-folder-on-class-path":
        overrides["ClassPath"] = "lib"
        lib = tmp_path / "app" / "lib"
        lib.mkdir(parents=True)
        (lib / "app.jar").write_bytes(b"")  # replaced below
    elif case == "old-runtime":
        overrides["JvmPath"] = str(fake_home(tmp_path, JAVA_HOME, "12.0.2"))
    elif case == "unknown-version":
        overrides["JvmPath"] = str(fake_home(tmp_path, JAVA_HOME, None))
    elif case == "garbage-archive":
        expect_files = True
    elif case == "full-disk":
        cache.mkdir(parents=True, mode=0o700)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m,mode=0700", "tmpfs", str(cache)]).returncode:
            pytest.skip("no tmpfs mount here")
    try:
        exe = app(**overrides)
        if case == "non-empty-folder-on-class-path":
            (exe.parent / "app.jar").rename(exe.parent / "lib" / "app.jar")
        if case == "garbage-archive":
            probe = run(run_linux, exe)
            archive = archive_of(probe.cache)
            archive.chmod(0o600)
            archive.write_bytes(os.urandom(8192))
        for round_ in range(2):
            r = run(run_linux, exe, "z")
            assert (r.code, lines(r.out), r.err) == (0, ["count=1", "[z] 007a"], ""), (case, r.cache)
            if case == "garbage-archive":
                # Never mapped; replaced by a sound archive, used from then on.
                assert r.cache.startswith(("writing", "using")[round_]), r.cache
            else:
                assert r.cache.startswith("off"), r.cache
        if not expect_files and cache.is_dir() and not cache.is_symlink():
            assert [n for n in os.listdir(cache) if n.endswith((".jsa", ".aot", ".tmp"))] == []
        if case == "folder-link":
            assert os.listdir(tmp_path / "elsewhere") == []
    finally:
        if case == "full-disk":
            subprocess.run(["umount", str(cache)])


def test_ten_first_starts_at_once_all_run_and_leave_one_valid_archive(app, run_linux, tmp_path):
    exe = app()
    env = dict(os.environ, LANG="C.UTF-8")

    def start(i):
        r = subprocess.run([str(exe), f"n{i}"], cwd=exe.parent, env=env, capture_output=True, text=True,
                           timeout=120)
        return r.returncode, r.stdout.splitlines()[0:1], r.stderr

    with ThreadPoolExecutor(max_workers=10) as pool:
        results = list(pool.map(start, range(10)))
    assert results == [(0, ["count=1"], "")] * 10
    after = run(run_linux, exe, log=tmp_path / "after.log")
    assert after.cache.startswith("using "), after.cache
    assert loaded_from_archive(tmp_path / "after.log")[0]
    assert [n for n in cached() if n.endswith((".jsa", ".aot", ".tmp"))] == [archive_of(after.cache).name]
