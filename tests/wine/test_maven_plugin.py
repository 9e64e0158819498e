"""The Windows launcher corvid-maven-plugin packs from the sample project,
run under Wine over the test VM: it finds the private runtime the sample's
settings name, extracts the project's jars and calls the sample's main
class with them on the class path."""
import shutil

import corvid_harness
import maven_support
import pytest
import wine_support

MAIN_SCRIPT = "com.example.sample.Main.testvm"


@pytest.fixture(scope="session")
def maven(tmp_path_factory):
    return maven_support.prepared_maven(tmp_path_factory)


def test_the_packed_exe_runs_the_sample_main_over_the_test_vm(wine, build, maven, tmp_path):
    home = maven_support.corvid_home(tmp_path / "corvid", build)
    work = tmp_path / "maven-sample"
    r = maven.run(maven_support.SAMPLE_DIR, "package", work=work, properties={"corvid.home": home})
    assert r.returncode == 0, r.stdout[-6000:]
    target = work / "target"
    exe = target / "maven-sample.exe"
    # The sample's JvmPath and JvmSearchOrder look for a runtime beside the
    # launcher first: the test VM stands in for it there.
    runtime = target / "runtime"
    (runtime / "bin" / "server").mkdir(parents=True)
    shutil.copy2(wine_support.vm_library(build), runtime / "bin" / "server" / "jvm.dll")
    (runtime / "release").write_text('JAVA_VERSION="17.0.9"\n')
    (target / MAIN_SCRIPT).write_text("println out sample main over the test VM\nargs\n")
    run = wine.run(exe, "--name", "Wine", cwd=target)
    assert run.code == 0, run.err
    assert run.out == "sample main over the test VM\nargc=2\nargv[0]=--name\nargv[1]=Wine\n"
    record = wine_support.read_record(target / "testvm-options.txt")
    assert "main com/example/sample/Main call 1 on main with 2 arguments" in record
    class_path = [line[len("option -Djava.class.path="):] for line in record
                  if line.startswith("option -Djava.class.path=")]
    assert len(class_path) == 1
    entries = class_path[0].split(";")
    names = ["maven-sample-1.2.3-SNAPSHOT.jar", "commons-cli-1.5.0.jar"]
    assert [e.rsplit("\\", 1)[-1] for e in entries] == names
    # Mode 1 extracts beside the launcher, into one folder for the application.
    folders = {e.rsplit("\\", 2)[-2] for e in entries}
    assert len(folders) == 1
    extracted = target / folders.pop()
    assert (extracted / names[0]).read_bytes() == (target / names[0]).read_bytes()
    cli = maven.repo / "commons-cli" / "commons-cli" / "1.5.0" / names[1]
    assert (extracted / names[1]).read_bytes() == cli.read_bytes()
    assert corvid_harness.print_launcher(exe)[0]["MainClass"] == "com.example.sample.Main"
