"""A Linux launcher that can't read its own configuration (no read right,
no address space to map a large package, /proc missing, a damaged bundle,
none at all) reports so with a fixed text and exit 255 and touches nothing:
no INI file, no extraction, no instance lock, no priority. And the priority
a readable configuration asks for, as the VM's process sees it."""
import os
import pathlib
import resource
import shutil
import struct
import subprocess
import tempfile

import corvid_harness
import pytest
from console_support import JAVA_HOME, install_app, java_classes, lines  # noqa: F401

UNPRIVILEGED = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
REPORT = "Internal error RC000008 reading the configuration of {exe}{detail}\n\nReason: {reason}\n\n"
STRIPPED_DETAIL = (" (no configuration bundle follows its ELF image: strip removes the one corvid-pack appends; "
                   "pack the launcher again)")


@pytest.fixture
def shared_dir():
    """A folder the unprivileged user can enter (pytest's own is private)."""
    if shutil.which("setpriv") is None:
        pytest.fail("setpriv is missing (util-linux)")
    d = pathlib.Path(tempfile.mkdtemp(prefix="corvid-config-"))
    d.chmod(0o755)
    yield d
    shutil.rmtree(d, ignore_errors=True)


def sanitizer_build():
    """A sanitizer build reserves terabytes of address space and reads
    /proc/self/maps before main, so the limits below stop it first."""
    launcher = corvid_harness.LINUX_LAUNCHER.read_bytes()
    return b"__asan_init" in launcher or b"__tsan_init" in launcher


def greedy_launcher(folder, packages=()):
    """A launcher whose configuration, if it were read, would ask for the
    realtime class, an INI file, the instance lock and an extraction beside
    it; the INI file is there and names a log file."""
    folder.mkdir(parents=True, exist_ok=True)
    for sub in ("tmp", "run"):
        (folder / sub).mkdir(mode=0o777)
        (folder / sub).chmod(0o777)
    (folder / "app.ini").write_text("[Application Configuration]\nStdOutFile=ini.log\n")
    settings = {"MainClass": "corvid.e2e.Args", "PriorityClass": "0", "IniFile": "app.ini",
                "AllowMultipleInstances": "0", "ExtractDirMode": "1", "JvmSearchOrder": "9"}
    exe = corvid_harness.install_launcher("linux", folder / "bin", settings=settings, packages=packages)
    (folder / "bin").chmod(0o755)
    return exe


def state(folder):
    """Every path below folder with its size and time."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            st = os.lstat(p)
            found[os.path.relpath(p, folder)] = (st.st_size, st.st_mtime_ns)
    return found


def run(exe, folder, prefix=(), preexec_fn=None):
    env = dict(os.environ, LANG="C.UTF-8", TMPDIR=str(folder / "tmp"), XDG_RUNTIME_DIR=str(folder / "run"))
    before = state(folder)
    r = subprocess.run([*prefix, str(exe)], cwd=folder, env=env, capture_output=True, timeout=60,
                       preexec_fn=preexec_fn)
    err = r.stderr.decode("utf-8", "replace")
    corvid_harness.check_no_sanitizer_report(err)
    assert state(folder) == before, "the launcher touched files although its configuration was unreadable"
    return r.returncode, r.stdout.decode("utf-8", "replace"), err


def test_no_read_right_as_another_user(shared_dir):
    exe = greedy_launcher(shared_dir)
    exe.chmod(0o711)
    code, out, err = run(exe, shared_dir, prefix=UNPRIVILEGED)
    assert (code, out) == (255, "")
    assert err == REPORT.format(exe=exe, detail="", reason="Permission denied")


def test_no_address_space_to_map_a_large_package(tmp_path):
    if sanitizer_build():
        pytest.skip("a sanitizer build needs more address space than any limit that shows this")
    big = tmp_path / "src" / "big.jar"
    big.parent.mkdir()
    with open(big, "wb") as f:
        f.truncate(96 << 20)  # sparse: cheap to write, as large to map
    exe = greedy_launcher(tmp_path / "app", packages=[big])
    # Room for the launcher itself (it starts in well under 16 MB), not for
    # mapping its whole file.
    limit = 48 << 20

    def lower_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    code, out, err = run(exe, tmp_path / "app", preexec_fn=lower_limit)
    assert (code, out) == (255, "")
    assert err == REPORT.format(exe=exe, detail="", reason="Cannot allocate memory")


def test_proc_not_mounted(tmp_path):
    if sanitizer_build():
        pytest.skip("a sanitizer build can't start without /proc")
    exe = greedy_launcher(tmp_path / "app")
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip(f"no private mount namespace here: {probe.stderr.decode().strip()}")
    # Neither the bundle nor the launcher's own path can be had: the report
    # names the program as it was started.
    code, out, err = run("/bin/sh", tmp_path / "app", prefix=[
        "unshare", "--mount", "--propagation", "private", "sh", "-c",
        f'mount -t tmpfs none /proc && exec "{exe}"', "sh"])
    assert (code, out) == (255, "")
    assert err == REPORT.format(exe=exe, detail="", reason="No such file or directory")


def test_damaged_bundle(tmp_path):
    exe = greedy_launcher(tmp_path / "app")
    data = bytearray(exe.read_bytes())
    offset, = struct.unpack_from("<Q", data, len(data) - 24)
    struct.pack_into("<I", data, offset, 7)  # an unknown format version
    exe.write_bytes(bytes(data))
    code, out, err = run(exe, tmp_path / "app")
    assert (code, out) == (255, "")
    assert err == REPORT.format(exe=exe, detail=" (the bundle has an unknown format version)",
                                reason="The data is not valid.")


def test_no_configuration_at_all(tmp_path):
    folder = tmp_path / "app"
    greedy_launcher(folder)
    exe = folder / "bin" / "unconfigured"
    shutil.copy2(corvid_harness.LINUX_BUILD / "corvid-unconfigured", exe)
    code, out, err = run(exe, folder)
    assert (code, out) == (255, "")
    assert err == REPORT.format(exe=exe, detail=STRIPPED_DETAIL, reason="The executable carries no configuration.")


def test_a_stripped_launcher_says_what_happened_and_corvid_pack_says_what_to_do(java_classes, run_linux, tmp_path):
    folder = tmp_path / "app"
    greedy_launcher(folder)
    exe = folder / "bin" / "stripped"
    shutil.copy2(folder / "bin" / "corvid", exe)
    subprocess.run(["strip", str(exe)], check=True)
    code, out, err = run(exe, folder)
    assert (code, out) == (255, "")
    assert err == REPORT.format(exe=exe, detail=STRIPPED_DETAIL, reason="The executable carries no configuration.")
    repacked = folder / "bin" / "repacked"
    r = subprocess.run([str(corvid_harness.CORVID_PACK), "--launcher", str(exe), "--out", str(repacked)],
                       capture_output=True, text=True)
    assert r.returncode == 1 and not repacked.exists()
    assert "strip or objcopy removed the bundle that corvid-pack appends after the ELF image" in r.stderr
    assert "pack the launcher as built instead" in r.stderr and "--defaults" in r.stderr
    # What it says to do works: the stripped one, stamped with the shipped
    # configuration and then the application's, runs the application.
    subprocess.run([str(corvid_harness.CORVID_PACK), "--defaults", "--launcher", str(exe), "--out", str(repacked)],
                   check=True)
    app = install_app(tmp_path / "again", java_classes, "corvid.e2e.Args")
    shown = {k: v for k, v in corvid_harness.print_launcher(app)[0].items() if k != "PackagedFiles"}
    corvid_harness.pack(repacked, app, settings=shown)
    r = run_linux(app, "x", cwd=tmp_path)
    assert (r.code, lines(r.out)) == (0, ["count=1", "[x] 0078"]), r.err
    # The launcher as built has nothing left that strip would take (the
    # sanitizer builds keep their symbols for their reports).
    assert sanitizer_build() or corvid_harness.LINUX_LAUNCHER.stat().st_size <= 1024 * 1024


@pytest.mark.parametrize("stored, nice", [
    ("3", 0), ("5", 19), ("4", 5), ("0", -20), ("", None), ("x", None), ("0x", None), ("7", None),
], ids=["normal", "idle", "below-normal", "realtime", "empty", "not-a-number", "zero-then-letter", "out-of-range"])
def test_priority_the_application_runs_with(java_classes, run_linux, tmp_path, stored, nice):
    """nice None: the priority is left as the launcher was started with."""
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Niceness")
    # corvid-pack refuses the texts that are no number; a damaged or hand-made
    # launcher can still carry them.
    corvid_harness.rewrite_bundle(exe, strings={1520: stored})
    inherited = os.getpriority(os.PRIO_PROCESS, 0)
    if nice is None or nice < inherited and os.geteuid() != 0:
        nice = inherited  # raising the priority needs root; refused silently
    r = run_linux(exe, cwd=tmp_path, timeout=120)
    assert r.code == 0, r.err
    assert lines(r.out) == [f"nice={nice}"]


@pytest.mark.parametrize("stored, nice", [("3", 10), ("5", 19), ("4", 5)], ids=["normal", "idle", "below-normal"])
def test_the_normal_class_keeps_the_nice_value_it_was_started_with(java_classes, tmp_path, stored, nice):
    """nice -n 10 (or a unit's Nice=): java keeps it, and so does the shipped
    normal class; only a deliberate other class sets its own."""
    classes, _ = java_classes
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Niceness", PriorityClass=stored)
    env = dict(os.environ, LANG="C.UTF-8")
    java = subprocess.run(["nice", "-n", "10", str(JAVA_HOME / "bin" / "java"), "-cp", str(classes),
                           "corvid.e2e.Niceness"], capture_output=True, text=True, env=env, timeout=120)
    assert lines(java.stdout) == ["nice=10"], java.stderr
    r = subprocess.run(["nice", "-n", "10", str(exe)], cwd=tmp_path, capture_output=True, text=True, env=env,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    if nice < 10 and os.geteuid() != 0:
        nice = 10  # raising the priority needs root; refused silently
    assert lines(r.stdout) == [f"nice={nice}"]
