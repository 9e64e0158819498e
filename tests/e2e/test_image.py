"""Application images made by corvid-pack --image: the folder with its own
jlink-ed runtime runs wherever it is moved, and as unpacked from its .zip
and .tar.gz; its Debian package holds the image under /opt, the command on
the PATH and the launcher's own unit, whose service starts under a real
systemd; lintian finds no error in it. One jlink run serves the module."""
import os
import pathlib
import shutil
import stat
import subprocess
import tarfile
import tempfile
import zipfile

import corvid_harness
import pytest
from console_support import JAVA_HOME, java_classes  # noqa: F401
from test_systemd_manager import START_AND_STOP, START_MANAGER, properties, run_under_user_manager

GREETER_SOURCES = corvid_harness.SOURCE_DIR / "examples" / "greeter" / "src"
JDK_TOOL = JAVA_HOME / "bin"
# No JDK reachable: the image must bring its own runtime.
BARE_ENV_DROP = ("JAVA_HOME", "JDK_HOME")


def corvid_pack(*args, check=True):
    r = subprocess.run([str(corvid_harness.CORVID_PACK), *map(str, args)], capture_output=True, text=True)
    if check and r.returncode != 0:
        raise AssertionError(f"corvid-pack failed ({r.returncode}): {r.stderr}")
    return r


def bare_env():
    env = {k: v for k, v in os.environ.items() if k not in BARE_ENV_DROP}
    env.update(LANG="C.UTF-8", PATH="/nonexistent")
    return env


def run(exe, *args, env=None, cwd=None):
    return subprocess.run([str(exe), *args], capture_output=True, text=True, env=env or bare_env(), cwd=cwd,
                          timeout=60)


def greeter_lines(out):
    """The greeter's labelled lines ("Running on   VM") as a dictionary."""
    shown = {}
    for line in out.splitlines():
        for label in ("Started by", "Working in", "Running on", "Class path"):
            if line.startswith(label):
                shown[label] = line[len(label):].strip()
    return shown


@pytest.fixture(scope="module")
def greeter_jar(tmp_path_factory):
    out = tmp_path_factory.mktemp("greeter-jar")
    sources = sorted(str(p) for p in GREETER_SOURCES.rglob("*.java"))
    subprocess.run([str(JDK_TOOL / "javac"), "-d", str(out / "classes"), *sources], check=True)
    jar = out / "greeter.jar"
    subprocess.run([str(JDK_TOOL / "jar"), "--create", "--file", str(jar), "--main-class", "corvid.demo.Greeter",
                    "-C", str(out / "classes"), "."], check=True)
    return jar


@pytest.fixture(scope="module")
def jlink_image(greeter_jar):
    """The greeter's image with a jlink-ed runtime (one module added), and its
    two archives; removed at the end, being large."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="corvid-image-"))
    image = work / "built" / "greeter"
    try:
        r = corvid_pack("--image", image, "--launcher", corvid_harness.LINUX_LAUNCHER, "--jar", greeter_jar,
                        "--runtime", "jlink", "--jdk", JAVA_HOME, "--add-modules", "jdk.zipfs",
                        "--set", "StdOutMode=0", "--set", "StdErrMode=0", "--set", "AppOptions=",
                        "--set", "JvmOptions=", "--zip", work / "greeter.zip", "--tar-gz", work / "greeter.tar.gz")
        yield image, work, r.stderr
    finally:
        shutil.rmtree(work, ignore_errors=True)


# Under AddressSanitizer, HotSpot 17's libjimage jumps to address 0 when the
# runtime's path holds a blank ("second place"); the plain launcher runs the
# same moved image. The sanitized level leaves this one case to the plain one.
@pytest.mark.skipif(b"__asan_init" in corvid_harness.LINUX_LAUNCHER.read_bytes(),
                    reason="HotSpot's libjimage crashes under AddressSanitizer on a path with a blank")
def test_the_image_runs_from_wherever_it_is_moved(jlink_image, greeter_jar, tmp_path):
    image, work, _ = jlink_image
    java = subprocess.run([str(JDK_TOOL / "java"), "-cp", str(greeter_jar), "corvid.demo.Greeter", "a", "b"],
                          capture_output=True, text=True)
    # The image itself is moved (not copied) to two other places, then back.
    # Without the class-data cache: a builder left running from one place
    # would lose its runtime when the folder moves on, and its VM's crash
    # report, with its own test's cache folder gone, would land in the image.
    quiet = dict(bare_env(), CORVID_CLASS_DATA_CACHE="0")
    places = [work / "first", work / "second place" / "deeper"]
    try:
        for place in places:
            place.mkdir(parents=True)
            image.rename(place / "greeter")
            exe = place / "greeter" / "greeter"
            r = run(exe, "a", "b", env=quiet, cwd=tmp_path)
            debug = run(exe, env=dict(quiet, CORVID_DEBUG="1"), cwd=tmp_path)
            (place / "greeter").rename(image)
            assert r.returncode == 0, r.stderr
            assert r.stdout.splitlines()[0] == java.stdout.splitlines()[0] == "Hello, a and b!"
            shown = greeter_lines(r.stdout)
            assert shown["Running on"] == greeter_lines(java.stdout)["Running on"]
            assert shown["Class path"] == str(place / "greeter" / "lib" / "greeter.jar")
            assert "runtime/lib/server/libjvm.so: taken" in debug.stderr, debug.stderr
    finally:
        for place in places:
            if (place / "greeter").exists():
                (place / "greeter").rename(image)


def test_the_runtime_is_jlinks_with_the_modules_found_and_added(jlink_image, greeter_jar):
    image, _, said = jlink_image
    runtime = image / "runtime"
    jdeps = subprocess.run([str(JDK_TOOL / "jdeps"), "--print-module-deps", "--ignore-missing-deps", str(greeter_jar)],
                           capture_output=True, text=True, check=True).stdout.split()[-1].split(",")
    release = dict(line.split("=", 1) for line in (runtime / "release").read_text().splitlines() if "=" in line)
    assert set(release["MODULES"].strip('"').split()) == set(jdeps) | {"jdk.zipfs"}
    assert f"jlink with the modules {','.join(jdeps)},jdk.zipfs" in said
    # The base class-data archive is made; no native commands, headers or manual pages.
    assert (runtime / "lib" / "server" / "classes.jsa").is_file()
    assert not any((runtime / name).exists() for name in ("bin", "include", "man"))
    assert sorted(p.name for p in image.iterdir()) == ["greeter", "lib", "runtime"]


def test_the_launcher_and_runtime_carry_no_symbols_and_the_base_archive_maps(jlink_image, tmp_path):
    image, _, _ = jlink_image
    for elf in (image / "greeter", image / "runtime" / "lib" / "server" / "libjvm.so"):
        sections = subprocess.run(["readelf", "-S", "-W", str(elf)], capture_output=True, text=True, check=True).stdout
        assert ".symtab" not in sections and ".debug_" not in sections, elf
    # -Xshare:on fails the start unless the stripped VM maps its base archive.
    strict = image / "greeter-strict"
    try:
        corvid_pack("--launcher", image / "greeter", "--out", strict, "--set", "JvmOptions=-Xshare:on",
                    "--set", "ClassDataCache=0")
        r = run(strict, "x", cwd=tmp_path)
        assert r.returncode == 0 and r.stdout.startswith("Hello, x!"), r.stderr
    finally:
        strict.unlink(missing_ok=True)


def unpack_zip(archive, target):
    """Unpacks as unzip does, the Unix modes of the entries kept."""
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            z.extract(info, target)
            mode = info.external_attr >> 16
            if mode and not info.is_dir():
                os.chmod(target / info.filename, stat.S_IMODE(mode))
        return [info.filename for info in z.infolist()]


def unpack_tar(archive, target):
    with tarfile.open(archive) as t:
        t.extractall(target)
        return [m.name + ("/" if m.isdir() else "") for m in t.getmembers()]


@pytest.mark.parametrize("archive, unpack", [("greeter.zip", unpack_zip), ("greeter.tar.gz", unpack_tar)])
def test_an_unpacked_archive_runs(jlink_image, tmp_path, archive, unpack):
    image, work, _ = jlink_image
    target = work / "unpacked"
    try:
        names = unpack(work / archive, target)
        assert names[0] == "greeter/" and all(n.startswith("greeter/") for n in names)
        files = sorted(str(p.relative_to(image.parent)) for p in image.rglob("*") if p.is_file())
        assert sorted(n for n in names if not n.endswith("/")) == files
        r = run(target / "greeter" / "greeter", "z", cwd=tmp_path)
        assert r.returncode == 0 and r.stdout.startswith("Hello, z!"), r.stderr
    finally:
        shutil.rmtree(target, ignore_errors=True)


def fake_linux_runtime(folder):
    (folder / "lib" / "server").mkdir(parents=True)
    (folder / "lib" / "server" / "libjvm.so").write_bytes(b"not a library")
    return folder


REFUSALS = [
    # (name, extra arguments, what the message says)
    ("no runtime there", lambda t: ["--runtime", t / "nothing"], "--runtime {t}/nothing: no such folder"),
    ("not a runtime", lambda t: ["--runtime", t / "empty"],
     "not a Linux Java runtime (it has no lib/server/libjvm.so)"),
    ("windows launcher, no runtime", lambda t: ["--launcher", corvid_harness.launcher_path("win64"), "--runtime",
                                                None], "--runtime DIR is needed"),
    ("windows launcher, linux runtime", lambda t: ["--launcher", corvid_harness.launcher_path("win64")],
     "not a Windows Java runtime (it has no bin\\server\\jvm.dll or bin\\client\\jvm.dll)"),
    ("windows launcher, jlink", lambda t: ["--launcher", corvid_harness.launcher_path("win64"), "--runtime", "jlink"],
     "--runtime jlink makes a runtime for this machine's system only"),
    ("bad module list", lambda t: ["--runtime", "jlink", "--add-modules", "java.base;rm"],
     "--add-modules 'java.base;rm' is not a comma-separated list"),
    ("modules of a given runtime", lambda t: ["--add-modules", "jdk.zipfs"], "--add-modules is an option of --runtime jlink"),
    ("missing jar", lambda t: ["--jar", t / "absent.jar"], "absent.jar"),
    ("deb of a windows launcher", lambda t: ["--launcher", corvid_harness.launcher_path("win64"), "--deb",
                                             t / "x.deb"], "--deb needs a Linux launcher"),
    ("deb name", lambda t: ["--name", "Greeter", "--deb", t / "x.deb", "--version", "1", "--maintainer", "A <a@b>"],
     "'Greeter' is no Debian package name"),
    ("deb without version", lambda t: ["--deb", t / "x.deb", "--maintainer", "A <a@b>"],
     "a Debian package needs --version"),
    ("deb version", lambda t: ["--deb", t / "x.deb", "--version", "v1", "--maintainer", "A <a@b>"],
     "--version 'v1' must start with a digit"),
    ("deb maintainer", lambda t: ["--deb", t / "x.deb", "--version", "1.0"], "needs --maintainer"),
    ("msi of a linux launcher", lambda t: ["--msi", t / "x.msi"], "--msi needs a Windows launcher"),
    ("unknown option", lambda t: ["--frobnicate"], "unknown argument '--frobnicate' for --image"),
]


@pytest.mark.parametrize("name, extra, message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_name_the_problem_and_leave_no_image(greeter_jar, tmp_path, name, extra, message):
    runtime = fake_linux_runtime(tmp_path / "rt")
    (tmp_path / "empty").mkdir()
    image = tmp_path / "out" / "greeter"
    args = ["--image", image, "--launcher", corvid_harness.LINUX_LAUNCHER, "--jar", greeter_jar,
            "--runtime", runtime]
    added = extra(tmp_path)
    # An option the case gives replaces the standard one.
    for option in ("--launcher", "--runtime", "--jar"):
        if option in added:
            at = args.index(option)
            del args[at:at + 2]
    if "--runtime" in added and added[added.index("--runtime") + 1] is None:
        del added[added.index("--runtime"):added.index("--runtime") + 2]
    r = corvid_pack(*args, *added, check=False)
    assert r.returncode in (1, 2), r.stderr
    expected = message.replace("{t}", str(tmp_path))
    assert expected in r.stderr, r.stderr
    assert not image.exists()


def test_an_existing_folder_is_left_as_it_is(greeter_jar, tmp_path):
    image = tmp_path / "greeter"
    image.mkdir()
    (image / "mine.txt").write_text("keep")
    r = corvid_pack("--image", image, "--launcher", corvid_harness.LINUX_LAUNCHER, "--jar", greeter_jar,
                    "--runtime", fake_linux_runtime(tmp_path / "rt"), check=False)
    assert r.returncode == 1 and "exists and is not an empty folder" in r.stderr
    assert [p.name for p in image.iterdir()] == ["mine.txt"]


# --- the Debian package ----------------------------------------------------------

SERVICE = "corvid-image-e2e"


@pytest.fixture(scope="module")
def service_deb(tmp_path_factory, java_classes, jlink_image):  # noqa: F811
    """A service's image (the Daemon of tests/java, the runtime of the jlink
    image given as DIR) packed as a .deb, and the tree it unpacks to."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="cid", dir="/tmp"))  # socket paths stay short
    classes, _ = java_classes
    jar = work / "daemon.jar"
    with zipfile.ZipFile(jar, "w") as z:
        for p in sorted(classes.rglob("*.class")):
            z.write(p, str(p.relative_to(classes)))
    journal = work / "journal"
    journal.mkdir()
    deb = work / f"{SERVICE}.deb"
    corvid_pack("--image", work / "image" / SERVICE, "--launcher", corvid_harness.LINUX_LAUNCHER, "--jar", jar,
                "--runtime", jlink_image[0] / "runtime",
                "--set", "MainClass=corvid.e2e.Daemon", "--set", f"ServiceName={SERVICE}",
                "--set", "ServiceDescription=Corvid image test service", "--set", "ServiceAppOptions=serve",
                "--set", "ServiceStopOptions=stop", "--set", "StdOutMode=0", "--set", "StdErrMode=0",
                "--set", f"JvmOptions=-Xshare:auto -XX:TieredStopAtLevel=1 -Djournal={journal}",
                "--deb", deb, "--version", "1.2.3", "--maintainer", "Corvid Tests <tests@example.com>")
    root = work / "root"
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    try:
        yield deb, root, work
    finally:
        shutil.rmtree(work, ignore_errors=True)


def control_fields(deb):
    text = subprocess.run(["dpkg-deb", "-f", str(deb)], capture_output=True, text=True, check=True).stdout
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line and not line.startswith(" "))


def test_the_package_installs_the_image_under_opt_with_a_command_and_the_unit(service_deb):
    deb, root, _ = service_deb
    fields = control_fields(deb)
    assert (fields["Package"], fields["Version"], fields["Architecture"]) == (SERVICE, "1.2.3", "amd64")
    assert fields["Maintainer"] == "Corvid Tests <tests@example.com>"
    # dpkg-shlibdeps' list: libc6 for every build, more for a sanitizer's.
    assert "libc6" in [entry.split()[0] for entry in fields["Depends"].split(", ")]
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True, check=True).stdout
    assert all(" root/root " in line for line in listing.splitlines())
    assert os.readlink(root / "usr" / "bin" / SERVICE) == f"/opt/{SERVICE}/{SERVICE}"
    unit = (root / "lib" / "systemd" / "system" / f"{SERVICE}.service").read_text()
    # The launcher's own unit, with the installed place for the staged one.
    assert f'ExecStart="/opt/{SERVICE}/{SERVICE}" "-startlauncherinservicemode"\n' in unit
    assert f"WorkingDirectory=/opt/{SERVICE}\n" in unit and "WantedBy=multi-user.target\n" in unit
    assert "Type=notify\n" in unit and "/tmp" not in unit
    printed = corvid_pack("--print", root / "opt" / SERVICE / SERVICE).stdout.splitlines()
    for line in ("JvmSearchOrder=0", "JvmPath=runtime/lib/server/libjvm.so", "ClassPath=lib/daemon.jar"):
        assert line in printed


def fake_tools(folder, enabled):
    """deb-systemd-helper, deb-systemd-invoke and systemctl that note their calls."""
    folder.mkdir()
    for tool in ("deb-systemd-helper", "deb-systemd-invoke", "systemctl"):
        answer = "" if tool != "deb-systemd-helper" or enabled else \
            'case "$*" in *was-enabled*) exit 1;; esac\n'
        (folder / tool).write_text(f'#!/bin/sh\necho "{tool} $*" >>"$CALLS"\n{answer}exit 0\n')
        (folder / tool).chmod(0o755)
    return folder


SCRIPT_CASES = [
    # (script, arguments, unit enabled before, calls that must come, calls that must not)
    ("postinst", ["configure"], True, ["unmask {u}", "was-enabled {u}", "helper enable {u}"], []),
    ("postinst", ["configure", "1.2.2"], False, ["unmask {u}", "update-state {u}"], ["helper enable"]),
    ("postrm", ["remove"], True, ["helper mask {u}"], ["purge"]),
    ("postrm", ["purge"], True, ["purge {u}", "unmask {u}"], []),
]


@pytest.mark.parametrize("script, args, enabled, present, absent", SCRIPT_CASES)
def test_the_maintainer_scripts_enable_and_forget_the_unit_as_debian_services_do(
        service_deb, tmp_path, script, args, enabled, present, absent):
    deb, _, _ = service_deb
    control = tmp_path / "control"
    subprocess.run(["dpkg-deb", "-e", str(deb), str(control)], check=True)
    calls = tmp_path / "calls"
    env = dict(os.environ, PATH=f"{fake_tools(tmp_path / 'bin', enabled)}:/usr/bin:/bin", CALLS=str(calls))
    r = subprocess.run(["sh", str(control / script), *args], env=env, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    said = calls.read_text() if calls.exists() else ""
    unit = f"{SERVICE}.service"
    for call in present:
        assert call.replace("{u}", unit) in said, said
    for call in absent:
        assert call not in said, said
    for name in ("postinst", "prerm", "postrm"):
        assert subprocess.run(["sh", "-n", str(control / name)]).returncode == 0


def test_lintian_finds_no_error(service_deb):
    if shutil.which("lintian") is None:
        pytest.fail("lintian is not installed: run scripts/setup")
    deb, _, _ = service_deb
    r = subprocess.run(["lintian", "--no-tag-display-limit", str(deb)], capture_output=True, text=True, timeout=300)
    errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
    assert errors == [], r.stdout


INSTALL_UNIT = START_MANAGER + r"""mkdir -p "$HOME/.config/systemd/user"
cp "$UNITFILE" "$HOME/.config/systemd/user/$UNIT"
echo copied >"$T/install.out"
systemctl --user daemon-reload
""" + START_AND_STOP


def test_the_packaged_unit_starts_and_stops_under_systemd(service_deb, monkeypatch):
    _, root, work = service_deb
    unit = f"{SERVICE}.service"
    # The unpacked tree stands in for /opt: the unit's paths are moved with it.
    text = (root / "lib" / "systemd" / "system" / unit).read_text().replace(f"/opt/{SERVICE}",
                                                                           f"{root}/opt/{SERVICE}")
    (work / "unit").write_text(text)
    monkeypatch.setenv("UNITFILE", str(work / "unit"))
    r = run_under_user_manager(work, root / "opt" / SERVICE / SERVICE, INSTALL_UNIT, unit)
    if not (work / "started.txt").exists():
        pytest.skip(f"no private systemd here: {r.stderr.strip()[-300:]}")
    started = properties(work / "started.txt")
    assert (started["ActiveState"], started["SubState"]) == ("active", "running"), started
    stopped = properties(work / "stopped.txt")
    assert (stopped["ActiveState"], stopped["Result"]) == ("inactive", "success"), stopped
    assert (work / "journal" / "journal.txt").read_text().splitlines() == ["main serve", "stop call", "returned",
                                                                          "hook"]
