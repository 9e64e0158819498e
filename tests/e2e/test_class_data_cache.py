"""The class-data cache on the real VMs, compared with itself turned off.

Every row runs one application through two launchers that differ only in
ClassDataCache (1 and 0), and compares exit code, stdout and stderr byte for
byte on the first start, once the builder has finished, and on a later
start. Whether the later start mapped the archive is read from the VM's own
class-loading log, never from timing."""
import os
import pathlib
import re
import shutil
import signal
import subprocess
import time
import zipfile
from concurrent.futures import ThreadPoolExecutor

import corvid_harness
import pytest
from console_support import JAVA_HOME, java_classes  # noqa: F401

JAVA25_HOME = pathlib.Path("/usr/lib/jvm/temurin-25-jdk-amd64")
SANITIZED = b"__asan_init" in corvid_harness.LINUX_LAUNCHER.read_bytes()
# HotSpot 25's own dump copies symbols with a memcpy that reads past their
# allocation, which AddressSanitizer reports from inside libjvm.so: the
# sanitized launcher's builder runs the dumps of OpenJDK 17 only.
HOMES = {"17": JAVA_HOME, "25": JAVA25_HOME}
SHARED = "source: shared objects file"
# The files a builder and its start work with; none is left once it is done.
WORKING = (".list", ".request", ".classes", ".tmp")
MAVEN = pathlib.Path("/usr/share/maven")
# Builders run at the lowest priority: on a busy machine they wait long.
WAIT_S = 600

EXTRA_SOURCES = {
    "Premain.java": """package corvid.cds;
public class Premain {
    public static void premain(String options) { System.setProperty("cds.agent", "on"); }
}""",
    "Greeting.java": """package corvid.cds;
public class Greeting {
    public static String text() { return "VERSION"; }
}""",
    "Caller.java": """package corvid.cds;
public class Caller {
    public static void main(String[] args) throws Exception {
        System.out.println("greeting " + Greeting.text());
        if (args.length > 0 && args[0].equals("old")) System.out.println("old " + Class.forName("corvid.cds.Old").getMethod("text").invoke(null));
        System.out.println("agent " + System.getProperty("cds.agent"));
    }
}""",
    "Old.java": """package corvid.cds;
public class Old {
    public static String text() { return "from a class of version 49"; }
}""",
}


@pytest.fixture(autouse=True)
def archives_removed_afterwards():
    """Each test's archives (tens of megabytes) go with it; a mount of a
    test over the folder is gone by then."""
    yield
    shutil.rmtree(cache_folder(), ignore_errors=True)


@pytest.fixture(params=["17", "25"])
def home(request):
    home = HOMES[request.param]
    if not (home / "lib" / "server" / "libjvm.so").exists():
        pytest.skip(f"no JDK {request.param}")
    if request.param == "25" and SANITIZED:
        pytest.skip("a sanitized launcher")
    return home


@pytest.fixture(scope="session")
def cds_classes(tmp_path_factory):
    """Two builds of corvid.cds.Greeting (v1, v2: same size), the caller, an
    agent, and Old as a class file of version 49 (javac makes none that old,
    so the version of a Java 8 class file is patched: its code needs no
    newer verifier)."""
    root = tmp_path_factory.mktemp("cds-classes")
    out = {}
    for version in ("v1", "v2"):
        src = root / f"src-{version}" / "corvid" / "cds"
        src.mkdir(parents=True)
        for name, text in EXTRA_SOURCES.items():
            (src / name).write_text(text.replace("VERSION", version))
        out[version] = root / version
        subprocess.run([str(JAVA_HOME / "bin" / "javac"), "--release", "8", "-d", str(out[version]),
                        *map(str, src.glob("*.java"))], check=True, capture_output=True)
        old = out[version] / "corvid" / "cds" / "Old.class"
        data = bytearray(old.read_bytes())
        data[6:8] = (49).to_bytes(2, "big")
        old.write_bytes(bytes(data))
    return out


def stored_jar(path, classes, names, manifest=None):
    """A jar of stored entries with fixed times: the same classes of the
    same size give a jar of the same size."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        if manifest is not None:
            z.writestr(zipfile.ZipInfo("META-INF/MANIFEST.MF", (2020, 1, 1, 0, 0, 0)), manifest)
        for name in names:
            info = zipfile.ZipInfo(f"corvid/cds/{name}.class", (2020, 1, 1, 0, 0, 0))
            z.writestr(info, (classes / "corvid" / "cds" / f"{name}.class").read_bytes())
    os.utime(path, (1600000000, 1600000000))
    return path


def cache_folder():
    return pathlib.Path(os.environ["XDG_CACHE_HOME"]) / "corvid"


def names_in_cache(*tails):
    folder = cache_folder()
    if not folder.is_dir():
        return []
    return sorted(n for n in os.listdir(folder) if n.endswith(tails))


def wait_for_builders():
    """Until no start or builder works in the cache folder: the archive is
    published or the key marked failed (each builder removes its files)."""
    deadline = time.monotonic() + WAIT_S
    while [n for n in names_in_cache(*WORKING) if corvid_harness.cache_file_in_use(n)]:
        assert time.monotonic() < deadline, names_in_cache()
        time.sleep(0.05)


class Pair:
    """Two launchers of one application in one folder: cache on and off."""

    def __init__(self, folder, settings):
        self.folder = folder
        base = {"JvmSearchOrder": "0", "StdOutMode": "0", "StdErrMode": "0", "AppOptions": ""}
        base.update(settings)
        self.on = corvid_harness.install_launcher("linux", folder, name="app-on", settings=base)
        self.off = corvid_harness.install_launcher("linux", folder, name="app-off",
                                                   settings=dict(base, ClassDataCache="0"))


def start(exe, args, env, cwd, sigterm=False):
    full = dict(os.environ, LANG="C.UTF-8")
    full.pop("CORVID_DEBUG", None)
    full.update(env)
    if not sigterm:
        r = subprocess.run([str(exe), *args], cwd=cwd, env=full, capture_output=True, timeout=WAIT_S)
        return r.returncode, r.stdout, r.stderr
    p = subprocess.Popen([str(exe), *args], cwd=cwd, env=full, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = p.stdout.readline()  # the application is running
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=WAIT_S)
    return p.returncode, first + out, err


def without_uptime(result):
    """The VM's own log lines carry its uptime, which differs run by run."""
    code, out, err = result
    return code, re.sub(rb"^\[\d+\.\d+s\]", b"[T]", out, flags=re.M), re.sub(rb"^\[\d+\.\d+s\]", b"[T]", err, flags=re.M)


def compare(pair, args=(), env=None, cwd=None, sigterm=False):
    env = env or {}
    cwd = cwd or pair.folder
    on = without_uptime(start(pair.on, args, env, cwd, sigterm))
    off = without_uptime(start(pair.off, args, env, cwd, sigterm))
    assert on == off
    return on


def mapped(pair, main_class, args=(), env=None, cwd=None, log=None):
    """Whether a start with the cache mapped main_class from an archive."""
    log = log or pair.folder / "class-load.log"
    env = dict(env or {})
    env["JAVA_TOOL_OPTIONS"] = (env.get("JAVA_TOOL_OPTIONS", "") + f" -Xlog:class+load=info:file={log}").strip()
    code, out, err = start(pair.on, args, env, cwd or pair.folder)
    text = log.read_text()
    return re.search(rf"^\S+ {re.escape(main_class)} {SHARED}", text, re.M) is not None


def debug_line(pair, args=(), env=None):
    full = dict(os.environ, LANG="C.UTF-8", CORVID_DEBUG="1")
    full.update(env or {})
    r = subprocess.run([str(pair.on), *args], cwd=pair.folder, env=full, capture_output=True, text=True,
                       timeout=WAIT_S)
    said = [line for line in r.stderr.splitlines() if "class-data cache:" in line]
    # One line, and one before it when a mark dropped an archive first.
    assert 1 <= len(said) <= 2, r.stderr
    return said[-1].split("class-data cache: ", 1)[1]


def three_starts(pair, args=(), env=None, between=None, sigterm=False):
    """First start, after the builder, later start: the same both ways."""
    first = compare(pair, args, env, sigterm=sigterm)
    wait_for_builders()
    if between:
        between()
    compare(pair, args, env, sigterm=sigterm)
    wait_for_builders()
    compare(pair, args, env, sigterm=sigterm)
    wait_for_builders()
    return first


@pytest.fixture
def caller(cds_classes, tmp_path):
    """Caller with Greeting v1 on a class path of two jars."""
    folder = tmp_path / "app"
    folder.mkdir()
    classes = cds_classes["v1"]
    stored_jar(folder / "app.jar", classes, ["Caller", "Premain", "Old"])
    stored_jar(folder / "greeting.jar", classes, ["Greeting"])

    def make(**settings):
        return Pair(folder, dict({"MainClass": "corvid.cds.Caller", "ClassPath": "app.jar;greeting.jar",
                                  "JvmPath": str(settings.pop("home") / "lib" / "server" / "libjvm.so")},
                                 **settings))
    return make


# Options the cache must refuse (a dump would fail or differ), and ones it
# takes; used tells which.
OPTION_ROWS = [
    ("plain", "", {}, True),
    ("javaagent", "-javaagent:app.jar", {}, False),
    ("agentlib", "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=127.0.0.1:0,quiet=y", {}, False),
    ("agentpath", "-agentpath:{home}/lib/libjdwp.so=transport=dt_socket,server=y,suspend=n,address=127.0.0.1:0,quiet=y",
     {}, False),
    ("agent-in-JAVA_TOOL_OPTIONS", "",
     {"JAVA_TOOL_OPTIONS": "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=127.0.0.1:0,quiet=y"}, False),
    ("agent-in-JDK_JAVA_OPTIONS", "",
     {"JDK_JAVA_OPTIONS": "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=127.0.0.1:0,quiet=y"}, False),
    ("limit-modules", "--limit-modules java.base", {}, False),
    ("patch-module", "--patch-module java.base=patch", {}, False),
    ("upgrade-module-path", "--upgrade-module-path patch", {}, False),
    ("share-off", "-Xshare:off", {}, False),
    ("no-shared-spaces", "-XX:-UseSharedSpaces", {}, False),
    ("own-archive", "-XX:SharedArchiveFile=own.jsa", {}, False),
    ("no-compressed-class-pointers", "-XX:-UseCompressedClassPointers", {}, False),
    ("serial-collector", "-XX:+UseSerialGC -Xlog:gc=off", {}, True),
    ("secret-property", "-Djavax.net.ssl.keyStorePassword=hunter2", {}, True),
]


@pytest.mark.parametrize("name, options, env, used", OPTION_ROWS, ids=[r[0] for r in OPTION_ROWS])
def test_each_option_runs_as_without_the_cache(caller, home, name, options, env, used):
    pair = caller(home=home, JvmOptions=options.format(home=home))
    (pair.folder / "patch").mkdir(exist_ok=True)
    three_starts(pair, env=env)
    assert mapped(pair, "corvid.cds.Caller", env=env) == used
    assert bool(names_in_cache(".jsa")) == used
    if not used:
        assert debug_line(pair, env=env).startswith("off ("), name
    # A secret among the options is never written into the cache folder.
    for f in names_in_cache(""):
        assert b"hunter2" not in (cache_folder() / f).read_bytes()


def test_a_changed_jar_of_the_same_size_and_time_runs_its_new_code(caller, home, cds_classes):
    pair = caller(home=home)
    jar = pair.folder / "greeting.jar"

    def replace():
        size = jar.stat().st_size
        stored_jar(jar, cds_classes["v2"], ["Greeting"])
        assert jar.stat().st_size == size
    first = three_starts(pair)
    assert b"greeting v1" in first[1]
    assert mapped(pair, "corvid.cds.Caller")
    replace()
    code, out, err = compare(pair)
    assert b"greeting v2" in out, out
    wait_for_builders()
    assert mapped(pair, "corvid.cds.Greeting")
    assert b"greeting v2" in compare(pair)[1]


def test_a_changed_class_path_jar_of_the_manifest(cds_classes, home, tmp_path):
    folder = tmp_path / "app"
    folder.mkdir()
    stored_jar(folder / "app.jar", cds_classes["v1"], ["Caller"], manifest="Manifest-Version: 1.0\nClass-Path: lib/greeting.jar\n\n")
    (folder / "lib").mkdir()
    stored_jar(folder / "lib" / "greeting.jar", cds_classes["v1"], ["Greeting"])
    pair = Pair(folder, {"MainClass": "corvid.cds.Caller", "ClassPath": "app.jar",
                         "JvmPath": str(home / "lib" / "server" / "libjvm.so")})
    three_starts(pair)
    assert mapped(pair, "corvid.cds.Greeting")
    # A longer class: another size, as an update gives it.
    (folder / "lib" / "greeting.jar").unlink()
    stored_jar(folder / "lib" / "greeting.jar", cds_classes["v2"], ["Greeting", "Old"])
    code, out, err = compare(pair)
    assert b"greeting v2" in out
    wait_for_builders()
    assert b"greeting v2" in compare(pair)[1]


def test_pre_java_6_classes(caller, home):
    pair = caller(home=home)
    first = three_starts(pair, args=["old"])
    assert b"old from a class of version 49" in first[1]
    assert mapped(pair, "corvid.cds.Caller", args=["old"])


def test_the_folder_class_path_is_cached(caller, home):
    """ClassPath=lib with only jars in lib: the jars are archived and the
    folder stays on the class path, behind them."""
    pair = caller(home=home, ClassPath="lib")
    lib = pair.folder / "lib"
    lib.mkdir()
    for jar in ("app.jar", "greeting.jar"):
        shutil.copy2(pair.folder / jar, lib / jar)
        (pair.folder / jar).unlink()
    three_starts(pair)
    assert mapped(pair, "corvid.cds.Greeting")
    # A file of another kind in the folder could be a resource: no cache.
    (lib / "notes.txt").write_text("x")
    compare(pair)
    assert debug_line(pair).startswith("off (the class path holds the folder")


def test_starts_from_five_folders_share_one_archive(caller, home, tmp_path):
    pair = caller(home=home)
    folders = [tmp_path / f"start{i}" for i in range(5)]
    for f in folders:
        f.mkdir()
    for f in folders:
        assert compare(pair, cwd=f)[0] == 0
        wait_for_builders()
    assert len(names_in_cache(".jsa")) == 1
    assert all(mapped(pair, "corvid.cds.Caller", cwd=f) for f in folders)
    assert len(names_in_cache(".jsa")) == 1


ENDINGS = [
    ("system-exit", ["exit", "3"], False),
    ("throwing-main", ["throw"], False),
    ("sigterm", ["/nonexistent/release"], True),
]


@pytest.mark.parametrize("name, args, sigterm", ENDINGS, ids=[e[0] for e in ENDINGS])
def test_every_end_of_the_first_start_gives_an_archive(java_classes, home, tmp_path, name, args, sigterm):
    classes, _ = java_classes
    folder = tmp_path / "app"
    folder.mkdir()
    with zipfile.ZipFile(folder / "app.jar", "w") as z:
        for f in sorted((classes / "corvid" / "e2e").glob("*.class")):
            z.write(f, str(f.relative_to(classes)))
    main = "corvid.e2e.Hold" if sigterm else "corvid.e2e.Ending"
    pair = Pair(folder, {"MainClass": main, "ClassPath": "app.jar", "JvmPath": str(home / "lib" / "server" / "libjvm.so")})
    first = compare(pair, args, sigterm=sigterm)
    assert first[0] == {"system-exit": 3, "throwing-main": 255, "sigterm": 143}[name], first
    wait_for_builders()
    assert len(names_in_cache(".jsa")) == 1, names_in_cache()
    compare(pair, args, sigterm=sigterm)
    if not sigterm:
        assert mapped(pair, main, args)


def flip(path, offsets):
    path.chmod(0o600)
    data = bytearray(path.read_bytes())
    for offset in offsets:
        data[offset] ^= 0x10
    path.write_bytes(bytes(data))


DAMAGE = [
    ("truncated", lambda p: (p.chmod(0o600), os.truncate(p, p.stat().st_size // 2))),
    ("header-bit", lambda p: flip(p, [100])),
    ("data-bits", lambda p: flip(p, [1 << 20, 4 << 20])),
]


@pytest.mark.parametrize("name, damage", DAMAGE, ids=[d[0] for d in DAMAGE])
def test_a_damaged_archive_means_a_normal_start(caller, home, name, damage):
    pair = caller(home=home)
    three_starts(pair)
    [archive] = names_in_cache(".jsa")
    damage(cache_folder() / archive)
    for _ in range(2):
        code, out, err = compare(pair)
        assert (code, err) == (0, b"")
    assert not mapped(pair, "corvid.cds.Caller")


def test_a_jlink_runtime_without_base_archive_and_one_without_bin_java(caller, home, tmp_path_factory):
    runtimes = tmp_path_factory.mktemp("jlink")
    bare = runtimes / "bare"
    subprocess.run([str(home / "bin" / "jlink"), "--add-modules", "java.base", "--output", str(bare)], check=True)
    shutil.rmtree(bare / "lib" / "server" / "classes.jsa", ignore_errors=True)
    if (bare / "lib" / "server" / "classes.jsa").exists():
        (bare / "lib" / "server" / "classes.jsa").unlink()
    stripped = runtimes / "stripped"
    subprocess.run([str(home / "bin" / "jlink"), "--add-modules", "java.base", "--generate-cds-archive",
                    "--output", str(stripped)], check=True)
    (stripped / "bin" / "java").unlink()
    for runtime, used in ((bare, False), (stripped, True)):
        pair = caller(home=runtime)
        three_starts(pair)
        assert mapped(pair, "corvid.cds.Caller") == used, runtime
        if not used:
            assert "no base archive" in debug_line(pair)


def test_maven_version_whose_own_class_loaders_load_its_classes(home, tmp_path):
    if not (MAVEN / "bin" / "m2.conf").exists():
        pytest.skip("no Maven")
    [boot] = sorted((MAVEN / "boot").glob("plexus-classworlds*.jar"))
    folder = tmp_path / "mvn"
    folder.mkdir()
    pair = Pair(folder, {"MainClass": "org.codehaus.plexus.classworlds.launcher.Launcher", "ClassPath": str(boot),
                         "JvmPath": str(home / "lib" / "server" / "libjvm.so"),
                         "JvmOptions": f"-Dclassworlds.conf={MAVEN}/bin/m2.conf -Dmaven.home={MAVEN} "
                                       f"-Dmaven.multiModuleProjectDirectory={folder}"})
    first = three_starts(pair, args=["--version"], env={"MAVEN_OPTS": ""})
    assert b"Apache Maven" in first[1]
    assert mapped(pair, "org.codehaus.plexus.classworlds.launcher.Launcher", args=["--version"])


def cache_rows_setup(kind, tmp_path):
    folder = cache_folder()
    if kind == "foreign":
        folder.mkdir(parents=True, mode=0o700)
        os.chown(folder, 65534, 65534)
        return None
    folder.mkdir(parents=True, mode=0o700, exist_ok=True)
    options = "size=4m,mode=0700" + (",ro" if kind == "read-only" else "")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)]).returncode:
        pytest.skip("no tmpfs mount here")
    if kind in ("full", "fills-during-run"):
        # Filled up to the last 0 or 12 KiB: a first start can write its
        # request, and then its class list runs out of room.
        keep = 0 if kind == "full" else 12 * 1024
        free = os.statvfs(folder)
        with open(folder / "filler", "wb") as f:
            f.write(b"\0" * (free.f_bavail * free.f_frsize - keep))
    return folder


@pytest.mark.parametrize("kind", ["read-only", "full", "fills-during-run", "foreign"])
def test_cache_folders_that_cannot_hold_an_archive(caller, home, tmp_path, kind):
    mounted = cache_rows_setup(kind, tmp_path)
    try:
        pair = caller(home=home)
        three_starts(pair)
        assert not mapped(pair, "corvid.cds.Caller")
    finally:
        if mounted is not None:
            subprocess.run(["umount", str(mounted)])


def test_ten_first_starts_at_once_all_run_and_leave_one_archive(caller, home):
    pair = caller(home=home)
    expected = start(pair.off, [], {}, pair.folder)
    with ThreadPoolExecutor(max_workers=10) as pool:
        results = list(pool.map(lambda i: start(pair.on, [], {}, pair.folder), range(10)))
    assert results == [expected] * 10
    wait_for_builders()
    assert len(names_in_cache(".jsa")) == 1
    assert mapped(pair, "corvid.cds.Caller")


def test_the_operators_variable_turns_the_cache_off(caller, home):
    pair = caller(home=home)
    three_starts(pair, env={"CORVID_CLASS_DATA_CACHE": "0"})
    assert names_in_cache(".jsa") == []
    assert debug_line(pair, env={"CORVID_CLASS_DATA_CACHE": "0"}) == "off (CORVID_CLASS_DATA_CACHE=0)"


def test_a_start_that_crashed_while_mapping_drops_the_archive_once(caller, home):
    pair = caller(home=home, MainClass="corvid.cds.Caller")
    three_starts(pair)
    [archive] = names_in_cache(".jsa")
    for round_ in range(2):
        # The end mark of a start killed while it mapped the archive.
        mark = cache_folder() / archive.replace(".jsa", ".999999.using")
        mark.write_text("")
        said = debug_line(pair)
        assert said.startswith("off (") if round_ else said.startswith("listing"), said
        wait_for_builders()
        if round_ == 0:
            assert names_in_cache(".jsa") == [archive], names_in_cache("")
    assert names_in_cache(".jsa") == []
    assert "did not end either" in debug_line(pair)
    compare(pair)
