"""The capture pipe of a service run against a local process that squats on
the pipe names it could guess (the process ids to come): the squatter gets
nothing, and the failure report still carries the captured output."""
import re
import subprocess
import time

import pytest

import corvid_harness

ERROR = 1
READY_RE = re.compile(r"ready (\d+) (\d+)")
# Wine's process ids are multiples of 4 and freed ones are handed out again,
# so the squatter holds every id from 4 up, far past what a test prefix uses.
FIRST_SQUATTED_ID = 4
SQUATTED_IDS = 4096


class Squatter:
    """pipe_squatter in the background, recording what reaches its pipes."""

    def __init__(self, wine, build, record):
        exe = corvid_harness.WIN_BUILDS[build] / "tests" / "pipe_squatter" / "pipe_squatter.exe"
        self.record = record
        self.process = subprocess.Popen(["wine", str(exe), wine.windows_path(record), str(SQUATTED_IDS), "90",
                                         str(FIRST_SQUATTED_ID)],
                                        env=wine.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        m = READY_RE.search(line)
        assert m, f"squatter did not start: {line!r}"
        self.first, self.last = int(m.group(1)), int(m.group(2))

    def stop(self):
        """Ends the squatter and returns the lines it recorded."""
        self.record.with_name(self.record.name + ".stop").write_text("")
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=30)
        return self.record.read_bytes().decode("latin-1").splitlines() if self.record.exists() else []


def service_pid(services, name):
    r = services.wine.run(services.probe, "pid", name, timeout=60)
    m = re.search(r"pid (\d+)", r.out)
    return int(m.group(1)) if m else 0


def test_squatter_on_the_guessable_names_gets_nothing(services, wine, build, tmp_path):
    # The service fails only once the test knows its process id.
    known = tmp_path / "pid-known"
    script = ("println err step one\n"
              f"wait-for-file {wine.windows_path(known)}\n"
              "throw java.lang.IllegalStateException bad state\n")
    name, exe = services.launcher("Squat", settings={"MainClass": "app.Squat", "StdOutMode": "2",
                                                     "StdErrMode": "2"},
                                  scripts={"app.Squat": script})
    services.install(exe)
    squatter = Squatter(wine, build, tmp_path / "squatted.txt")
    try:
        offset = services.log_offset()
        r = services.sc("start", name)
        assert r.code == 0, r.out + r.err
        pid = 0
        deadline = time.monotonic() + 30
        while pid == 0 and time.monotonic() < deadline:
            pid = service_pid(services, name)
            time.sleep(0.2)
        known.touch()
        deadline = time.monotonic() + 30
        while len(services.events_since(offset)) < 2:
            assert time.monotonic() < deadline, services.events_since(offset)
            time.sleep(0.5)
    finally:
        known.touch()
        squatted = squatter.stop()
    # The squatter held the name of the service's own process id ...
    assert squatter.first <= pid <= squatter.last and (pid - squatter.first) % 4 == 0, (pid, squatter.first)
    assert not [line for line in squatted if line.startswith("failed")]
    # ... and nothing reached it: no connection, no byte.
    assert squatted == []
    events = services.events_since(offset)
    assert events[1].type == ERROR
    assert events[1].text == ("Error invoking method: main(java/lang/String[])\\n\\nDetails:\\n"
                              "step one\\r\\n"
                              "Exception in thread \\\"main\\\" java.lang.IllegalStateException: bad state\\r\\n"
                              "\\tat app.Squat.main(app.Squat.testvm:3)\\r\\n")
