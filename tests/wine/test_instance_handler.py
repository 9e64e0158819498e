"""A later start of a single-instance application hands its arguments and
its start folder to the running one through the named pipe, on both
Windows launchers over the test VM: every character arrives, in order, on
the launcher's own daemon thread, and the later start ends at once with
nothing printed."""
from test_console_app import App
from wine_support import Started

FIRST = "handler open\nprintln out ready\nwait-for-handler 3\nprintln out done\n"


def test_later_starts_hand_over_their_arguments(wine, build, tmp_path):
    app = App(wine, build, tmp_path, FIRST, {"AllowMultipleInstances": "0", "StdOutMode": "0",
                                             "InstanceHandler": "probe.App.open"})
    folders = [tmp_path / "plain", tmp_path / "Zoë 应用"]
    for folder in folders:
        folder.mkdir()
    requests = [(folders[0], []), (folders[1], ["Zoë", "应用", "😀", " two  spaces "]), (folders[0], ["a\"b", ""])]
    running = Started(wine, app.exe, cwd=app.folder)
    try:
        assert running.wait_for("ready"), running.seen
        for folder, args in requests:
            r = app.run(*args, cwd=folder)
            assert (r.code, r.out, r.err) == (0, "", ""), r.err
        assert running.wait_for("done"), running.seen
        running.process.communicate(timeout=60)
    finally:
        if running.process.poll() is None:
            running.kill()
    assert running.process.returncode == 0
    record = app.record()
    expected = []
    for folder, args in requests:
        expected.append(f"handler open on Corvid instance handler with {len(args)} arguments, "
                        f"folder {wine.windows_path(folder)}")
        expected += [f"handler argument {a}" for a in args]
    assert [line for line in record if line.startswith("handler ")] == expected
    assert "attach Corvid instance handler as a daemon (version 0x00010002)" in record
    assert record.count("created") == 1
