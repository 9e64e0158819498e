"""What the java command accepts, through Corvid on the real VM and through
`java` side by side: the module path and a main class in a module, the
two-token options, argument files, a jar's manifest, the refused options,
and the application as jps and jcmd name it."""
import os
import pathlib
import shutil
import subprocess
import time
import zipfile

import corvid_harness
import pytest
from console_support import JAVA_HOME, JAVA_SOURCES, install_app, java_classes, lines, values  # noqa: F401

JAVA = JAVA_HOME / "bin" / "java"
BASE_OPTIONS = ["-Xshare:auto", "-XX:TieredStopAtLevel=1"]
MODULE_MAIN = "corvid.app/corvid.app.Main"


@pytest.fixture(scope="session")
def modules(tmp_path_factory):
    """The two modules of the modular application, compiled as modules."""
    out = tmp_path_factory.mktemp("modules")
    subprocess.run([str(JAVA_HOME / "bin" / "javac"), "--module-source-path", str(JAVA_SOURCES / "modular"),
                    "-d", str(out), "-m", "corvid.greet,corvid.app"], check=True)
    return out


def run_java(*args, cwd):
    result = subprocess.run([str(JAVA), *BASE_OPTIONS, *args], cwd=cwd, capture_output=True, text=True,
                            timeout=120, env={**os.environ, "LANG": "C.UTF-8"})
    return result.returncode, result.stdout, result.stderr


def corvid_app(folder, java_classes, main_class, jvm_options, **settings):
    """A launcher whose options are the java command's, started in its own
    folder (so relative paths mean the same for both)."""
    settings.setdefault("ClassPath", "")
    return install_app(folder, java_classes, main_class, JvmOptions=" ".join(BASE_OPTIONS + [jvm_options]),
                       **settings)


def copy_modules(modules, folder):
    shutil.copytree(modules, folder / "mods", dirs_exist_ok=True)


def test_the_modular_application_runs_from_the_module_path_as_with_java(java_classes, modules, run_linux, tmp_path):
    app = tmp_path / "app"
    copy_modules(modules, app)
    options = "-p mods --add-opens java.base/java.lang=corvid.app"
    exe = corvid_app(app, java_classes, MODULE_MAIN, options)
    r = run_linux(exe, "one", "two words", cwd=app)
    java = run_java("-p", "mods", "--add-opens", "java.base/java.lang=corvid.app", "-m", MODULE_MAIN, "one",
                    "two words", cwd=app)
    assert (r.code, r.out, r.err) == java
    assert lines(r.out) == ["module=corvid.app", "service=corvid.app.Hello Hello, modules", "opened=true",
                            "main.module=corvid.app", f"command={MODULE_MAIN} one two words", "arg=one",
                            "arg=two words"]
    # Without the opening the reflective access is refused, both ways.
    exe = corvid_app(app, java_classes, MODULE_MAIN, "--module-path mods")
    r = run_linux(exe, cwd=app)
    assert "opened=false" in lines(r.out)
    assert (r.code, r.out, r.err) == run_java("--module-path", "mods", "-m", MODULE_MAIN, cwd=app)


@pytest.mark.parametrize("main_class, java_target", [
    ("corvid.app/corvid.app.Missing", "corvid.app/corvid.app.Missing"),
    ("corvid.nowhere/corvid.app.Main", "corvid.nowhere/corvid.app.Main"),
], ids=["missing-class", "missing-module"])
def test_module_main_class_errors_are_javas(java_classes, modules, run_linux, tmp_path, main_class, java_target):
    app = tmp_path / "app"
    copy_modules(modules, app)
    exe = corvid_app(app, java_classes, main_class, "-p mods")
    r = run_linux(exe, cwd=app)
    code, out, err = run_java("-p", "mods", "-m", java_target, cwd=app)
    assert code != 0 and (out or err)
    assert (r.code, r.out, r.err) == (code, out, err)


# Each two-token form and what the VM received (the = form, as java passes it).
TWO_TOKEN = [
    ("--module-path mods", ["--module-path=mods"]),
    ("-p mods", ["--module-path=mods"]),
    ("--upgrade-module-path up", ["--upgrade-module-path=up"]),
    ("--add-modules java.sql", ["--add-modules=java.sql"]),
    ("--limit-modules java.management,java.sql", ["--limit-modules=java.management,java.sql"]),
    ("--add-opens java.base/java.lang=ALL-UNNAMED", ["--add-opens=java.base/java.lang=ALL-UNNAMED"]),
    ("--add-exports java.base/sun.nio.ch=ALL-UNNAMED", ["--add-exports=java.base/sun.nio.ch=ALL-UNNAMED"]),
    ("--add-reads java.sql=ALL-UNNAMED", ["--add-reads=java.sql=ALL-UNNAMED"]),
    ("--patch-module java.sql=patch", ["--patch-module=java.sql=patch"]),
    ("--enable-native-access ALL-UNNAMED", ["--enable-native-access=ALL-UNNAMED"]),
]


@pytest.mark.parametrize("options, received", TWO_TOKEN, ids=[o.split()[0] + "-" + str(i) for i, (o, _) in
                                                              enumerate(TWO_TOKEN)])
def test_each_two_token_option_as_with_java(java_classes, modules, run_linux, tmp_path, options, received):
    app = tmp_path / "app"
    copy_modules(modules, app)
    (app / "up").mkdir()
    (app / "patch").mkdir()
    exe = corvid_app(app, java_classes, "corvid.e2e.JavaCommand", options + " -cp classes")
    r = run_linux(exe, "x", cwd=app)
    java = run_java(*options.split(), "-cp", "classes", "corvid.e2e.JavaCommand", "x", cwd=app)
    assert (r.code, r.out, r.err) == java
    assert [line[3:] for line in lines(r.out) if line.startswith("vm=")] == received


def test_class_path_options_join_after_the_configured_entries(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    exe = corvid_app(app, java_classes, "corvid.e2e.JavaCommand", "-cp extra.jar:classes --class-path=more",
                     ClassPath="first.jar")
    r = run_linux(exe, cwd=app)
    assert r.code == 0, r.err
    assert values(r.out)["classpath"] == "first.jar:extra.jar:classes:more"


# Every syntax rule of the java command's argument files, each giving a
# property the program prints.
ARGUMENT_FILE = """\
# a comment line, then options
-cp classes
-Dt.plain=value   # a comment after an option
  "-Dt.tabbed=\ttab"
"-Dt.double=two words" '-Dt.single=it''s'
-Dt.mixed="a b"'c d'
"-Dt.escapes=tab\\tnl\\nbs\\\\q\\"x\\z"
"-Dt.joined=first,\\
      second,\\
\tthird"
-Dt.hash="#not a comment"
"-Dt.unclosed=runs to the end of the line
-Dt.backslash=C:\\dir\\file
-Dt.empty=""
--add-modules
java.sql
"""


def test_an_argument_file_reads_as_java_reads_it(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    exe = corvid_app(app, java_classes, "corvid.e2e.JavaCommand", "@opts.txt")
    (app / "opts.txt").write_text(ARGUMENT_FILE)
    r = run_linux(exe, "arg", cwd=app)
    java = run_java("@opts.txt", "corvid.e2e.JavaCommand", "arg", cwd=app)
    assert (r.code, r.out, r.err) == java
    props = [line for line in lines(r.out) if line.startswith("prop ")]
    assert props == [
        "prop t.backslash=[C:\\dir\\file]", "prop t.double=[two words]", "prop t.empty=[]",
        "prop t.escapes=[tab\\tnl\\nbs\\q\"xz]", "prop t.hash=[#not a comment]", "prop t.joined=[first,second,third]",
        "prop t.mixed=[a bc d]", "prop t.plain=[value]", "prop t.single=[its]", "prop t.tabbed=[\\ttab]",
        "prop t.unclosed=[runs to the end of the line]"]
    assert "modules=true" in lines(r.out)


def test_an_argument_file_is_relative_to_the_current_folder_at_creation(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    exe = corvid_app(app, java_classes, "corvid.e2e.JavaCommand", "@opts.txt")
    (app / "opts.txt").write_text("-cp classes -Dt.where=exe-folder\n")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "opts.txt").write_text("-Dt.where=start-folder\n")
    r = run_linux(exe, cwd=elsewhere)
    assert r.code == 0, r.err
    assert "prop t.where=[exe-folder]" in lines(r.out)
    # A file that isn't there is named, and nothing runs.
    (app / "opts.txt").unlink()
    r = run_linux(exe, cwd=app)
    assert r.code == 255 and r.out == ""
    assert r.err.startswith("Error accessing file/directory: opts.txt\n\nReason: No such file or directory")


def make_jar(path, classes, names, manifest):
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n" + manifest + "\r\n")
        for name in names:
            z.write(classes / "corvid" / "e2e" / f"{name}.class", f"corvid/e2e/{name}.class")
    return path


JAR_MANIFEST = ("Main-Class: corvid.e2e.JarMain\r\nClass-Path: lib/dependency.jar\r\n"
                "Add-Opens: java.base/java.lang\r\nLauncher-Agent-Class: corvid.e2e.JarAgent\r\n")


def test_main_jar_takes_the_manifest_as_java_dash_jar(java_classes, run_linux, tmp_path):
    classes, _ = java_classes
    app = tmp_path / "app"
    make_jar(app / "app.jar", classes, ["JarMain", "JarAgent"], JAR_MANIFEST)
    make_jar(app / "lib" / "dependency.jar", classes, ["JarDependency"], "")
    exe = corvid_app(app, java_classes, "corvid.e2e.Unused", "", MainJar="app.jar")
    r = run_linux(exe, "a", "b", cwd=app)
    java = run_java("-jar", "app.jar", "a", "b", cwd=app)
    assert (r.code, r.out, r.err) == java
    assert lines(r.out) == ["dependency=JarDependency", "opened=true", "agent=ran true", "classpath=app.jar",
                            "command=app.jar a b", "arg=a", "arg=b"]
    # The jar comes first; ClassPath's entries and -cp follow it.
    exe = corvid_app(app, java_classes, "corvid.e2e.Unused", "-cp extra.jar", MainJar="app.jar", ClassPath="more.jar")
    r = run_linux(exe, cwd=app)
    assert values(r.out)["classpath"] == "app.jar:more.jar:extra.jar"


def test_a_jar_without_main_class_fails_as_with_java(java_classes, run_linux, tmp_path):
    classes, _ = java_classes
    app = tmp_path / "app"
    make_jar(app / "plain.jar", classes, ["JarMain"], "Created-By: test\r\n")
    exe = corvid_app(app, java_classes, "corvid.e2e.Unused", "", MainJar="plain.jar")
    r = run_linux(exe, cwd=app)
    java = run_java("-jar", "plain.jar", cwd=app)
    assert java[0] == 1 and "no main manifest attribute" in java[2]
    assert (r.code, r.out, r.err) == java


@pytest.mark.parametrize("option, report", [
    ("-jar app.jar", "-jar (name the jar in MainJar instead)"),
    ("-m corvid.app/corvid.app.Main", "-m (name module/class in MainClass instead)"),
    ("-version", "-version (it prints the version and ends; the application would not run)"),
    ("--dry-run", "--dry-run (it creates the VM and ends without running the application)"),
    ("--add-modules", "--add-modules (it needs a value as its next word)"),
], ids=["jar", "module", "version", "dry-run", "no-value"])
def test_refused_options_are_named_and_nothing_runs(java_classes, run_linux, tmp_path, option, report):
    exe = corvid_app(tmp_path / "app", java_classes, "corvid.e2e.JavaCommand", option + " -cp classes")
    r = run_linux(exe, cwd=tmp_path / "app")
    assert (r.code, r.out, r.err) == (255, "", f"Error in JvmOptions: {report}\n")


def test_jps_and_jcmd_name_the_application(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    exe = install_app(app, java_classes, "corvid.e2e.Hold")
    release = tmp_path / "release"
    process = subprocess.Popen([str(exe), str(release), "second"], cwd=app, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    try:
        assert process.stdout.readline().strip() == "held"
        jps = subprocess.run([str(JAVA_HOME / "bin" / "jps"), "-l"], capture_output=True, text=True, timeout=60)
        assert f"{process.pid} corvid.e2e.Hold" in jps.stdout.splitlines()
        jcmd = subprocess.run([str(JAVA_HOME / "bin" / "jcmd"), str(process.pid), "VM.command_line"],
                              capture_output=True, text=True, timeout=60)
        assert f"java_command: corvid.e2e.Hold {release} second" in jcmd.stdout.splitlines()
    finally:
        release.touch()
        process.communicate(timeout=60)
    assert process.returncode == 0


TEMURIN_25 = pathlib.Path("/usr/lib/jvm/temurin-25-jdk-amd64")


@pytest.mark.skipif(not (TEMURIN_25 / "lib" / "server" / "libjvm.so").exists(), reason="no Java 25 runtime here")
def test_module_main_and_main_jar_on_java_25_as_with_its_java(java_classes, modules, run_linux, tmp_path):
    classes, _ = java_classes
    app = tmp_path / "app"
    copy_modules(modules, app)
    make_jar(app / "app.jar", classes, ["JarMain", "JarAgent"], JAR_MANIFEST)
    make_jar(app / "lib" / "dependency.jar", classes, ["JarDependency"], "")
    libjvm = str(TEMURIN_25 / "lib" / "server" / "libjvm.so")
    java25 = [str(TEMURIN_25 / "bin" / "java"), *BASE_OPTIONS]
    env = {**os.environ, "LANG": "C.UTF-8"}
    for settings, java_args in [
        ({"MainClass": MODULE_MAIN, "JvmOptions": " ".join(BASE_OPTIONS) + " -p mods --add-opens java.base/java.lang=corvid.app"},
         ["-p", "mods", "--add-opens", "java.base/java.lang=corvid.app", "-m", MODULE_MAIN, "x"]),
        ({"MainClass": "corvid.e2e.Unused", "MainJar": "app.jar", "JvmOptions": " ".join(BASE_OPTIONS)},
         ["-jar", "app.jar", "x"]),
    ]:
        exe = install_app(app, java_classes, settings.pop("MainClass"), ClassPath="", JvmPath=libjvm, **settings)
        r = run_linux(exe, "x", cwd=app)
        java = subprocess.run(java25 + java_args, cwd=app, capture_output=True, text=True, timeout=120, env=env)
        assert r.code == 0, r.err
        assert (r.code, r.out, r.err) == (java.returncode, java.stdout, java.stderr)


def run_bytes(command, cwd, jdk_java_options):
    env = {**os.environ, "LANG": "C.UTF-8", "JDK_JAVA_OPTIONS": jdk_java_options}
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=120)


@pytest.mark.parametrize("value", [
    "-Dprobe.env=1 '-Dprobe.two=a  b' \t\"-Dprobe.over=env\"",
    "",
], ids=["options", "empty"])
def test_jdk_java_options_come_before_the_configured_ones(java_classes, tmp_path, value):
    app = tmp_path / "app"
    exe = corvid_app(app, java_classes, "corvid.e2e.VmOptions", "-Dprobe.over=configured", ClassPath="classes")
    names = ["probe.env", "probe.two", "probe.over"]
    r = run_bytes([str(exe), *names], app, value)
    j = run_bytes([str(JAVA), *BASE_OPTIONS, "-Dprobe.over=configured", "-cp", "classes", "corvid.e2e.VmOptions",
                   *names], app, value)
    assert (r.returncode, j.returncode) == (0, 0), (r.stderr, j.stderr)
    # The NOTE line, byte for byte, and the command line's option wins.
    assert r.stderr == j.stderr == f"NOTE: Picked up JDK_JAVA_OPTIONS: {value}\n".encode()
    seen = {k: v for k, v in values(r.stdout.decode()).items() if k in names}
    assert seen == {k: v for k, v in values(j.stdout.decode()).items() if k in names}
    assert seen["probe.over"] == "configured"


@pytest.mark.parametrize("value", ["-version", "-Dx=1 -jar app.jar", "-Dx=1 corvid.e2e.Args", "'-Dx=1",
                                   "@refused.txt", "--help '-Dx=1"],
                         ids=["version", "jar", "main-class", "unmatched-quote", "argument-file", "first-fault"])
def test_jdk_java_options_java_refuses_start_no_vm(java_classes, tmp_path, value):
    app = tmp_path / "app"
    exe = corvid_app(app, java_classes, "corvid.e2e.Args", "", ClassPath="classes")
    (app / "refused.txt").write_text("-Dy=2\n--dry-run\n")
    r = run_bytes([str(exe)], app, value)
    j = run_bytes([str(JAVA), "-cp", "classes", "corvid.e2e.Args"], app, value)
    assert j.returncode == 1
    # java's own report, byte for byte; no VM, so nothing of the application.
    assert (r.returncode, r.stdout, r.stderr) == (255, b"", j.stderr)
