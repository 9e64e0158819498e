"""The java command's forms in JvmOptions, through both Windows launchers over
the test VM: its record shows the options as the VM receives them (the
two-token forms as their = forms, argument files expanded, the class path
options after ClassPath's entries), refused options start no VM, and a
runtime without the JDK's launcher helper can't start MainJar or a main
class in a module."""
import pytest
from wine_support import console_launcher, read_record, record_options

COMMAND = "-Dsun.java.command=corvid.test.Hello -debug"

# id, JvmOptions, files beside the launcher, expected options
CASES = [
    ("two-token-forms",
     "--module-path mods -p more --upgrade-module-path up --add-modules java.sql --limit-modules java.base "
     "--add-opens java.base/java.lang=ALL-UNNAMED --add-exports java.base/sun.nio.ch=ALL-UNNAMED "
     "--add-reads java.sql=ALL-UNNAMED --patch-module java.sql=patch --enable-native-access ALL-UNNAMED",
     {},
     ["--module-path=mods", "--module-path=more", "--upgrade-module-path=up", "--add-modules=java.sql",
      "--limit-modules=java.base", "--add-opens=java.base/java.lang=ALL-UNNAMED",
      "--add-exports=java.base/sun.nio.ch=ALL-UNNAMED", "--add-reads=java.sql=ALL-UNNAMED",
      "--patch-module=java.sql=patch", "--enable-native-access=ALL-UNNAMED", "-Djava.class.path=x.jar", COMMAND]),
    ("class-path-options-after-the-entries", "-cp c.jar;d.jar -Xmx64m --class-path=e -classpath f", {},
     ["-Xmx64m", "-Djava.class.path=x.jar;c.jar;d.jar;e;f", COMMAND]),
    ("argument-file", "-Xmx64m @opts.txt",
     {"opts.txt": "# options\r\n--add-modules java.sql\r\n\"-Dname=two words\" -Dpath=C:\\dir\r\n"
                  "'-Djoined=a,\\\r\n   b' -cp lib\\y.jar\r\n"},
     ["-Xmx64m", "--add-modules=java.sql", "-Dname=two words", "-Dpath=C:\\dir", "-Djoined=a,b",
      "-Djava.class.path=x.jar;lib\\y.jar", COMMAND]),
    ("old-spellings-and-the-vm-choice", "-server -verbosegc -ms32m -noverify", {},
     ["-verbose:gc", "-Xms32m", "-Xverify:none", "-Djava.class.path=x.jar", COMMAND]),
    ("the-options-name-the-command", "-Dsun.java.command=My.App", {},
     ["-Dsun.java.command=My.App", "-Djava.class.path=x.jar"]),
]


@pytest.mark.parametrize("options,files,expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_the_vm_receives_the_translated_options(wine, build, tmp_path, options, files, expected):
    app = tmp_path / "app"
    app.mkdir()
    for name, text in files.items():
        (app / name).write_bytes(text.encode())
    exe = console_launcher(wine, build, app, {"MainClass": "corvid.test.Hello", "StdOutMode": "0",
                                              "StdErrMode": "0", "ClassPath": "x.jar", "JvmOptions": options})
    r = wine.run(exe, cwd=app)
    assert (r.code, r.out) == (0, "Hello\n-debug\n"), r.err
    assert record_options(app / "testvm-options.txt") == expected


@pytest.mark.parametrize("options, report", [
    ("-jar app.jar", "-jar (name the jar in MainJar instead)"),
    ("--version", "--version (it prints the version and ends; the application would not run)"),
    ("-p", "-p (it needs a value as its next word)"),
    ("@missing.txt", None),
], ids=["jar", "version", "no-value", "missing-file"])
def test_refused_options_start_no_vm(wine, build, tmp_path, options, report):
    app = tmp_path / "app"
    exe = console_launcher(wine, build, app, {"MainClass": "corvid.test.Hello", "StdOutMode": "0",
                                              "StdErrMode": "0", "JvmOptions": options})
    r = wine.run(exe, cwd=app)
    assert (r.code, r.out) == (255, "")
    if report is None:
        assert r.err.startswith("Error accessing file/directory: missing.txt\n\nReason: ")
    else:
        assert r.err == f"Error in JvmOptions: {report}\n"
    assert not (app / "testvm-options.txt").exists()


@pytest.mark.parametrize("settings, options", [
    ({"MainJar": "dist\\app.jar"}, ["-Djava.class.path=dist\\app.jar;x.jar", "-Dsun.java.command=dist\\app.jar -debug"]),
    ({"MainClass": "corvid.app/corvid.app.Main"},
     ["-Djava.class.path=x.jar", "-Djdk.module.main=corvid.app", "-Dsun.java.command=corvid.app/corvid.app.Main -debug"]),
], ids=["main-jar", "module-main-class"])
def test_without_the_launcher_helper_a_jar_or_module_main_is_refused(wine, build, tmp_path, settings, options):
    # The test VM has no sun.launcher.LauncherHelper: loading the class some
    # other way would skip the manifest's attributes, so the run stops.
    app = tmp_path / "app"
    exe = console_launcher(wine, build, app, {"MainClass": "corvid.test.Hello", "StdOutMode": "0",
                                              "StdErrMode": "0", "ClassPath": "x.jar", "JvmOptions": "",
                                              **settings})
    r = wine.run(exe, cwd=app)
    assert (r.code, r.out) == (255, "")
    assert "Error locating class: sun/launcher/LauncherHelper\n" in r.err
    assert record_options(app / "testvm-options.txt") == options
    assert "NoClassDefFoundError" in r.err or any("sun/launcher/LauncherHelper" in line
                                                  for line in read_record(app / "testvm-options.txt"))


@pytest.mark.parametrize("release, applied", [("17.0.2", True), ("1.8.0_392", False)], ids=["java-17", "java-8"])
def test_jdk_java_options_for_runtimes_of_java_9_and_later(wine, build, tmp_path, release, applied):
    app = tmp_path / "app"
    exe = console_launcher(wine, build, app, {"MainClass": "corvid.test.Hello", "StdOutMode": "0",
                                              "StdErrMode": "0", "ClassPath": "x.jar", "JvmOptions": "-Dx=configured",
                                              "ClassDataCache": "0"},
                           private_runtime=True)
    # The release file gives the runtime's version (the cache, which would
    # follow it too, is off).
    (app / "JRE" / "release").write_text(f'JAVA_VERSION="{release}"\n')
    value = "-Dx=env '-Dy=a b'"
    r = wine.run(exe, cwd=app, env={"JDK_JAVA_OPTIONS": value})
    assert (r.code, r.out) == (0, "Hello\n-debug\n"), r.err
    configured = ["-Dx=configured", "-Djava.class.path=x.jar", COMMAND]
    if applied:
        assert r.err == f"NOTE: Picked up JDK_JAVA_OPTIONS: {value}\n"
        assert record_options(app / "testvm-options.txt") == ["-Dx=env", "-Dy=a b"] + configured
    else:
        assert r.err == ""
        assert record_options(app / "testvm-options.txt") == configured
