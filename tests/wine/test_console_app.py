"""Console runs of both Windows launchers over the test VM, from the main
call to the exit code: log files, system properties, arguments, the
single-instance mutex, and the ways an application ends."""
import re

import pytest
from wine_support import Started, console_launcher, in_order, read_record

ERROR_INVOKE = "Error invoking method: main(java/lang/String[])"


class App:
    """A launcher in tmp/app whose main class is a script in tmp/scripts."""

    def __init__(self, wine, build, tmp_path, script=None, settings=None, main_class="probe.App"):
        self.wine = wine
        self.folder = tmp_path / "app"
        self.folder.mkdir(parents=True)
        self.scripts = tmp_path / "scripts"
        self.scripts.mkdir()
        if script is not None:
            (self.scripts / f"{main_class}.testvm").write_text(script, encoding="utf-8")
        merged = {"MainClass": main_class, "JvmOptions": "-Dtestvm.scripts=" + wine.windows_path(self.scripts)}
        merged.update(settings or {})
        self.exe = console_launcher(wine, build, self.folder, merged)

    def run(self, *args, cwd=None, timeout=60):
        return self.wine.run(self.exe, *args, cwd=cwd or self.folder, timeout=timeout)

    def record(self):
        return read_record(self.folder / "testvm-options.txt")

    def log(self, name):
        return (self.folder / name).read_bytes().decode("utf-8")


PRINTS = "println out to out\nprintln err to err\nprintln out out again\n"

LOG_CASES = [
    # id, settings, expected files {name: text}, same stream for both
    ("two-files", {}, {"tssvr.log": "to out\r\nout again\r\n", "tssvr_err.log": "to err\r\n"}, False),
    ("one-file", {"StdErrFile": "tssvr.log"}, {"tssvr.log": "to out\r\nto err\r\nout again\r\n"}, True),
    # Two streams on one file, each from offset 0: the later writes overwrite.
    ("names-differ-in-case", {"StdErrFile": "TSSVR.LOG"}, {"tssvr.log": "to err\r\nout again\r\n"}, False),
    ("only-stderr", {"StdOutMode": "0"}, {"tssvr_err.log": "to err\r\n"}, None),
]


@pytest.mark.parametrize("settings,files,shared", [c[1:] for c in LOG_CASES], ids=[c[0] for c in LOG_CASES])
def test_log_files(wine, build, tmp_path, settings, files, shared):
    app = App(wine, build, tmp_path, PRINTS, settings)
    for name in ("tssvr.log", "tssvr_err.log"):
        (app.folder / name).write_text("stale text from an earlier run\n" * 10)
    r = app.run()
    assert r.code == 0, r.err
    for name, text in files.items():
        assert app.log(name) == text
    record = "\n".join(app.record())
    if shared is None:
        assert "setOut" not in record and "to out" in r.out
        assert (app.folder / "tssvr.log").read_text().startswith("stale")
        return
    ids = re.findall(r"^set(?:Out|Err) (#\d+) ", record, re.M)
    assert len(ids) == 2 and (ids[0] == ids[1]) == shared
    assert r.out == ""


def test_a_log_file_in_a_missing_folder_fails_the_run(wine, build, tmp_path):
    app = App(wine, build, tmp_path, PRINTS, {"StdOutFile": r"nowhere\out.log"})
    r = app.run()
    assert r.code == 255
    assert in_order(r.err, "java.io.FileNotFoundException: nowhere\\out.log (",
                    "Error instantiating object: java/io/FileOutputStream")
    assert "main probe/App" not in "\n".join(app.record())
    assert app.record()[-1] == "destroy"


PROPERTIES_SCRIPT = ("property user.dir\nproperty corvid.exe.path\nproperty corvid.csidl.appdata\n"
                     "property corvid.csidl.local.appdata\nproperty corvid.csidl.personal\ncwd\n")


@pytest.mark.parametrize("settings,where", [
    ({}, "start"),
    ({"UseStartDirectory": "0"}, "app"),
    ({"UseStartDirectory": "0", "WorkingDirectory": "work"}, "work"),
], ids=["start-directory", "launcher-folder", "working-directory"])
def test_launcher_properties_and_the_working_directory(wine, build, tmp_path, settings, where):
    settings = dict(settings, StdOutMode="0")
    app = App(wine, build, tmp_path, PROPERTIES_SCRIPT, settings)
    (app.folder / "work").mkdir()
    start = tmp_path / "start"
    start.mkdir()
    r = app.run(cwd=start)
    assert r.code == 0, r.err
    directory = wine.windows_path({"start": start, "app": app.folder, "work": app.folder / "work"}[where])
    lines = r.out.splitlines()
    assert lines[0] == f"user.dir={directory}"
    assert lines[1] == f"corvid.exe.path={wine.windows_path(app.exe)}"
    assert re.fullmatch(r"corvid\.csidl\.appdata=C:\\users\\[^\\]+\\AppData\\Roaming", lines[2])
    assert re.fullmatch(r"corvid\.csidl\.local\.appdata=C:\\users\\[^\\]+\\AppData\\Local", lines[3])
    assert re.fullmatch(r"corvid\.csidl\.personal=C:\\users\\[^\\]+\\Documents", lines[4])
    assert lines[5:] == [f"cwd={directory}"]


def test_arguments_leading_words_command_line_and_app_options(wine, build, tmp_path):
    app = App(wine, build, tmp_path, None, {"LeadingAppOptions": "lead1 lead2", "AppOptions": "from options"},
              main_class="corvid.test.Hello")
    # Non-ASCII arguments travel as text, not as ANSI bytes.
    r = app.run("J\u00fcrgen \u20ac", "b")
    assert r.code == 0, r.err
    assert app.log("tssvr.log") == "Hello\r\nlead1\r\nlead2\r\nJ\u00fcrgen \u20ac\r\nb\r\n"
    r = app.run()
    assert r.code == 0, r.err
    assert app.log("tssvr.log") == "Hello\r\nlead1\r\nlead2\r\nfrom\r\noptions\r\n"


ENDINGS = [
    # id, script, exit code, stdout log, stderr log pieces, console stderr pieces, record pieces
    ("main-returns", "hook saved\nprintln out done\n", 0, "done\r\n", [], [], ["hook saved", "destroy"]),
    ("system-exit", "hook saved\nprintln out before\nexit 3\nprintln out after\n", 3, "before\r\n", [], [],
     ["exit 3", "hook saved"]),
    ("system-exit-42", "exit 42\n", 42, "", [], [], ["exit 42"]),
    ("non-daemon-thread-keeps-the-process", "thread 1500 late line\nprintln out early\n", 0,
     "early\r\nlate line\r\n", [], [], ["thread end ", "destroy"]),
    # A failed main ends as a returned one: its thread finishes, its hook runs.
    ("main-throws",
     "hook saved\nthread 1500 late line\nprintln out before\nthrow java.lang.IllegalStateException boom\n", 255,
     "before\r\nlate line\r\n", ['Exception in thread "main" java.lang.IllegalStateException: boom',
                                   "\tat probe.App.main(probe.App.testvm:4)"], [ERROR_INVOKE],
     ["returns throwing java.lang.IllegalStateException", "thread end ", "hook saved", "destroy"]),
    # Looking up main loads the class, whose static initialiser registered the hook.
    ("no-main-method", "no-main\nhook saved\n", 255, "", ["java.lang.NoSuchMethodError: main"],
     ["Error locating method: main(java/lang/String[])"], ["hook saved", "destroy"]),
]


@pytest.mark.parametrize("script,code,out_log,err_log,console_err,record_pieces", [c[1:] for c in ENDINGS],
                         ids=[c[0] for c in ENDINGS])
def test_how_the_application_ends(wine, build, tmp_path, script, code, out_log, err_log, console_err,
                                  record_pieces):
    app = App(wine, build, tmp_path, script)
    r = app.run()
    assert r.code == code, r.out + r.err
    assert app.log("tssvr.log") == out_log
    assert in_order(app.log("tssvr_err.log"), *err_log)
    assert in_order(r.err, *console_err), r.err
    record = app.record()
    # A console run installs no hooks: System.exit ends the process in the VM.
    assert not any(line.startswith("option+extraInfo") for line in record)
    assert in_order("\n".join(record), *record_pieces), record
    assert ("destroy" in record) == (code in (0, 255))


def test_a_class_that_is_not_found(wine, build, tmp_path):
    app = App(wine, build, tmp_path, None, main_class="probe.Missing")
    r = app.run()
    assert r.code == 255
    assert "Error locating class: probe/Missing" in r.err
    assert in_order(app.log("tssvr_err.log"), 'Exception in thread "main" java.lang.NoClassDefFoundError: probe/Missing',
                    "Caused by: java.lang.ClassNotFoundException: probe.Missing")
    # The VM exists, so it is ended through DestroyJavaVM all the same.
    assert app.record()[-1] == "destroy"


def test_a_second_instance_is_refused_while_the_first_runs(wine, build, tmp_path):
    settings = {"AllowMultipleInstances": "0", "StdOutMode": "0"}
    first = App(wine, build, tmp_path / "one", None, settings, main_class="corvid.test.Idle")
    other = App(wine, build, tmp_path / "two", None, settings, main_class="corvid.test.Idle")
    running = Started(wine, first.exe, cwd=first.folder)
    try:
        assert running.wait_for("Idle started"), running.seen
        for app in (first, other):  # the mutex is named by the main class, not the file
            r = app.run()
            assert (r.code, r.out) == (0, "")
            assert "An instance of this program is already running." in r.err
        assert not (other.folder / "testvm-options.txt").exists()
        assert first.record().count("created") == 1
    finally:
        running.kill()
