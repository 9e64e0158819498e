"""The class-data cache of the Windows launchers under Wine: the options
handed to the test VM for each form of the runtime's version (read from the
release file of its home), none for an unknown or too old version, and the
archive in %LOCALAPPDATA%\\Corvid\\cache mapped once it exists. Wine sets
LOCALAPPDATA itself, so the prefix's folder is the cache; the archive names
differ by the launcher's path, so the tests never share one."""
import re
import shutil

import corvid_harness
import pytest

# A finished archive as far as the launcher can tell: the VM's magic number
# first, at least one page.
FINISHED_ARCHIVE = bytes.fromhex("a8ab0bf0") + b"\0" * 8188


def vm_home(folder, build, version):
    target = folder / "bin" / "server"
    target.mkdir(parents=True)
    shutil.copy2(corvid_harness.WIN_BUILDS[build] / "tests" / "testvm" / "testvm.dll", target / "jvm.dll")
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
    return [o for o in options if o.startswith("-XX:")]


@pytest.mark.parametrize("version, expected", [
    (None, []),
    ("12.0.2", []),
    ("17.0.9", ["-XX:ArchiveClassesAtExit=F.PID.tmp"]),
    ("21.0.1", ["-XX:SharedArchiveFile=F", "-XX:+AutoCreateSharedArchive"]),
    ("25.0.1", ["-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput", "-XX:AOTCacheOutput=F.PID.tmp"]),
], ids=["unknown", "12", "17", "21", "25"])
def test_each_version_form_reaches_the_vm(wine, build, tmp_path, version, expected):
    home = vm_home(tmp_path / "jdk", build, version)
    app = tmp_path / "app"
    app.mkdir()
    (app / "app.jar").write_bytes(b"PK\x05\x06" + b"\0" * 18)
    record = app / "record.txt"
    exe = corvid_harness.install_launcher(build, app, settings={
        "MainClass": "corvid.test.Hello", "JvmSearchOrder": "0",
        "JvmPath": wine.windows_path(home) + "\\bin\\server\\jvm.dll", "ClassPath": "app.jar",
        "JvmOptions": f"-Dtestvm.record={wine.windows_path(record)}", "StdOutMode": "0", "StdErrMode": "0"})
    env = {}
    r = wine.run(exe, "x", cwd=tmp_path, env=env)
    assert (r.code, r.out.splitlines(), r.err) == (0, ["Hello", "x"], "")
    windows_cache, cache = cache_folders(wine)
    suffix = ".aot" if version and version.startswith("25") else ".jsa"
    options = cache_options(options_of(record))
    archive = None
    if expected:
        # The archive's full name, in the user's cache folder, shown as F.
        pattern = re.escape(windows_cache + "\\") + r"[0-9a-f]{16}-[0-9a-f]{16}" + re.escape(suffix)
        shown = [re.sub(r"F\.\d+\.tmp$", "F.PID.tmp", re.sub(pattern, "F", o)) for o in options]
        assert shown == expected, options
        archive = cache / re.search(r"([0-9a-f]{16}-[0-9a-f]{16}" + re.escape(suffix) + ")", " ".join(options)).group(1)
    else:
        assert options == []
        return

    # With CORVID_DEBUG one line says what was done.
    r = wine.run(exe, cwd=tmp_path, env=dict(env, CORVID_DEBUG="1"))
    said = [line for line in r.err.splitlines() if "class-data cache:" in line]
    assert len(said) == 1 and str(archive.name) in said[0], r.err

    # Once the archive is there, it is mapped.
    archive.write_bytes(FINISHED_ARCHIVE)
    r = wine.run(exe, cwd=tmp_path, env=env)
    assert (r.code, r.err) == (0, "")
    mapped = cache_options(options_of(record))
    windows_archive = windows_cache + "\\" + archive.name
    archive.unlink()
    if version.startswith("25"):
        assert mapped == [f"-XX:AOTCache={windows_archive}"]
    elif version.startswith("21"):
        assert mapped == [f"-XX:SharedArchiveFile={windows_archive}", "-XX:+AutoCreateSharedArchive"]
    else:
        assert mapped == [f"-XX:SharedArchiveFile={windows_archive}"]


def test_slot_off_and_a_chosen_sharing_mode_add_nothing(wine, build, tmp_path):
    home = vm_home(tmp_path / "jdk", build, "17.0.9")
    app = tmp_path / "app"
    app.mkdir()
    (app / "app.jar").write_bytes(b"PK\x05\x06" + b"\0" * 18)
    record = app / "record.txt"
    for extra, options in [({"ClassDataCache": "0"}, ""), ({}, " -Xshare:off")]:
        settings = {"MainClass": "corvid.test.Hello", "JvmSearchOrder": "0",
                    "JvmPath": wine.windows_path(home) + "\\bin\\server\\jvm.dll", "ClassPath": "app.jar",
                    "JvmOptions": f"-Dtestvm.record={wine.windows_path(record)}{options}",
                    "StdOutMode": "0", "StdErrMode": "0"}
        settings.update(extra)
        exe = corvid_harness.install_launcher(build, app, settings=settings)
        r = wine.run(exe, cwd=tmp_path)
        assert (r.code, r.err) == (0, "")
        assert [o for o in options_of(record) if o.startswith("-XX:")] == []


def test_read_only_archives_of_older_inputs_are_pruned(wine, build, tmp_path):
    """The VM writes its archives read-only; Windows refuses to delete such a
    file unless the attribute goes first."""
    home = vm_home(tmp_path / "jdk", build, "17.0.9")
    app = tmp_path / "app"
    app.mkdir()
    (app / "app.jar").write_bytes(b"PK\x05\x06" + b"\0" * 18)
    record = app / "record.txt"
    windows_cache, cache = cache_folders(wine)
    archives = []
    for variant in range(4):
        exe = corvid_harness.install_launcher(build, app, settings={
            "MainClass": "corvid.test.Hello", "JvmSearchOrder": "0",
            "JvmPath": wine.windows_path(home) + "\\bin\\server\\jvm.dll", "ClassPath": "app.jar",
            "JvmOptions": f"-Dtestvm.record={wine.windows_path(record)} -Dvariant={variant}",
            "StdOutMode": "0", "StdErrMode": "0"})
        r = wine.run(exe, cwd=tmp_path)
        assert (r.code, r.err) == (0, "")
        dump = [o for o in options_of(record) if o.startswith("-XX:ArchiveClassesAtExit=")]
        assert len(dump) == 1, options_of(record)
        name = re.search(r"([0-9a-f]{16}-[0-9a-f]{16}\.jsa)", dump[0]).group(1)
        archive = cache / name
        # As the VM leaves it: finished, read-only.
        archive.write_bytes(FINISHED_ARCHIVE)
        archive.chmod(0o444)
        archives.append(archive)
    # The fourth start pruned the oldest; two older ones stay beside its own.
    assert [a.exists() for a in archives] == [False, True, True, True]
    for a in archives[1:]:
        a.chmod(0o644)
        a.unlink()
