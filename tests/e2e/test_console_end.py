"""How a console run ends on the real OpenJDK VM when something fails once
the VM exists: the same programs run through `java` and through the
launcher, compared by exit code, the files their shutdown hooks and late
threads write, and the order in which they wrote them."""
import subprocess
import time

import pytest
from console_support import JAVA_HOME, install_app, java_classes, lines  # noqa: F401

INVOKE = "Error invoking method: main(java/lang/String[])"
JAVA_OPTIONS = ["-Xshare:auto", "-XX:TieredStopAtLevel=1"]
LOADER = "-Djava.system.class.loader=corvid.e2e.ArmingLoader"


def journal(folder):
    path = folder / "journal.txt"
    return path.read_text().splitlines() if path.exists() else []


def rows(folder):
    path = folder / "rows.txt"
    return len(path.read_text().splitlines()) if path.exists() else None


def run_java(java_classes, folder, main_class, *args, options=()):
    classes, _ = java_classes
    folder.mkdir(parents=True)
    return subprocess.run([str(JAVA_HOME / "bin" / "java"), *JAVA_OPTIONS, f"-Djournal={folder}", *options,
                           "-cp", str(classes), main_class, *args],
                          capture_output=True, text=True, timeout=120)


def run_corvid(run_linux, java_classes, app, folder, main_class, *args, options=(), **settings):
    folder.mkdir(parents=True)
    exe = install_app(app, java_classes, main_class,
                      JvmOptions=" ".join(JAVA_OPTIONS + [f"-Djournal={folder}", *options]), **settings)
    return run_linux(exe, *args, cwd=app)


@pytest.mark.parametrize("how, java_code, corvid_code", [("throw", 1, 255), ("return", 0, 0)])
def test_the_end_of_main_runs_threads_and_hooks_as_java_does(java_classes, run_linux, tmp_path, how, java_code,
                                                             corvid_code):
    # main notes itself, buffers 1,000 rows that only its shutdown hook
    # writes out, starts a thread that notes itself half a second later, and
    # throws or returns.
    java = run_java(java_classes, tmp_path / "java", "corvid.e2e.Unlucky", how)
    corvid = run_corvid(run_linux, java_classes, tmp_path / "app", tmp_path / "corvid", "corvid.e2e.Unlucky", how)

    assert java.returncode == java_code, java.stderr
    assert corvid.code == corvid_code, corvid.err
    # The thread finished after main ended, then the hooks ran: the order
    # of a VM that was destroyed, not of a process that was cut off.
    assert journal(tmp_path / "java") == ["main", "thread", "hook"]
    assert journal(tmp_path / "corvid") == journal(tmp_path / "java")
    assert rows(tmp_path / "java") == rows(tmp_path / "corvid") == 1000
    if how == "throw":
        for err in (java.stderr, corvid.err):
            assert "java.lang.IllegalStateException: unlucky main" in err
            assert "at corvid.e2e.Unlucky.main(Unlucky.java" in err
        # The report comes before the wait for the thread and the hooks.
        assert corvid.err.endswith(INVOKE + "\n")


def test_a_missing_main_class_runs_the_hooks_as_java_does(java_classes, run_linux, tmp_path):
    # The system class loader arms the journal while the VM is created, so
    # the application has a hook and a thread before its class is looked up.
    java = run_java(java_classes, tmp_path / "java", "corvid.e2e.Missing", options=[LOADER])
    corvid = run_corvid(run_linux, java_classes, tmp_path / "app", tmp_path / "corvid", "corvid.e2e.Missing",
                        options=[LOADER])
    assert java.returncode == 1, java.stderr
    assert corvid.code == 255, corvid.err
    assert corvid.err.endswith("Error locating class: corvid/e2e/Missing\n")
    # java ends this case through System.exit, which runs the hooks without
    # waiting for threads; the launcher ends it as every run: it waits.
    assert journal(tmp_path / "java") == ["loader", "hook"]
    assert journal(tmp_path / "corvid") == ["loader", "thread", "hook"]


@pytest.mark.parametrize("main_class, options, settings, report", [
    ("corvid.e2e.ArmedNoMain", [], {}, "Error locating method: main(java/lang/String[])"),
    ("corvid.e2e.Unlucky", [LOADER], {"StdOutMode": "1", "StdOutFile": "nowhere/out.log"},
     "Error instantiating object: java/io/FileOutputStream"),
], ids=["method-not-found", "log-file-fails"])
def test_failures_before_main_still_run_threads_and_hooks(java_classes, run_linux, tmp_path, main_class, options,
                                                          settings, report):
    folder = tmp_path / "journal"
    r = run_corvid(run_linux, java_classes, tmp_path / "app", folder, main_class, options=options, **settings)
    assert r.code == 255, r.err
    assert r.err.endswith(report + "\n")
    # Armed by the class's static initialiser (looking up main initialises
    # the class) or by the loader: never by main, which did not run.
    who = "static" if main_class.endswith("NoMain") else "loader"
    assert journal(folder) == [who, "thread", "hook"]
    assert rows(folder) is None


def test_a_hook_that_calls_system_exit_blocks_as_with_java(java_classes, tmp_path):
    # Runtime.exit inside a shutdown hook waits for the hooks that are
    # running, its own among them: java never ends, and neither does the
    # launcher; the other hooks have run all the same.
    classes, _ = java_classes
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.ExitingHook",
                      JvmOptions=" ".join(JAVA_OPTIONS + [f"-Djournal={tmp_path / 'corvid'}"]))
    (tmp_path / "java").mkdir()
    (tmp_path / "corvid").mkdir()
    started = {
        "java": subprocess.Popen([str(JAVA_HOME / "bin" / "java"), *JAVA_OPTIONS, f"-Djournal={tmp_path / 'java'}",
                                  "-cp", str(classes), "corvid.e2e.ExitingHook"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL),
        "corvid": subprocess.Popen([str(exe)], cwd=tmp_path / "app", stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL),
    }
    try:
        deadline = time.monotonic() + 60
        while not all(journal(tmp_path / who) == ["hook"] for who in started):
            assert time.monotonic() < deadline, {who: journal(tmp_path / who) for who in started}
            assert all(p.poll() is None for p in started.values())
            time.sleep(0.1)
        time.sleep(1)
        assert {who: p.poll() for who, p in started.items()} == {"java": None, "corvid": None}
    finally:
        for p in started.values():
            p.kill()
            p.wait()
