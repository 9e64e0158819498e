"""The class-data cache of the Windows launchers under Wine: the options
handed to the test VM for each form of the runtime's version (read from the
release file of its home), none for an unknown or too old version, the
builder's own VM options (the builder is the launcher started again, which
loads the same test VM), and an archive in %LOCALAPPDATA%\\Corvid\\cache
mapped once it exists. Wine sets LOCALAPPDATA itself, so the prefix's folder
is the cache; every test's application lies in a folder of its own, so the
tests never share a key."""
import re
import shutil
import time

import corvid_harness
import pytest

# A finished archive as far as the launcher can tell: the VM's magic number
# first, at least one page.
FINISHED_ARCHIVE = bytes.fromhex("a2ab0bf0") + b"\0" * 8188
KEY = r"[0-9a-f]{16}"
WAIT_S = 60


def vm_home(folder, build, version):
    target = folder / "bin" / "server"
    target.mkdir(parents=True)
    shutil.copy2(corvid_harness.WIN_BUILDS[build] / "tests" / "testvm" / "testvm.dll", target / "jvm.dll")
    # The runtime's own base archive: without it the cache adds nothing.
    (target / "classes.jsa").write_bytes(b"base")
    if version is not None:
        (folder / "release").write_text(f'JAVA_VERSION="{version}"\n')
    return folder


def cache_folders(wine):
    """The cache folder of the prefix's user, as Windows and as Linux path."""
    local = wine.cmd("cmd", "/c", "echo %LOCALAPPDATA%").out.strip()
    assert re.match(r"^[A-Za-z]:\\", local), local
    windows = local + "\\Corvid\\cache"
    return windows, wine.prefix / "drive_c" / windows[3:].replace("\\", "/")


def options_of(record):
    return [line[len("option "):] for line in record.read_text("utf-8").splitlines() if line.startswith("option ")]


def cache_options(options):
    return [o for o in options if o.startswith(("-XX:", "-Xshare", "-Xlog"))]


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT_S
    while not condition():
        assert time.monotonic() < deadline, what()
        time.sleep(0.05)


def application(wine, build, tmp_path, version, options="", extra=None):
    home = vm_home(tmp_path / "jdk", build, version)
    app = tmp_path / "app"
    app.mkdir()
    (app / "app.jar").write_bytes(b"PK\x05\x06" + b"\0" * 18)
    record = app / "record.txt"
    exe = corvid_harness.install_launcher(build, app, settings={
        "MainClass": "corvid.test.Hello", "JvmSearchOrder": "0",
        "JvmPath": wine.windows_path(home) + "\\bin\\server\\jvm.dll", "ClassPath": "app.jar",
        "JvmOptions": f"-Dtestvm.record={wine.windows_path(record)}{options}", "StdOutMode": "0", "StdErrMode": "0", **(extra or {})})
    return exe, record


@pytest.mark.parametrize("version, form", [
    (None, None), ("12.0.2", None), ("1.8.0_392", None), ("17.0.9", "17"), ("21.0.1", "21"), ("25.0.1", "25"),
], ids=["unknown", "12", "8", "17", "21", "25"])
def test_each_version_form_reaches_the_vm(wine, build, tmp_path, version, form):
    exe, record = application(wine, build, tmp_path, version)
    r = wine.run(exe, "x", cwd=tmp_path)
    assert (r.code, r.out.splitlines(), r.err) == (0, ["Hello", "x"], "")
    windows_cache, cache = cache_folders(wine)
    options = cache_options(options_of(record))
    if form is None:
        assert options == []
        return
    # The application's run only lists its classes, into a file of its own.
    assert len(options) == 1, options
    [listing] = options
    m = re.fullmatch(re.escape(f"-XX:DumpLoadedClassList={windows_cache}\\") + f"({KEY})" + r"\.\d+\.list", listing)
    assert m, options
    key = m.group(1)

    # The builder loads the same VM: it dumps (the test VM writes no
    # archive, so the builder marks the key failed) and never calls main.
    builder_record = exe.parent / "testvm-options.txt"
    wait_for(lambda: (cache / f"{key}.failed").exists(), lambda: f"the builder's failed mark: {sorted(p.name for p in cache.iterdir())}")
    built = options_of(builder_record)
    shown = [re.sub(r"\.\d+\.(classes|tmp|crash)$", r".X.\1", o) for o in built]
    expected = [f"-Djava.class.path={wine.windows_path(exe.parent)}\\app.jar", "-Xshare:dump", f"-XX:SharedClassListFile={windows_cache}\\{key}.X.classes",
                f"-XX:SharedArchiveFile={windows_cache}\\{key}.X.tmp"] + (["-XX:+AOTClassLinking"] if form == "25" else []) + \
        [f"-XX:ErrorFile={windows_cache}\\{key}.X.crash", "-XX:-CreateCoredumpOnCrash"]
    assert shown[-len(expected):] == expected, built
    assert not any(o.startswith("-Dtestvm.record") for o in built)
    assert not [line for line in builder_record.read_text("utf-8").splitlines() if line.startswith("main ")]

    # With CORVID_DEBUG one line says why the key is off now.
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_DEBUG": "1"})
    said = [line for line in r.err.splitlines() if "class-data cache:" in line]
    assert len(said) == 1 and f"{key}.failed" in said[0], r.err

    # Once an archive is there, it is mapped with auto sharing, the log
    # selection ahead of the configured options.
    (cache / f"{key}.failed").unlink()
    (cache / f"{key}.jsa").write_bytes(FINISHED_ARCHIVE)
    r = wine.run(exe, cwd=tmp_path)
    assert (r.code, r.err) == (0, "")
    recorded = options_of(record)
    windows_archive = f"{windows_cache}\\{key}.jsa"
    log = "-Xlog:cds*=off,aot*=off" if form == "25" else "-Xlog:cds*=off"
    assert recorded[0] == log, recorded
    assert cache_options(recorded) == [log, f"-XX:SharedArchiveFile={windows_archive}", "-Xshare:auto",
                                       "-XX:+VerifySharedSpaces"]
    # The VM's own exit would not run the launcher's exit handlers on
    # Windows: a start that maps an archive has the VM call its exit hook.
    assert "option+extraInfo exit" in record.read_text("utf-8").splitlines()


def test_a_mapped_start_ending_through_system_exit_leaves_no_end_mark(wine, build, tmp_path):
    exe, record = application(wine, build, tmp_path, "17.0.9", extra={"MainClass": "corvid.test.Ender"})
    (exe.parent / "corvid.test.Ender.testvm").write_text("exit 3\n")
    r = wine.run(exe, cwd=exe.parent)
    assert (r.code, r.err) == (3, "")
    # The first start had no exit hook of the cache's.
    assert "option+extraInfo exit" not in record.read_text("utf-8").splitlines()
    windows_cache, cache = cache_folders(wine)
    [listing] = cache_options(options_of(record))
    key = re.search(f"({KEY})\\.\\d+\\.list$", listing).group(1)
    wait_for(lambda: (cache / f"{key}.failed").exists(), lambda: "the builder's failed mark")
    (cache / f"{key}.failed").unlink()
    (cache / f"{key}.jsa").write_bytes(FINISHED_ARCHIVE)
    r = wine.run(exe, cwd=exe.parent)
    assert (r.code, r.err) == (3, "")
    assert [p.name for p in cache.glob(f"{key}.*.using")] == []
    assert (cache / f"{key}.used").exists()


def test_slot_off_and_a_chosen_sharing_mode_add_nothing(wine, build, tmp_path):
    for extra, options in [({"ClassDataCache": "0"}, ""), ({}, " -Xshare:off")]:
        folder = tmp_path / ("slot" if extra else "option")
        folder.mkdir()
        exe, record = application(wine, build, folder, "17.0.9", options, extra)
        r = wine.run(exe, cwd=tmp_path)
        assert (r.code, r.err) == (0, "")
        # Nothing but the configured option itself.
        assert cache_options(options_of(record)) == ([] if extra else ["-Xshare:off"])


def test_read_only_archives_of_removed_programs_are_pruned(wine, build, tmp_path):
    """The builder prunes; the VM writes its archives read-only, and Windows
    refuses to delete such a file unless the attribute goes first."""
    windows_cache, cache = cache_folders(wine)
    cache.mkdir(parents=True, exist_ok=True)
    stale = cache / "00000000000000aa.jsa"
    stale.write_bytes(FINISHED_ARCHIVE)
    (cache / "00000000000000aa.info").write_text(f"check={wine.windows_path(tmp_path)}\\removed\\app.exe\n")
    stale.chmod(0o444)
    exe, record = application(wine, build, tmp_path, "17.0.9")
    r = wine.run(exe, cwd=tmp_path)
    assert (r.code, r.err) == (0, "")
    wait_for(lambda: not stale.exists(), lambda: "the stale archive pruned")
    assert not (cache / "00000000000000aa.info").exists()
