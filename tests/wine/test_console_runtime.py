"""Console runs of both Windows launchers over the test VM: the runtime
search (private runtime, registry keys made with `wine reg add`), the option
list handed to the VM, and the failures before the main call."""
import shutil

import corvid_harness
import pytest
from wine_support import console_launcher, reached_paths, read_record, record_option, record_options, vm_library

JRE_KEY = r"HKLM\Software\JavaSoft\Java Runtime Environment"
JDK_KEY = r"HKLM\Software\JavaSoft\Java Development Kit"
# The 32-bit launcher reads the 32-bit registry view of the 64-bit prefix.
VIEWS = {"win32": "/reg:32", "win64": "/reg:64"}

DEFAULT_CLASS_PATH = ["tessary.jar"] + [f"lib\\{name}.jar" for name in (
    "core", "util", "log", "xml", "json", "net", "db", "ui", "help", "print", "report", "extra")]
# What jps and jcmd read: the main class and the arguments main receives.
HELLO_COMMAND = "-Dsun.java.command=corvid.test.Hello -debug"
NO_JRE = "Unable to locate suitable Java Runtime Environment on this machine."


@pytest.fixture
def registry(wine, build):
    """Adds string values under HKLM in the launcher's view; the keys go again afterwards."""
    roots = []

    def add(key, name, value):
        root = JRE_KEY if key.startswith(JRE_KEY) else JDK_KEY
        if root not in roots:
            roots.append(root)
        wine.cmd("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f", VIEWS[build])

    yield add
    for root in roots:
        wine.cmd("reg", "delete", root, "/f", VIEWS[build], check=False)


def runtime_copy(build, folder):
    folder.mkdir(parents=True, exist_ok=True)
    return shutil.copy2(vm_library(build), folder / "testvm.dll")


# id, JvmSearchOrder, JvmPath, values {key: {name: value}} with {a}, {b} for the
# two library copies and {home} for a runtime home whose layout holds copy a.
REGISTRY_CASES = [
    ("current-version-first", "1", None,
     {JRE_KEY: {"CurrentVersion": "1.8"}, JRE_KEY + r"\1.7": {"RuntimeLib": "{b}"},
      JRE_KEY + r"\1.8": {"RuntimeLib": "{a}"}}, "a"),
    ("enumeration-skips-too-old", "1", None,
     {JRE_KEY + r"\1.2": {"RuntimeLib": "{b}"}, JRE_KEY + r"\1.8": {"RuntimeLib": "{a}"}}, "a"),
    ("too-old-current-version-then-two-digit-major", "1", None,
     {JRE_KEY: {"CurrentVersion": "1.2"}, JRE_KEY + r"\1.2": {"RuntimeLib": "{b}"},
      JRE_KEY + r"\11.0.2": {"RuntimeLib": "{a}"}}, "a"),
    ("java-home-with-jvm-path", "1", r"bin\vm.dll",
     {JRE_KEY + r"\1.8": {"JavaHome": "{home}"}}, r"bin\vm.dll"),
    ("java-home-with-fallback-path", "3", r"missing\jvm.dll",
     {JDK_KEY + r"\1.8": {"JavaHome": "{home}"}}, r"jre\bin\server\jvm.dll"),
]


@pytest.mark.parametrize("order,jvm_path,values,expected", [c[1:] for c in REGISTRY_CASES],
                         ids=[c[0] for c in REGISTRY_CASES])
def test_registry_search_loads_the_registered_runtime(wine, build, tmp_path, registry, order, jvm_path, values,
                                                      expected):
    a = runtime_copy(build, tmp_path / "a")
    b = runtime_copy(build, tmp_path / "b")
    home = tmp_path / "home"
    places = {"a": wine.windows_path(a), "b": wine.windows_path(b), "home": wine.windows_path(home)}
    if expected not in places:
        target = home / expected.replace("\\", "/")
        target.parent.mkdir(parents=True)
        shutil.copy2(vm_library(build), target)
        loaded = wine.windows_path(target)
    else:
        loaded = places[expected]
    for key, named in values.items():
        for name, value in named.items():
            registry(key, name, value.format(**places))
    settings = {"JvmSearchOrder": order, "MainClass": "corvid.test.Hello", "StdOutMode": "0", "StdErrMode": "0",
                "JvmPath": jvm_path if jvm_path is not None else r"JRE\bin\client\jvm.dll"}
    exe = corvid_harness.install_launcher(build, tmp_path / "app", settings=settings)
    r = wine.run(exe, "x", cwd=exe.parent)
    assert (r.code, r.out) == (0, "Hello\nx\n"), r.err
    assert read_record(exe.parent / "testvm-options.txt")[0] == f"library {loaded}"


def test_default_configuration_passes_exactly_its_options(wine, build, tmp_path):
    app = tmp_path / "app"
    (app / "help" / "sub").mkdir(parents=True)
    (app / "help" / "sub" / "x.jar").write_bytes(b"")
    (app / "help" / "notes.txt").write_bytes(b"")
    # The shipped JvmPath: the runtime beside the launcher, no registry involved.
    exe = console_launcher(wine, build, app, {"MainClass": "corvid.test.Hello"}, private_runtime=True)
    record = app / "testvm-options.txt"

    r = wine.run(exe, cwd=app)
    assert r.code == 0, r.err
    lines = read_record(record)
    assert lines[0] == "library " + wine.windows_path(app / "JRE" / "bin" / "client" / "jvm.dll")
    assert lines[1:4] == ["version 0x00010002", "ignoreUnrecognized 0", "nOptions 4"]
    class_path = ";".join(DEFAULT_CLASS_PATH + ["help", r"help\sub\x.jar"])
    assert record_options(record) == ["-Xmx192m", "-Dsun.java2d.accthreshold=5000",
                                      "-Djava.class.path=" + class_path, HELLO_COMMAND]
    # The shipped log files and AppOptions.
    assert (app / "tssvr.log").read_bytes() == b"Hello\r\n-debug\r\n"

    # Started from elsewhere, the VM is told the directory main will run in,
    # and relative class path entries keep naming the launcher's folder.
    start = tmp_path / "start"
    start.mkdir()
    r = wine.run(exe, cwd=start)
    assert r.code == 0, r.err
    base = wine.windows_path(app) + "\\"
    absolute = ";".join(base + entry for entry in DEFAULT_CLASS_PATH + ["help", r"help\sub\x.jar"])
    assert record_options(record) == ["-Xmx192m", "-Dsun.java2d.accthreshold=5000",
                                      "-Djava.class.path=" + absolute, "-Duser.dir=" + wine.windows_path(start),
                                      HELLO_COMMAND]
    assert (start / "tssvr.log").read_bytes() == b"Hello\r\n-debug\r\n"


# id, install folder below tmp_path, JvmOptions, ClassPath, expected options
# with {base} for the install folder's Windows path and a trailing "\".
RECORDED_PATH_CASES = [
    ("creation-paths-in-the-launchers-folder", "app",
     r"-javaagent:agent.jar=x -Xbootclasspath/a:boot.jar;C:\boot\b.jar -XX:SharedArchiveFile=app.jsa",
     "x.jar;%CPVAR%",
     [r"-javaagent:{base}agent.jar=x", r"-Xbootclasspath/a:{base}boot.jar;C:\boot\b.jar",
      r"-XX:SharedArchiveFile={base}app.jsa", "-Djava.class.path={base}x.jar;{base}classes"]),
    ("percent-patterns-and-references-to-nothing", "app",
     r"-XX:HeapDumpPath=dumps\dump-%p.hprof -Xlog:gc:file=gc-%p-%t.log -Dpattern=%d{HH:mm}-%%m%%n "
     "%CORVID_UNSET% -Dx=1",
     "x.jar;%CORVID_UNSET%",
     [r"-XX:HeapDumpPath=dumps\dump-%p.hprof", "-Xlog:gc:file=gc-%p-%t.log", "-Dpattern=%d{HH:mm}-%m%n", "-Dx=1",
      "-Djava.class.path={base}x.jar"]),
    ("install-folder-holding-percent-signs", "100%/v%CORVID_REF%/app", "-Dx=1", "x.jar;lib",
     ["-Dx=1", r"-Djava.class.path={base}x.jar;{base}lib;{base}lib\a.jar"]),
]


@pytest.mark.parametrize("folder,options,class_path,expected", [c[1:] for c in RECORDED_PATH_CASES],
                         ids=[c[0] for c in RECORDED_PATH_CASES])
def test_paths_and_percent_signs_in_the_recorded_options(wine, build, tmp_path, folder, options, class_path,
                                                         expected):
    app = tmp_path / folder
    (app / "lib").mkdir(parents=True)
    (app / "lib" / "a.jar").write_bytes(b"")
    start = tmp_path / "start"
    start.mkdir()
    settings = {"MainClass": "corvid.test.Hello", "StdOutMode": "0", "StdErrMode": "0",
                "ClassPath": class_path, "JvmOptions": options}
    exe = console_launcher(wine, build, app, settings)
    # Started from elsewhere: the VM is created in the launcher's folder.
    r = wine.run(exe, cwd=start, env={"CPVAR": "classes", "CORVID_REF": "expanded"})
    assert (r.code, r.out) == (0, "Hello\n-debug\n"), r.err
    base = wine.windows_path(app) + "\\"
    assert record_options(app / "testvm-options.txt") == \
        [e.replace("{base}", base) for e in expected] + ["-Duser.dir=" + wine.windows_path(start), HELLO_COMMAND]


def test_a_folder_holding_a_semicolon_reaches_the_vm_as_whole_entries(wine, build, tmp_path):
    app = tmp_path / "R&D; Tools" / "app"
    (app / "lib").mkdir(parents=True)
    for jar in (app / "x.jar", app / "lib" / "a.jar"):
        jar.write_bytes(b"")
    start = tmp_path / "start"
    start.mkdir()
    exe = console_launcher(wine, build, app, {"MainClass": "corvid.test.Hello", "StdOutMode": "0",
                                              "StdErrMode": "0", "ClassPath": "x.jar;lib", "JvmOptions": ""})
    # Started from elsewhere, each entry names the launcher's folder; the VM
    # splits its class path at ";", so each goes by its short name.
    r = wine.run(exe, cwd=start)
    assert (r.code, r.out) == (0, "Hello\n-debug\n"), r.err
    record = app / "testvm-options.txt"
    entries = record_option(record, "-Djava.class.path=").split(";")
    assert len(entries) == 3, entries
    base = wine.windows_path(app)
    assert reached_paths(record, "-Djava.class.path=") == f"{base}\\x.jar;{base}\\lib;{base}\\lib\\a.jar"


SELECTION = [
    # id, settings (with {dll} and {text}), exit code, stdout, stderr pieces
    ("second-entry-of-jvm-path", {"JvmPath": r"missing\jvm.dll;{dll}", "JvmSearchOrder": "0"}, 0,
     "Hello\n-debug\n", []),
    ("no-runtime-anywhere", {"JvmPath": r"JRE\bin\client\jvm.dll"}, 255, "", [NO_JRE]),
    ("only-other-characters-in-the-order", {"JvmPath": "{dll}", "JvmSearchOrder": "6x9"}, 255, "", [NO_JRE]),
    ("not-a-library", {"JvmPath": "{text}", "JvmSearchOrder": "0"}, 255, "", ["Unable to load JVM: {text}"]),
    ("no-jni-exports", {"JvmPath": r"C:\windows\system32\version.dll", "JvmSearchOrder": "0"}, 255, "",
     [r"Unable to locate JNI interfaces in C:\windows\system32\version.dll"]),
    ("vm-refuses-an-option", {"JvmPath": "{dll}", "JvmOptions": "-Xmx64m -bogus"}, 255, "",
     ["Unrecognized option: -bogus", "Unable to create JVM instance using {dll}"]),
]


@pytest.mark.parametrize("settings,code,out,errors", [c[1:] for c in SELECTION], ids=[c[0] for c in SELECTION])
def test_private_runtime_selection_and_failures_before_main(wine, build, tmp_path, settings, code, out, errors):
    text = tmp_path / "jvm.dll"
    text.write_text("not a library\n")
    places = {"dll": wine.windows_path(vm_library(build)), "text": wine.windows_path(text)}
    settings = {k: v.format(**places) for k, v in settings.items()}
    settings.update({"MainClass": "corvid.test.Hello", "StdOutMode": "0", "StdErrMode": "0"})
    exe = corvid_harness.install_launcher(build, tmp_path / "app", settings=settings)
    r = wine.run(exe, cwd=exe.parent)
    assert (r.code, r.out) == (code, out), r.err
    for piece in errors:
        assert piece.format(**places) in r.err
