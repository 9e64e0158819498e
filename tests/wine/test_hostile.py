"""Hostile configuration and input for the Windows launchers under Wine, over
the test VM: every row ends in a clear report or a correct run, never a
crash, a hang or a write outside the places the configuration names."""
import os
import random

import corvid_harness
import pytest
import slots_def
from wine_support import console_launcher

LONGEST = 65535  # UTF-16 units, the most a string resource holds
HELLO = "corvid.test.Hello"
CRASH_MARKS = ("Unhandled page fault", "Unhandled exception", "wine: Call from", "Unhandled stack overflow")


def base(tmp_path):
    return {"MainClass": HELLO, "StdOutMode": "0", "StdErrMode": "0", "JvmSearchOrder": "0",
            "AllowMultipleInstances": "1", "ExtractDirMode": "1"}


def snapshot(root):
    state = {}
    for dirpath, _, filenames in os.walk(root):
        for name in filenames:
            p = os.path.join(dirpath, name)
            st = os.lstat(p)
            state[os.path.relpath(p, root)] = (st.st_size, st.st_mtime_ns)
    return state


def run_row(wine, build, tmp_path, settings, expect, args=(), allowed=(), cwd=None, prepare=None, log=None):
    """log: the file the application's standard output goes to, if any."""
    app = tmp_path / "app"
    exe = console_launcher(wine, build, app, {**base(tmp_path), **settings})
    if prepare:
        prepare(app)
    before = snapshot(tmp_path)
    r = wine.run(exe, *args, cwd=cwd or app, timeout=120)
    after = snapshot(tmp_path)
    # The test VM keeps its record of the options beside the current folder.
    allowed = (*allowed, "app/testvm-", os.path.relpath(cwd or app, tmp_path) + "/testvm-")
    stray = [p for p, v in after.items() if before.get(p) != v and not any(p.startswith(a) for a in allowed)]
    assert not stray, f"written outside the configured places: {stray[:10]}"
    logged = log.read_text(encoding="latin-1") if log is not None and log.is_file() else ""
    output = r.out + r.err + logged
    assert not any(mark in r.err for mark in CRASH_MARKS), f"the launcher crashed:\n{r.err[-2000:]}"
    corvid_harness.judge_outcome(r.code, output, r.code == 0 and "Hello" in r.out + logged, expect)
    return r


# Text slots whose longest value changes what a launch does; the others are
# loaded and never used by a console run that works.
LONG_EXPECT = {"JvmOptions": "report", "JvmPath": "report", "ClassPath": "run", "AppOptions": "run",
               "LeadingAppOptions": "run", "IniFile": "run", "StdOutFile": "report", "StdErrFile": "report"}
LONG_USES = {"StdOutFile": {"StdOutMode": "1"}, "StdErrFile": {"StdErrMode": "1"}}
# corvid-pack refuses a service name the service manager can't install.
LONGEST_OF = {"ServiceName": 181}


def test_text_slots_at_their_longest(wine, build, tmp_path):
    fields = [f for _, f, kind, _ in slots_def.shipped_slots() if kind in ("Text", "Message")]
    for field in fields:
        settings = {field: "A" * LONGEST_OF.get(field, LONGEST), **LONG_USES.get(field, {})}
        run_row(wine, build, tmp_path / field, settings, LONG_EXPECT.get(field, "either"))


@pytest.mark.parametrize("settings, expect", [
    ({"JvmSearchOrder": "0" * 10000, "JvmPath": r"C:\missing\jvm.dll"}, "report"),
    ({"JvmSearchOrder": "x" * 9999 + "0"}, "run"),
    ({"ClassPath": ";" * 50000}, "run"),
    ({"JvmOptions": '"-Xmx64m'}, "either"),
    ({"JvmOptions": '-Dx="a b'}, "either"),
    ({"AppOptions": '"a b'}, "run"),
    ({"AppOptions": 'a "b c'}, "run"),
    ({"StdOutMode": "1", "StdOutFile": "."}, "report"),
    ({"StdErrMode": "1", "StdErrFile": "logs"}, "report"),
], ids=["ten-thousand-digits-nothing-found", "ten-thousand-characters-then-a-digit", "fifty-thousand-separators",
        "unbalanced-quote-in-options", "unbalanced-quote-in-a-value", "unbalanced-quote-in-arguments",
        "quote-inside-arguments", "log-file-is-the-folder", "log-file-is-a-folder"])
def test_hostile_settings(wine, build, tmp_path, settings, expect):
    run_row(wine, build, tmp_path, settings, expect, prepare=lambda app: (app / "logs").mkdir(exist_ok=True))


def test_ten_megabyte_ini_file_of_random_bytes(wine, build, tmp_path):
    def prepare(app):
        (app / "app.ini").write_bytes(random.Random(8).randbytes(10 * 1024 * 1024))
    run_row(wine, build, tmp_path, {"IniFile": "app.ini"}, "run", prepare=prepare)


def test_non_ascii_start_directory_and_log_files(wine, build, tmp_path):
    start = tmp_path / "dépôt"
    start.mkdir()
    settings = {"StdOutMode": "1", "StdOutFile": "sortie-é.log"}
    run_row(wine, build, tmp_path, settings, "run", cwd=start, allowed=["dépôt/sortie-é.log"],
            log=start / "sortie-é.log")
