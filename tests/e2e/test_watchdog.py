"""The watchdog on the real OpenJDK VM: an application whose watchdog
thread is suspended (deterministically, with Thread.suspend) is reported,
dumped and ended with 255; a busy application whose collector works hard
is left alone; and without the slot nothing of it exists."""
import re

import pytest
from console_support import install_app, java_classes  # noqa: F401

ALARM = "No progress for 2 seconds: the application ends after a thread dump."


@pytest.fixture
def victim(tmp_path, java_classes):
    def install(seconds, **extra):
        return install_app(tmp_path / "app", java_classes, "corvid.e2e.WatchdogVictim",
                           ServiceWatchdogSeconds=str(seconds), **extra)
    return install


def test_a_hung_application_is_reported_dumped_and_ended(victim, run_linux):
    r = run_linux(victim(2), "suspend")
    assert r.code == 255, r.err
    assert r.out == "suspended\n"
    assert r.err.splitlines()[0] == ALARM, r.err
    # The VM's own dump, as jcmd Thread.print gives it: the main thread
    # asleep in the application, the watchdog's thread among the others.
    assert "Full thread dump" in r.err
    assert re.search(r'^"main" .*\n\s+java\.lang\.Thread\.State: TIMED_WAITING', r.err, re.M), r.err
    assert '"Corvid watchdog"' in r.err


def test_the_dump_goes_where_the_application_error_stream_goes(victim, run_linux, tmp_path):
    exe = victim(2, StdErrMode="1", StdErrFile="err.log")
    r = run_linux(exe, "suspend", cwd=exe.parent)
    assert r.code == 255
    assert r.err == ALARM + "\n"
    log = (tmp_path / "app" / "err.log").read_text()
    assert "Full thread dump" in log and '"main"' in log


def test_a_busy_application_is_left_alone(victim, run_linux):
    # Six seconds of allocation in a small heap, with a watchdog of two:
    # the collector's pauses are short, and progress goes on between them.
    r = run_linux(victim(2, JvmOptions="-Xmx48m -XX:TieredStopAtLevel=1"), "churn", "6000")
    assert (r.code, r.out, r.err) == (0, "done true\n", "")


def test_without_the_slot_there_is_no_watchdog(victim, run_linux):
    r = run_linux(victim(0), "suspend")
    assert (r.code, r.out, r.err) == (0, "no watchdog\n", "")
