"""Rotating log files with both Windows launchers over the test VM: every
line is in the files once and in order, however the run ends, and a file
held by a reader keeps its name until the reader lets go."""
import re
import time

import pytest
from wine_support import Started, console_launcher

RUNNING, STOPPED = 4, 1

LINE = re.compile(r"L(\d+) (\d+) ([a-z]+)\Z")
LETTERS = "abcdefghijklmnopqrstuvwxyz" * 20


def make_app(wine, build, tmp_path, script, **settings):
    folder = tmp_path / "app"
    folder.mkdir()
    scripts = tmp_path / "scripts"
    scripts.mkdir()
    (scripts / "probe.Lines.testvm").write_text(script, encoding="utf-8")
    merged = {"MainClass": "probe.Lines", "JvmOptions": "-Dtestvm.scripts=" + wine.windows_path(scripts),
              "StdOutMode": "1", "StdErrMode": "1", "StdOutFile": "app.log", "StdErrFile": "app.log"}
    merged.update(settings)
    return folder, console_launcher(wine, build, folder, merged)


def rotated_texts(folder, keep):
    """The files from the oldest to the current one, as text."""
    names = [f"app.log.{i}" for i in range(keep, 0, -1) if (folder / f"app.log.{i}").exists()] + ["app.log"]
    return [(folder / name).read_bytes().decode("utf-8") for name in names]


def blocks(text):
    """The numbered lines (CRLF) as blocks, one per lines command, each
    line checked on its own; and the other lines."""
    found, others = [], []
    for line in text.split("\r\n")[:-1]:
        m = LINE.match(line)
        if not m:
            others.append(line)
            continue
        number, length = int(m[1]), int(m[2])
        assert m[3] == LETTERS[number % 26:number % 26 + length], line[:60]
        if number == 0:
            found.append([])
        found[-1].append(number)
    return found, others


@pytest.mark.parametrize("end, code", [("", 0), ("exit 3", 3), ("throw", 255)])
def test_every_line_once_in_order_across_rotations(wine, build, tmp_path, end, code):
    script = f"lines out 3000 5\nlines err 500 6\nlines out 3000 7\nprintln out done\n{end}\n"
    folder, exe = make_app(wine, build, tmp_path, script, LogRotateBytes="60000", LogKeepFiles="40")
    r = wine.run(exe, cwd=folder)
    assert r.code == code, r.err
    texts = rotated_texts(folder, 40)
    assert len(texts) > 10
    for text in texts:
        assert text.endswith("\r\n") and len(text.encode()) <= 60000
    found, others = blocks("".join(texts))
    assert found == [list(range(3000)), list(range(500)), list(range(3000))]
    assert others[0] == "done"
    if end == "throw":
        assert others[1].startswith("Exception in thread \"main\" java.lang.RuntimeException")


ROTATION_REFUSED = "Internal error RC000017 rotating the log file "


def test_a_held_file_keeps_its_name_until_the_reader_lets_go(wine, build, tmp_path):
    folder = tmp_path / "app"
    log = wine.windows_path(folder / "app.log")
    # The launcher writes the log on a thread of its own, behind the
    # application: the reader lets go only once the launcher has met the
    # held name (its report), however far behind a busy machine keeps it.
    let_go = tmp_path / "let-go"
    script = (f"lines out 600 1\nhold {log}\nlines out 600 2\nwait-for-file {wine.windows_path(let_go)}\n"
              "release\nsleep 1100\nlines out 600 3\n")
    folder, exe = make_app(wine, build, tmp_path, script, LogRotateBytes="40000", LogKeepFiles="40")
    run = Started(wine, exe, cwd=folder, watch="stderr")
    try:
        refused = run.wait_for(ROTATION_REFUSED, timeout=120)
    finally:
        let_go.touch()
    code, err = run.finish()
    assert refused and code == 0, err
    # Reported once, though every line after the hold found the limit passed.
    assert err.count(ROTATION_REFUSED) == 1, err
    texts = rotated_texts(folder, 40)
    found, others = blocks("".join(texts))
    assert found == [list(range(600))] * 3 and others == []
    # While held the file grew past the limit; once let go it rotated again.
    sizes = [len(t.encode()) for t in texts]
    assert max(sizes) > 40000 + 30000, sizes
    assert sizes[-1] <= 40000 and len(texts) >= 4


@pytest.mark.parametrize("system_exit", ["0", "1"])
def test_a_stopped_service_loses_no_line(services, system_exit):
    script = ("lines out 2000 9\nlines err 300 4\nmark printed\nwait-for-stop\nprintln out stopped\n"
              "on-stop\nprintln out stop call\n")
    name, exe = services.launcher(f"Log{system_exit}", settings={
        "MainClass": "app.Lines", "StdOutFile": "app.log", "StdErrFile": "app.log", "StdErrMode": "1",
        "LogRotateBytes": "40000", "LogKeepFiles": "40", "StopWithSystemExit": system_exit},
        scripts={"app.Lines": script})
    services.install(exe)
    assert services.sc("start", name).code == 0
    services.wait_for(name, RUNNING)
    deadline = time.monotonic() + 30
    # The stop comes once the application has handed over every line,
    # which may still be on their way to the file.
    while "mark printed" not in (exe.parent / "record.txt").read_text():
        assert time.monotonic() < deadline
        time.sleep(0.3)
    services.sc("stop", name)
    services.wait_for(name, STOPPED)
    found, others = blocks("".join(rotated_texts(exe.parent, 40)))
    assert found == [list(range(2000)), list(range(300))]
    assert others == ([] if system_exit == "1" else ["stop call", "stopped"])
    assert (exe.parent / "app.log.1").exists()
