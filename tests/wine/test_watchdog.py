"""The watchdog on both Windows launchers over the test VM: the probe is a
daemon thread of the launcher's own in the VM; once the application has
suspended it, the run is reported and ends with 255 after the watchdog's
seconds, and a busy application that lets it through is left alone."""
from test_console_app import App

ALARM = "No progress for 2 seconds: the application ends after a thread dump."


def test_a_run_whose_probe_stops_is_reported_and_ended(wine, build, tmp_path):
    app = App(wine, build, tmp_path, "println out started\nsuspend-watchdog\nsleep 600000\nprintln out never\n",
              {"ServiceWatchdogSeconds": "2", "StdOutMode": "0", "StdErrMode": "0"})
    r = app.run(timeout=120)
    assert r.code == 255, r.err
    assert r.out.replace("\r\n", "\n") == "started\nwatchdog suspended\n"
    assert r.err.splitlines()[0] == ALARM
    record = app.record()
    assert "attach Corvid watchdog as a daemon (version 0x00010002)" in record
    assert "watchdog suspended" in record
    # The test VM has no diagnostic command bean: the dump's attempt says so
    # on the application's standard error, and the run still ends.
    assert 'Exception in thread "Corvid thread dump" java.lang.NoClassDefFoundError' in r.err


def test_a_run_whose_probe_gets_through_ends_normally(wine, build, tmp_path):
    app = App(wine, build, tmp_path, "sleep 3500\nprintln out done\n",
              {"ServiceWatchdogSeconds": "2", "StdOutMode": "0", "StdErrMode": "0"})
    r = app.run(timeout=120)
    assert (r.code, r.out.replace("\r\n", "\n"), r.err) == (0, "done\n", "")


def test_a_hung_service_is_reported_and_its_process_ends_as_failed(wine, services, build):
    name, exe = services.launcher("Hang", settings={"MainClass": "app.Hang", "ServiceWatchdogSeconds": "2",
                                                    "ServiceFailureActions": "restart/200;none/0"},
                                  scripts={"app.Hang": "suspend-watchdog\nsleep 600000\n"})
    offset = services.log_offset()
    services.install(exe)
    assert services.sc("start", name).code == 0
    stopped = services.wait_for(name, 1, timeout=60)
    # Stopped with the service's failure code, which failure actions on
    # non-crash failures answer with a restart (Wine 8 runs none).
    assert (stopped.win32, stopped.specific) == (1066, 1013)
    events = services.events_since(offset)
    errors = [e.text for e in events if e.type == 1]
    assert any(ALARM in text for text in errors), events
    # The recovery actions went to the manager at -install; Wine 8's logs
    # them (and keeps none), a Windows manager runs them on this failure.
    log = wine.events()[offset:]
    assert "SERVICE_CONFIG_FAILURE_ACTIONS" in log or "FailureActions" in log, log[-2000:]
    assert "watchdog suspended" in (exe.parent / "record.txt").read_text(encoding="utf-8")
