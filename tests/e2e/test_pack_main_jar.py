"""The main class taken from a jar's manifest: --main-jar and the first
--package, the jar forms a manifest comes in, the refusals, and a packed
application that runs as `java -cp JAR MAIN` runs it."""
import os
import subprocess
import zipfile

import corvid_harness
import pytest
from console_support import JAVA_HOME, install_app, java_classes, lines  # noqa: F401

PLACEHOLDER = "corvid.placeholder.Main"
BUILDS = ["linux", "win32", "win64"]


def run_pack(*args, cwd=None):
    r = subprocess.run([str(corvid_harness.CORVID_PACK), *map(str, args)], capture_output=True, cwd=cwd)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


def write_jar(path, manifest, method=zipfile.ZIP_DEFLATED, name="META-INF/MANIFEST.MF", extra=()):
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w", compression=method) as z:
        z.writestr("META-INF/", "")
        if manifest is not None:
            z.writestr(name, manifest)
        for entry, data in extra:
            z.writestr(entry, data)
    return path


def printed(path):
    return corvid_harness.print_launcher(path)


# (manifest text, the main class corvid-pack takes from it)
MANIFEST_FORMS = [
    ("Manifest-Version: 1.0\r\nMain-Class: com.example.Main\r\n\r\n", "com.example.Main"),
    ("Manifest-Version: 1.0\nMain-Class: com.example.Main\n", "com.example.Main"),
    ("Manifest-Version: 1.0\rMain-Class: com.example.Main\r", "com.example.Main"),
    ("main-class:   com.example.Main  \r\n", "com.example.Main"),
    # A value continued on the next line (a line holds at most 72 bytes).
    ("Manifest-Version: 1.0\r\nMain-Class: com.example.a.very.long.package.name.that.goes.on.and\r\n"
     " .on.Main\r\nCreated-By: test\r\n\r\n", "com.example.a.very.long.package.name.that.goes.on.and.on.Main"),
    ("Main-Class: com/example/Main\r\n", "com.example.Main"),
    ("Main-Class: org.caf\u00e9.Main\r\n", "org.caf\u00e9.Main"),
    # Only the main section counts: a Main-Class of an entry's section is not the jar's.
    ("Manifest-Version: 1.0\r\nMain-Class: com.example.First\r\n\r\nName: x\r\nMain-Class: com.example.Other\r\n",
     "com.example.First"),
]


@pytest.mark.parametrize("method", [zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED])
@pytest.mark.parametrize("manifest,main_class", MANIFEST_FORMS)
def test_the_first_package_names_the_main_class(manifest, main_class, method, tmp_path):
    jar = write_jar(tmp_path / "app.jar", manifest, method)
    out = tmp_path / "app"
    result = corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, out, packages=[jar])
    values, packages = printed(out)
    assert values["MainClass"] == main_class
    assert [p[0] for p in packages] == ["app.jar"]
    assert f"note: MainClass={main_class} from the Main-Class of app.jar's manifest" in result.stderr


@pytest.mark.parametrize("build", BUILDS)
def test_main_jar_sets_class_path_and_packages_nothing(build, tmp_path):
    jar = write_jar(tmp_path / "lib" / "app.jar", "Main-Class: com.example.Main\r\n")
    out = tmp_path / ("app" if build == "linux" else "app.exe")
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path(build), "--out", out.name,
                            "--main-jar", "lib/app.jar", cwd=tmp_path)
    assert code == 0, err
    values, packages = printed(out)
    assert (values["MainClass"], values["ClassPath"], packages) == ("com.example.Main", "lib/app.jar", [])
    assert "note: MainClass=com.example.Main from the Main-Class of app.jar's manifest" in err
    # A ClassPath given with it follows the jar; a MainClass given wins.
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path(build), "--out", out.name,
                            "--main-jar", "lib/app.jar", "--set", "ClassPath=lib/util.jar;more", "--set",
                            "MainClass=com.example.Other", cwd=tmp_path)
    assert code == 0, err
    values, _ = printed(out)
    assert (values["MainClass"], values["ClassPath"]) == ("com.example.Other", "lib/app.jar;lib/util.jar;more")
    assert "note:" not in err


def test_a_given_or_earlier_main_class_stays(tmp_path):
    jar = write_jar(tmp_path / "app.jar", "Main-Class: com.example.Main\r\n")
    plain = write_jar(tmp_path / "plain.jar", "Manifest-Version: 1.0\r\n")
    out = tmp_path / "app"
    result = corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, out, packages=[jar],
                                 settings={"MainClass": "com.example.Given"})
    assert printed(out)[0]["MainClass"] == "com.example.Given" and "note:" not in result.stderr
    # Packing the packed launcher again keeps its main class, as every slot not named.
    again = tmp_path / "again"
    result = corvid_harness.pack(out, again, packages=[plain])
    assert printed(again)[0]["MainClass"] == "com.example.Given" and "note:" not in result.stderr
    # Not a jar first: nothing is read, the placeholder stays.
    other = tmp_path / "data.txt"
    other.write_text("x")
    corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, out, packages=[other, jar])
    assert printed(out)[0]["MainClass"] == PLACEHOLDER
    # MainJar starts its jar as java -jar does: no main class is needed then.
    corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, out, packages=[plain], settings={"MainJar": "plain.jar"})
    assert printed(out)[0]["MainClass"] == PLACEHOLDER


def bzip2_jar(path):
    """A jar whose manifest is compressed with a method corvid-pack doesn't read."""
    return write_jar(path, "Main-Class: com.example.Main\r\n", zipfile.ZIP_BZIP2)


REFUSALS = [
    (lambda p: write_jar(p, "Manifest-Version: 1.0\r\nCreated-By: test\r\n"),
     "the jar has no Main-Class in its manifest (META-INF/MANIFEST.MF); give the main class with "
     "--set MainClass=NAME, or --set MainJar=app.jar to start the jar as java -jar does"),
    (lambda p: write_jar(p, "Main-Class:\r\n"), "the jar has no Main-Class in its manifest"),
    (lambda p: write_jar(p, None, extra=[("com/example/Main.class", b"\xca\xfe")]),
     "the jar has no Main-Class in its manifest"),
    (lambda p: write_jar(p, "Main-Class: com.example.Main\r\n", name="meta-inf/manifest.mf"),
     "the jar has no Main-Class in its manifest"),
    (lambda p: p.write_bytes(b"PK\3\4 this is not really a zip file"),
     "not a zip file (no end of central directory record); give the main class with --set MainClass=NAME"),
    (lambda p: p.write_bytes(b""), "not a zip file (too short for its end record)"),
    (bzip2_jar, "the manifest is compressed with method 12 (only stored and deflated are read)"),
    (lambda p: write_jar(p, "Main-Class: com.example Main\r\n"), "MainClass (scrambled) value 'com.example Main' "
                                                                  "contains a blank"),
]


@pytest.mark.parametrize("make,message", REFUSALS)
@pytest.mark.parametrize("option", ["--package", "--main-jar"])
def test_a_jar_without_a_usable_main_class_is_refused(make, message, option, tmp_path):
    jar = tmp_path / "app.jar"
    make(jar)
    out = tmp_path / "app"
    code, _, err = run_pack("--launcher", corvid_harness.LINUX_LAUNCHER, "--out", out, option, jar)
    assert code == 1
    assert err.startswith(f"corvid-pack: {option} {jar}: ") and message in err, err
    assert not out.exists()


def test_damaged_deflated_data_and_a_clashing_main_jar_are_refused(tmp_path):
    jar = write_jar(tmp_path / "app.jar", "Main-Class: com.example.Main\r\n" * 50)
    data = bytearray(jar.read_bytes())
    name = data.index(b"META-INF/MANIFEST.MF")  # in the local header, which comes first
    extra = int.from_bytes(data[name - 2:name], "little")
    data[name + len("META-INF/MANIFEST.MF") + extra] = 0xFF  # a block of the reserved type 3
    jar.write_bytes(bytes(data))
    code, _, err = run_pack("--launcher", corvid_harness.LINUX_LAUNCHER, "--out", tmp_path / "o", "--package", jar)
    assert code == 1 and "the manifest's deflated data is damaged" in err, err
    good = write_jar(tmp_path / "good.jar", "Main-Class: com.example.Main\r\n")
    code, _, err = run_pack("--launcher", corvid_harness.LINUX_LAUNCHER, "--out", tmp_path / "o", "--main-jar", good,
                            "--set", "MainJar=good.jar")
    assert code == 1 and "MainJar is set ('good.jar')" in err and "give --main-jar or MainJar, not both" in err
    code, _, err = run_pack("--print", tmp_path / "o", "--main-jar", good)
    assert code == 2 and "--print takes no other option" in err


def test_a_packed_jar_runs_its_main_as_java_cp_runs_it(java_classes, run_linux, tmp_path):
    classes, _ = java_classes
    app = tmp_path / "app"
    jar = tmp_path / "build" / "app.jar"
    write_jar(jar, "Manifest-Version: 1.0\r\nMain-Class: corvid.e2e.JarMain\r\n"
                   "Class-Path: lib/dependency.jar\r\n",
              extra=[("corvid/e2e/JarMain.class", (classes / "corvid/e2e/JarMain.class").read_bytes())])
    write_jar(app / "lib" / "dependency.jar", None,
              extra=[("corvid/e2e/JarDependency.class", (classes / "corvid/e2e/JarDependency.class").read_bytes())])
    exe = install_app(app, java_classes, "corvid.e2e.Unused")
    corvid_harness.pack(exe, exe, packages=[jar], settings={"MainClass": PLACEHOLDER, "ClassPath": "",
                                                            "ExtractDirMode": "0"})
    # The settings above put the placeholder back, so the jar names the class
    # (the launcher puts the extracted jar on the class path as ./app.jar).
    corvid_harness.pack(exe, exe, packages=[jar])
    assert printed(exe)[0]["MainClass"] == "corvid.e2e.JarMain"
    r = run_linux(exe, "a", "b", cwd=app)
    java = subprocess.run([str(JAVA_HOME / "bin" / "java"), "-Xshare:auto", "-XX:TieredStopAtLevel=1", "-cp",
                           "./app.jar", "corvid.e2e.JarMain", "a", "b"], cwd=app, capture_output=True, text=True,
                          env={**os.environ, "LANG": "C.UTF-8"}, timeout=120)
    assert r.code == 0, r.err
    assert (r.code, r.out, r.err) == (java.returncode, java.stdout, java.stderr)
    assert lines(r.out)[0] == "dependency=JarDependency"
