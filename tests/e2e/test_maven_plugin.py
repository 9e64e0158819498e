"""corvid-maven-plugin as a user meets it: `mvn -o package` on the sample
project of examples/maven-sample packs both launchers, and the Linux one
runs the sample's main as `java -cp` does."""
import os
import pathlib
import re
import shutil
import subprocess
import textwrap

import corvid_harness
import maven_support
import pefile
import pytest

SAMPLE_JAR = "maven-sample-1.2.3-SNAPSHOT.jar"
CLI_JAR = "commons-cli-1.5.0.jar"
MAIN = "com.example.sample.Main"
VERSION_KEYS = ["FileVersion", "ProductVersion", "ProductName", "CompanyName", "FileDescription",
                "LegalCopyright", "OriginalFilename", "InternalName"]
ARGS = ["--name", "Corvid", "first", "second word"]


@pytest.fixture(scope="session")
def maven(tmp_path_factory):
    return maven_support.prepared_maven(tmp_path_factory)


@pytest.fixture(scope="session")
def corvid_home(tmp_path_factory):
    """A Corvid distribution folder: both launchers with corvid-pack beside them."""
    return maven_support.corvid_home(tmp_path_factory.mktemp("corvid-home"), "win64")


def package(maven, corvid_home, work, env=None, **properties):
    return maven.run(maven_support.SAMPLE_DIR, "package", work=work, env=env,
                     properties={"corvid.home": corvid_home, **properties})


@pytest.fixture(scope="module")
def packaged(maven, corvid_home, tmp_path_factory):
    """The sample packaged once with the jars inside the launchers."""
    work = tmp_path_factory.mktemp("sample") / "maven-sample"
    r = package(maven, corvid_home, work)
    assert r.returncode == 0, r.stdout[-6000:]
    return work


def java_home():
    """The JDK of `java` on PATH: the baseline, and the launchers' private runtime."""
    return pathlib.Path(os.path.realpath(shutil.which("java"))).parents[1]


def give_private_runtime(target):
    """The sample's settings look for a runtime beside the launcher first
    (runtime/); giving it the baseline's JDK there keeps a machine's other
    runtimes out of the comparison."""
    (target / "runtime").symlink_to(java_home(), target_is_directory=True)


def java_run(work, class_path):
    r = subprocess.run([str(java_home() / "bin" / "java"), "-cp", os.pathsep.join(str(p) for p in class_path), MAIN, *ARGS],
                       cwd=work, capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout, r.stderr


def no_leftovers(target):
    return [p.name for p in target.iterdir() if p.name.startswith(".corvid-pack") or ".tmp" in p.name]


def test_package_writes_both_launchers_with_the_jars_inside(packaged, maven, run_linux):
    target = packaged / "target"
    exe, linux = target / "maven-sample.exe", target / "maven-sample"
    assert exe.read_bytes()[:2] == b"MZ"
    assert linux.read_bytes()[:4] == b"\x7fELF" and os.access(linux, os.X_OK)
    assert no_leftovers(target) == []
    cli = maven.repo / "commons-cli" / "commons-cli" / "1.5.0" / CLI_JAR
    # The Windows launcher's properties come from the project's coordinates.
    shown, _ = corvid_harness.print_launcher(exe)
    assert {k: shown.get(k) for k in VERSION_KEYS} == {
        "FileVersion": "1.2.3", "ProductVersion": "1.2.3", "ProductName": "Maven Sample",
        "CompanyName": "Example Org", "FileDescription": "Greets whom it is told to",
        "LegalCopyright": "Copyright Example Org", "OriginalFilename": "maven-sample.exe",
        "InternalName": "maven-sample"}
    pe = pefile.PE(str(exe))
    fixed = pe.VS_FIXEDFILEINFO[0]
    assert (fixed.FileVersionMS, fixed.FileVersionLS) == ((1 << 16) | 2, 3 << 16)
    strings = {k.decode(): v.decode() for info in pe.FileInfo[0] if hasattr(info, "StringTable")
               for table in info.StringTable for k, v in table.entries.items()}
    assert strings["ProductName"] == "Maven Sample"
    for launcher in (exe, linux):
        shown, packages = corvid_harness.print_launcher(launcher)
        assert (shown["MainClass"], shown["ClassPath"], shown["JvmSearchOrder"], shown["JvmOptions"]) == (
            MAIN, "", "067891", "")
        assert [(name, size) for name, size, _ in packages] == [
            (SAMPLE_JAR, (target / SAMPLE_JAR).stat().st_size), (CLI_JAR, cli.stat().st_size)]
    expected = java_run(packaged, [target / SAMPLE_JAR, cli])
    assert expected[0] == 0 and expected[1].startswith("Hello, Corvid!\n"), expected
    assert "version: 1.2.3-SNAPSHOT" in expected[1]
    give_private_runtime(target)
    r = run_linux(linux, *ARGS, cwd=packaged)
    assert (r.code, r.out, r.err) == expected


def test_lib_mode_copies_the_jars_beside_the_launchers(maven, corvid_home, tmp_path, run_linux):
    work = tmp_path / "maven-sample"
    shutil.copytree(maven_support.SAMPLE_DIR, work, ignore=shutil.ignore_patterns("target"))
    # A dependency of an earlier build that this one no longer has.
    stale = work / "target" / "lib" / "dropped-dependency-1.0.jar"
    stale.parent.mkdir(parents=True)
    stale.write_bytes(b"PK\5\6" + bytes(18))
    # A setting given in the POM wins over the one taken from the coordinates.
    pom = work / "pom.xml"
    pom.write_text(pom.read_text().replace("<settings>", "<settings>\n            <ProductName>Sample Pro</ProductName>", 1))
    r = package(maven, corvid_home, work, **{"corvid.jars": "lib"})
    assert r.returncode == 0, r.stdout[-6000:]
    target = work / "target"
    lib = target / "lib"
    assert sorted(p.name for p in lib.iterdir()) == sorted([SAMPLE_JAR, CLI_JAR])
    assert (lib / SAMPLE_JAR).read_bytes() == (target / SAMPLE_JAR).read_bytes()
    for launcher in (target / "maven-sample.exe", target / "maven-sample"):
        shown, packages = corvid_harness.print_launcher(launcher)
        assert (shown["ClassPath"], packages) == ("lib", [])
    shown, _ = corvid_harness.print_launcher(target / "maven-sample.exe")
    assert (shown["ProductName"], shown["FileVersion"]) == ("Sample Pro", "1.2.3")
    expected = java_run(work, [lib / SAMPLE_JAR, lib / CLI_JAR])
    give_private_runtime(target)
    r = run_linux(target / "maven-sample", *ARGS, cwd=work)
    assert (r.code, r.out, r.err) == expected
    assert no_leftovers(target) == []


def sample_with_launchers(tmp_path, launchers):
    """The sample with its two launcher parameters replaced by launchers (POM text)."""
    work = tmp_path / "maven-sample"
    shutil.copytree(maven_support.SAMPLE_DIR, work, ignore=shutil.ignore_patterns("target"))
    pom = work / "pom.xml"
    text, replaced = re.subn(r"\s*<windowsLauncher>.*?</windowsLauncher>\s*<linuxLauncher>.*?</linuxLauncher>",
                             "\n" + launchers, pom.read_text(), flags=re.S)
    assert replaced == 1
    pom.write_text(text)
    return work


def test_one_execution_packs_every_launcher_listed(maven, corvid_home, tmp_path, run_linux):
    builds = {b: corvid_harness.WIN_BUILDS[b] for b in ("win32", "win64")}
    listed = [(builds["win32"] / "corvid.exe", "maven-sample-32.exe"), (builds["win64"] / "corvid.exe", None),
              (builds["win64"] / "corvidw.exe", "maven-samplew.exe"), (corvid_harness.LINUX_LAUNCHER, None)]
    launchers = "".join(f"<launcher><file>{f}</file>" + (f"<out>{o}</out>" if o else "") + "</launcher>"
                        for f, o in listed)
    # From the build folders as they are, corvid-pack named.
    work = sample_with_launchers(tmp_path, f"<launchers>{launchers}</launchers>"
                                           f"<corvidPack>{corvid_harness.CORVID_PACK}</corvidPack>")
    r = package(maven, corvid_home, work)
    assert r.returncode == 0, r.stdout[-6000:]
    target = work / "target"
    # machine, subsystem (2 windowed, 3 console) of each Windows one
    expected = {"maven-sample-32.exe": (0x14C, 3), "maven-sample.exe": (0x8664, 3), "maven-samplew.exe": (0x8664, 2)}
    for out, (machine, subsystem) in expected.items():
        pe = pefile.PE(str(target / out))
        assert (pe.FILE_HEADER.Machine, pe.OPTIONAL_HEADER.Subsystem) == (machine, subsystem), out
        shown, packages = corvid_harness.print_launcher(target / out)
        assert (shown["ProductName"], shown["OriginalFilename"], shown["MainClass"]) == (
            "Maven Sample", "maven-sample.exe", MAIN), out
        assert [name for name, _, _ in packages] == [SAMPLE_JAR, CLI_JAR], out
        pe.close()
    assert no_leftovers(target) == []
    give_private_runtime(target)
    cli = maven.repo / "commons-cli" / "commons-cli" / "1.5.0" / CLI_JAR
    r = run_linux(target / "maven-sample", *ARGS, cwd=work)
    assert (r.code, r.out, r.err) == java_run(work, [target / SAMPLE_JAR, cli])


@pytest.mark.parametrize("launchers,expected", [
    ("<launchers><launcher><file>{home}/corvid.exe</file></launcher>"
     "<launcher><file>{home}/corvid.exe</file><out>MAVEN-SAMPLE.EXE</out></launcher></launchers>",
     "would both be packed into MAVEN-SAMPLE.EXE: give each <launcher> its own <out>"),
    ("<launchers><launcher><file>{home}/corvid</file><out>../up</out></launcher></launchers>",
     "<out> of <launcher> {home}/corvid '../up' is not a plain file name"),
    ("<windowsLauncher/><linuxLauncher></linuxLauncher>", "no launcher to pack"),
], ids=["same-out", "out-not-plain", "all-off"])
def test_launchers_that_cannot_all_be_written_fail_before_anything_is(maven, corvid_home, tmp_path, launchers,
                                                                       expected):
    work = sample_with_launchers(tmp_path, launchers.format(home=corvid_home))
    r = package(maven, corvid_home, work)
    assert r.returncode != 0
    assert expected.format(home=corvid_home) in r.stdout, r.stdout[-4000:]
    assert sorted(p.name for p in (work / "target").iterdir() if not p.is_dir()) == [SAMPLE_JAR]


@pytest.mark.parametrize("off,where", [
    ("linuxLauncher", "plugin"), ("windowsLauncher", "plugin"),
    # The plugin's configuration names both; the execution's own empty
    # element still switches one off (Maven's merge alone would keep it).
    ("linuxLauncher", "execution"), ("windowsLauncher", "execution"),
])
def test_an_empty_launcher_parameter_switches_that_launcher_off(maven, corvid_home, tmp_path, off, where):
    work = tmp_path / "maven-sample"
    shutil.copytree(maven_support.SAMPLE_DIR, work, ignore=shutil.ignore_patterns("target"))
    pom = work / "pom.xml"
    if where == "plugin":
        text, replaced = re.subn(rf"<{off}>.*?</{off}>", f"<{off}/>", pom.read_text())
    else:
        text, replaced = re.subn(r"(<execution>\s*)", rf"\1<configuration><{off}/></configuration>", pom.read_text())
    assert replaced == 1
    pom.write_text(text)
    r = package(maven, corvid_home, work)
    assert r.returncode == 0, r.stdout[-6000:]
    target = work / "target"
    kept, dropped = ("maven-sample.exe", "maven-sample") if off == "linuxLauncher" else ("maven-sample", "maven-sample.exe")
    assert (target / kept).is_file() and not (target / dropped).exists()


def corvid_pack_refusal(corvid_home, tmp_path, *args):
    """What corvid-pack itself says about the same input."""
    r = subprocess.run([str(corvid_home / "corvid-pack"), "--launcher", str(corvid_home / "corvid.exe"),
                        "--out", str(tmp_path / "direct.exe"), *args],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode != 0 and not (tmp_path / "direct.exe").exists()
    message = r.stderr.strip()
    assert message
    return message


@pytest.mark.parametrize("element,set_arg", [
    ("<NoSuchField>1</NoSuchField>", "NoSuchField=1"),
    ("<ClassDataCache>2</ClassDataCache>", "ClassDataCache=2"),
    ("<MainClass>com example Main</MainClass>", "MainClass=com example Main"),
    ("<MsgNoJre>Java %d is missing</MsgNoJre>", "MsgNoJre=Java %d is missing"),
], ids=["unknown-field", "flag", "main-class", "message"])
def test_a_refused_setting_fails_the_build_with_corvid_packs_message(packaged, maven, corvid_home, tmp_path,
                                                                     element, set_arg):
    # Built once before: the earlier launchers must not stay behind as if
    # this build had made them.
    work = tmp_path / "maven-sample"
    shutil.copytree(packaged, work, symlinks=True)
    pom = work / "pom.xml"
    text = pom.read_text()
    assert "<settings>" in text
    field = re.match(r"<(\w+)>", element).group(1)
    text, replaced = re.subn(rf"<{field}>.*?</{field}>", lambda m: element, text)
    if not replaced:
        text = text.replace("<settings>", "<settings>\n            " + element, 1)
    pom.write_text(text)
    message = corvid_pack_refusal(corvid_home, tmp_path, "--set", set_arg)
    r = package(maven, corvid_home, work)
    assert r.returncode != 0
    assert "BUILD FAILURE" in r.stdout
    assert message in r.stdout, (message, r.stdout[-4000:])
    target = work / "target"
    assert not (target / "maven-sample.exe").exists()
    assert not (target / "maven-sample").exists()
    assert no_leftovers(target) == []
    assert (target / SAMPLE_JAR).is_file()


@pytest.mark.parametrize("properties,expected", [
    ({"corvid.jars": "inside"}, "<jars> 'inside' is neither 'package' nor 'lib'"),
    ({"corvid.name": "../outside"}, "<name> '../outside' is not a plain file name"),
    ({"corvid.pack": "/nonexistent/corvid-pack"}, "cannot run /nonexistent/corvid-pack"),
], ids=["jars", "name", "corvid-pack"])
def test_a_refused_parameter_fails_before_anything_is_written(maven, corvid_home, tmp_path, properties, expected):
    work = tmp_path / "maven-sample"
    r = package(maven, corvid_home, work, **properties)
    assert r.returncode != 0
    assert expected in r.stdout, r.stdout[-4000:]
    assert sorted(p.name for p in (work / "target").iterdir() if not p.is_dir()) == [SAMPLE_JAR]
    assert not (tmp_path / "outside").exists() and not (tmp_path / "outside.exe").exists()


@pytest.mark.parametrize("broken", ["corvid.exe", "corvid"])
def test_a_file_that_is_no_launcher_fails_with_corvid_packs_message(maven, corvid_home, tmp_path, broken):
    # With the Linux launcher broken the Windows one packs first: it must not
    # be moved into place alone.
    home = tmp_path / "home"
    shutil.copytree(corvid_home, home)
    (home / broken).write_bytes(b"MZ but nothing more" if broken.endswith(".exe") else b"\x7fELF and no more")
    work = tmp_path / "maven-sample"
    r = package(maven, home, work)
    assert r.returncode != 0
    direct = subprocess.run([str(home / "corvid-pack"), "--print", str(home / broken)],
                            capture_output=True, text=True, timeout=60)
    assert direct.returncode != 0
    assert direct.stderr.strip() in r.stdout, (direct.stderr, r.stdout[-4000:])
    target = work / "target"
    assert not (target / "maven-sample.exe").exists()
    assert not (target / "maven-sample").exists()
    assert no_leftovers(target) == []


MESSAGE = "Java 17 fehlt \u2013 bitte installieren"


@pytest.mark.parametrize("locale,packed", [("C.UTF-8", True), ("C", False)])
def test_a_value_beyond_ascii_reaches_the_launcher_or_fails_the_build(maven, corvid_home, tmp_path, locale, packed):
    work = tmp_path / "maven-sample"
    shutil.copytree(maven_support.SAMPLE_DIR, work, ignore=shutil.ignore_patterns("target"))
    pom = work / "pom.xml"
    pom.write_text(re.sub(r"<MsgNoJre>.*?</MsgNoJre>", f"<MsgNoJre>{MESSAGE}</MsgNoJre>", pom.read_text()),
                   encoding="utf-8")
    r = package(maven, corvid_home, work, env={"LANG": locale, "LC_ALL": locale})
    target = work / "target"
    if packed:
        assert r.returncode == 0, r.stdout[-4000:]
        for launcher in (target / "maven-sample.exe", target / "maven-sample"):
            assert corvid_harness.print_launcher(launcher)[0]["MsgNoJre"] == MESSAGE
    else:
        # The JVM would have passed '?' for the dash.
        assert r.returncode != 0
        assert "can't be passed to corvid-pack in this JVM's file-name encoding" in r.stdout, r.stdout[-4000:]
        assert not (target / "maven-sample.exe").exists()


@pytest.mark.parametrize("jars,outcome", [
    ("package", "MainClass=com.example.sample.Main from the Main-Class of " + SAMPLE_JAR + "'s manifest"),
    ("lib", "<jars>lib</jars> needs <MainClass> (or <MainJar>) in <settings>"),
])
def test_without_main_class_the_project_jars_manifest_names_it(maven, corvid_home, tmp_path, jars, outcome):
    work = tmp_path / "maven-sample"
    shutil.copytree(maven_support.SAMPLE_DIR, work, ignore=shutil.ignore_patterns("target"))
    pom = work / "pom.xml"
    pom.write_text(re.sub(r"\s*<MainClass>.*?</MainClass>", "", pom.read_text()))
    r = package(maven, corvid_home, work, **{"corvid.jars": jars})
    assert outcome in r.stdout, r.stdout[-4000:]
    target = work / "target"
    if jars == "package":
        assert r.returncode == 0
        for launcher in (target / "maven-sample.exe", target / "maven-sample"):
            assert corvid_harness.print_launcher(launcher)[0]["MainClass"] == MAIN
    else:
        assert r.returncode != 0
        assert not (target / "maven-sample.exe").exists()


def test_the_readme_shows_the_samples_plugin_configuration():
    readme = (corvid_harness.SOURCE_DIR / "README.md").read_text()
    section = readme[readme.index("## Use from Maven\n"):]
    shown = re.search(r"```xml\n(.*?)```", section, re.S).group(1)
    pom = (maven_support.SAMPLE_DIR / "pom.xml").read_text()
    used = re.search(r"<!-- Use from Maven: begin -->\n(.*?)^\s*<!-- Use from Maven: end -->", pom, re.S | re.M).group(1)
    assert shown == textwrap.dedent(used)


def test_the_image_goal_makes_both_images_and_their_packages(maven, corvid_home, tmp_path, run_linux):
    work = tmp_path / "maven-sample"
    windows_runtime = tmp_path / "windows-runtime"
    (windows_runtime / "bin" / "server").mkdir(parents=True)
    shutil.copy2(corvid_harness.WIN_BUILDS["win64"] / "tests" / "testvm" / "testvm.dll",
                 windows_runtime / "bin" / "server" / "jvm.dll")
    r = maven.run(maven_support.SAMPLE_DIR, "package", "dev.corvid:corvid-maven-plugin:1.0.0:image", work=work,
                  properties={"corvid.home": corvid_home, "corvid.windowsRuntime": windows_runtime,
                              "corvid.deb": "true", "corvid.msi": "true",
                              "corvid.maintainer": "Example Org <dev@example.org>"})
    assert r.returncode == 0, r.stdout[-6000:]
    target = work / "target"
    linux = target / "image" / "linux" / "maven-sample"
    windows = target / "image" / "windows" / "maven-sample"
    assert sorted(p.name for p in linux.iterdir()) == ["lib", "maven-sample", "runtime"]
    assert sorted(p.name for p in windows.iterdir()) == ["lib", "maven-sample.exe", "runtime"]
    for image in (linux, windows):
        assert sorted(p.name for p in (image / "lib").iterdir()) == sorted([SAMPLE_JAR, CLI_JAR])
    shown, _ = corvid_harness.print_launcher(windows / "maven-sample.exe")
    assert (shown["ProductName"], shown["FileVersion"]) == ("Maven Sample", "1.2.3")
    assert shown["ClassPath"] == f"lib\\{SAMPLE_JAR};lib\\{CLI_JAR}"
    stem = "maven-sample-1.2.3-SNAPSHOT"
    for name in (f"{stem}-linux.zip", f"{stem}-linux.tar.gz", f"{stem}-windows.zip", f"{stem}-windows.tar.gz",
                 f"{stem}.msi", "maven-sample_1.2.3-SNAPSHOT.deb"):
        assert (target / name).is_file(), name
    fields = subprocess.run(["dpkg-deb", "-f", str(target / "maven-sample_1.2.3-SNAPSHOT.deb"), "Version",
                             "Maintainer", "Description"], capture_output=True, text=True, check=True).stdout
    assert fields.startswith("Version: 1.2.3-SNAPSHOT\nMaintainer: Example Org <dev@example.org>\n"
                             "Description: Greets whom it is told to\n")
    properties = subprocess.run(["msiinfo", "export", str(target / f"{stem}.msi"), "Property"],
                                capture_output=True, text=True, check=True).stdout
    assert "ProductVersion\t1.2.3\n" in properties and "Manufacturer\tExample Org\n" in properties
    # The Linux image runs the sample on its own runtime, moved out of the build.
    moved = tmp_path / "elsewhere" / "maven-sample"
    moved.parent.mkdir()
    linux.rename(moved)
    expected = java_run(work, [moved / "lib" / SAMPLE_JAR, moved / "lib" / CLI_JAR])
    r = run_linux(moved / "maven-sample", *ARGS, cwd=work)
    shutil.rmtree(target, ignore_errors=True)  # large: the images and the packages
    shutil.rmtree(moved.parent, ignore_errors=True)
    assert (r.code, r.out, r.err) == expected
