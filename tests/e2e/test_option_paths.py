"""Paths and "%" in the options handed to the real OpenJDK VM: paths the VM
resolves while it is created name the launcher's folder from wherever it
is started, "%" patterns of the VM's own options reach it as written, and
folders the system chose keep their "%"."""
import os
import pathlib
import re
import shutil
import subprocess
import urllib.parse
import zipfile

import corvid_harness
import pytest
from console_support import JAVA_HOME, install_app, java_classes, make_archive, settings_for, values  # noqa: F401
from test_archives import main_class_text


def agent_jar(java_classes, path):
    """A jar with corvid.agent.Agent as its Premain-Class."""
    classes, _ = java_classes
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nPremain-Class: corvid.agent.Agent\n")
        z.write(classes / "corvid" / "agent" / "Agent.class", "corvid/agent/Agent.class")
    return path


def java(java_classes, options, main_class, *args, cwd):
    classes, _ = java_classes
    return subprocess.run([str(JAVA_HOME / "bin" / "java"), *options, "-cp", str(classes), main_class, *args],
                          cwd=cwd, capture_output=True, text=True)


@pytest.mark.parametrize("started_in", ["own-folder", "elsewhere"])
def test_a_java_agent_beside_the_launcher_runs_from_any_folder(java_classes, run_linux, tmp_path, started_in):
    app = tmp_path / "app"
    start = tmp_path / "start"
    start.mkdir()
    exe = install_app(app, java_classes, "corvid.e2e.VmOptions",
                      JvmOptions="-Xshare:auto -javaagent:agent.jar=marked")
    agent_jar(java_classes, app / "agent.jar")
    # Only the agent's jar holds its class.
    shutil.rmtree(app / "classes" / "corvid" / "agent")
    r = run_linux(exe, "corvid.agent.options", "user.dir", cwd=app if started_in == "own-folder" else start)
    assert r.code == 0, r.err
    seen = values(r.out)
    assert seen["corvid.agent.options"] == "marked"
    assert seen["user.dir"] == str(app if started_in == "own-folder" else start)
    # As java run in the launcher's folder gives it.
    j = java(java_classes, ["-javaagent:agent.jar=marked"], "corvid.e2e.VmOptions", "corvid.agent.options", cwd=app)
    assert values(j.stdout)["corvid.agent.options"] == seen["corvid.agent.options"], j.stderr


def test_a_class_path_variable_that_names_a_relative_folder(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    start = tmp_path / "start"
    start.mkdir()
    exe = install_app(app, java_classes, "corvid.e2e.Where", ClassPath="%CPVAR%;x.jar;%CLASSPATH%")
    env = {k: v for k, v in os.environ.items() if k != "CLASSPATH"}
    env["CPVAR"] = "classes"
    r = subprocess.run([str(exe), "java.class.path"], cwd=start, env=env, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    # Resolved in the launcher's folder; the unset variable adds no entry
    # (an empty one would put the current directory on the class path).
    assert values(r.stdout)["java.class.path"] == f"{app}/classes:{app}/x.jar"


def test_percent_patterns_of_the_vms_own_options_reach_it(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    dumps = tmp_path / "dumps"
    # (as configured, as given to java): "%%" is the launcher's own escape.
    options = [(f"-XX:HeapDumpPath={dumps}/dump-%p.hprof",) * 2, ("-Xlog:gc:file=gc-%p-%t.log",) * 2,
               ('"-Dpattern=%d{HH:mm} %-5level %logger{36}"', "-Dpattern=%d{HH:mm} %-5level %logger{36}"),
               ("-Dlevels=%%m%%n", "-Dlevels=%m%n"), ("-Dunclosed=%HOME", "-Dunclosed=%HOME")]
    # A reference to an unset variable gives nothing, and an option made of
    # nothing is not passed.
    exe = install_app(app, java_classes, "corvid.e2e.VmOptions",
                      JvmOptions="-Xshare:auto " + " ".join(o for o, _ in options) + " %NO_SUCH_VAR% -Dafter=1")
    env = {k: v for k, v in os.environ.items() if k != "NO_SUCH_VAR"}
    r = subprocess.run([str(exe), "-XX:HeapDumpPath", "pattern", "levels", "unclosed", "after"], cwd=app, env=env,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    seen = values(r.stdout)
    assert seen["-XX:HeapDumpPath"] == f"{dumps}/dump-%p.hprof"
    assert (seen["pattern"], seen["levels"], seen["unclosed"], seen["after"]) == (
        "%d{HH:mm} %-5level %logger{36}", "%m%n", "%HOME", "1")
    # The VM wrote its log under the name its own pattern gives.
    logs = sorted(p.name for p in app.glob("gc-*.log"))
    assert len(logs) == 1 and re.fullmatch(r"gc-\d+-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log", logs[0]), logs

    # java, given the same options, makes the same of them.
    j = java(java_classes, [o for _, o in options] + ["-Dafter=1"], "corvid.e2e.VmOptions", "-XX:HeapDumpPath",
             "pattern", "levels", "unclosed", "after", cwd=tmp_path)
    assert j.returncode == 0, j.stderr
    assert {k: v for k, v in values(j.stdout).items() if k != "input"} == \
        {k: v for k, v in seen.items() if k != "input"}


# id, ExtractDirMode, install folder name, temporary folder name
SYSTEM_FOLDERS = [
    ("install-folder-100%", 1, "100%", "tmp"),
    ("install-folder-holding-a-reference", 1, "v%HOME%", "tmp"),
    ("tmpdir-t%mp", 2, "app", "t%mp"),
    ("tmpdir-holding-a-reference", 2, "app", "t%HOME%mp"),
]


@pytest.mark.parametrize("mode,install,temporary", [c[1:] for c in SYSTEM_FOLDERS], ids=[c[0] for c in SYSTEM_FOLDERS])
def test_a_percent_in_a_folder_the_system_chose_stays(java_classes, run_linux, tmp_path, mode, install, temporary):
    _, helpers = java_classes
    app = tmp_path / install / "app"
    tmpdir = tmp_path / temporary
    tmpdir.mkdir()
    start = tmp_path / "start"
    start.mkdir()
    packaged = make_archive(tmp_path / "src" / "helper.jar", helpers, ["Deep"])
    classes, _ = java_classes
    shutil.copytree(classes, app / "classes")
    exe = corvid_harness.install_launcher(
        "linux", app, packages=[packaged],
        settings=settings_for("corvid.e2e.UsesHelper", ExtractDirMode=str(mode), AppOptions="corvid.e2e.helper.Deep"))
    r = run_linux(exe, cwd=start, env={"TMPDIR": str(tmpdir), "HOME": str(tmp_path / "home")})
    assert r.code == 0, r.err
    folder = app / main_class_text(exe) if mode == 1 else tmpdir / f"corvid-{os.geteuid()}" / main_class_text(exe)
    where = r.out.strip().split(" from ", 1)[1]
    assert pathlib.Path(urllib.parse.unquote(where)) == folder / "helper.jar"
