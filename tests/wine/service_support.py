"""Helpers of the Wine service tests: launchers configured as services over
the test VM, the service control manager through sc and service_probe, and
the event-log entries that Wine prints on its eventlog debug channel."""
import re
import shutil
import time

import corvid_harness

STATUS_RE = re.compile(r"type (\d+) state (\d+) controls (\d+) win32 (\d+) specific (\d+) checkpoint (\d+) hint (\d+)")
EVENT_RE = re.compile(r"ReportEvent[AW] \(\w+,0x(\w+),0x\w+,0x(\w+),")
TEXT_RE = re.compile(r'(trace|err):eventlog:ReportEventW L"(.*)"$')


class Status:
    def __init__(self, match):
        (self.type, self.state, self.controls, self.win32, self.specific, self.checkpoint,
         self.hint) = (int(v) for v in match.groups())


class Event:
    def __init__(self, type_, event_id, text):
        self.type = type_
        self.id = event_id
        self.text = text

    def __repr__(self):
        return f"Event({self.type}, {self.id:#x}, {self.text!r})"


def registry_values(wine, key):
    """The values of a registry key as name -> (type, data)."""
    r = wine.cmd("reg", "query", key, check=False)
    assert r.code == 0, f"{key}: {r.err}"
    found = {}
    for line in r.out.splitlines():
        parts = line.strip().split("    ")
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            found[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return found


def parse_events(log):
    """The events of Wine's log: type and id from the ReportEventW line, the
    text (escaped by Wine, line breaks as \\n) from the ReportEventW line
    that follows it."""
    events = []
    pending = None
    for line in log.splitlines():
        m = EVENT_RE.search(line)
        if m:
            pending = (int(m.group(1), 16), int(m.group(2), 16))
            continue
        m = TEXT_RE.search(line)
        if m and pending is not None:
            events.append(Event(pending[0], pending[1], m.group(2)))
            pending = None
    return events


class Services:
    """Services made by one test; every one is stopped and deleted at the end."""

    def __init__(self, wine, build, tmp_path):
        self.wine = wine
        self.build = build
        self.tmp_path = tmp_path
        self.names = []
        self.probe = corvid_harness.WIN_BUILDS[build] / "tests" / "service_probe" / "service_probe.exe"

    def launcher(self, tag, settings=None, folder=None, scripts=None):
        """A launcher beside a copy of the test VM, configured as service
        CorvidTAGBUILD; its folder is current in the service, and the test VM
        records into record.txt there."""
        name = f"Corvid{tag}{self.build}"
        app = self.tmp_path / (folder or name)
        app.mkdir(parents=True, exist_ok=True)
        shutil.copy2(corvid_harness.WIN_BUILDS[self.build] / "tests" / "testvm" / "testvm.dll", app / "testvm.dll")
        for script, text in (scripts or {}).items():
            (app / f"{script}.testvm").write_text(text, encoding="utf-8")
        win = self.wine.windows_path(app)
        values = {
            "ServiceName": name,
            "JvmPath": "testvm.dll",
            "ClassPath": "",
            "JvmOptions": f"-Dtestvm.record={win}\\record.txt -Dtestvm.scripts={win}",
            "UseStartDirectory": "0",
            "MainClass": "corvid.test.Idle",
        }
        values.update(settings or {})
        exe = corvid_harness.install_launcher(self.build, app, settings=values)
        self.names.append(name)
        return name, exe

    def install(self, exe):
        r = self.wine.run(exe, "-install", timeout=60)
        assert r.code == 0, f"-install exit code {r.code}: {r.out!r} {r.err!r}"
        return r

    def sc(self, *args, check=False):
        return self.wine.cmd("sc", *args, timeout=60, check=check)

    def status(self, name):
        r = self.wine.run(self.probe, "query", name, timeout=60)
        m = STATUS_RE.search(r.out)
        return Status(m) if m else None

    def control(self, name, code):
        r = self.wine.run(self.probe, "control", name, str(code), timeout=60)
        m = STATUS_RE.search(r.out)
        return Status(m) if m else r.out

    def wait_for(self, name, state, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            status = self.status(name)
            if status is not None and status.state == state:
                return status
            if time.monotonic() > deadline:
                raise AssertionError(f"{name} did not reach state {state}; last {vars(status) if status else None}")
            time.sleep(0.5)

    def events_since(self, offset):
        """Events written since offset, a length of the event log; a test's
        own services are the only ones running."""
        return parse_events(self.wine.events()[offset:])

    def log_offset(self):
        return len(self.wine.events())

    def cleanup(self):
        for name in self.names:
            status = self.status(name)
            # A process that ended without a final status (the main call
            # failed) leaves Wine's manager with a service that takes no stop.
            if status is not None and status.state != 1 and self.sc("stop", name).code == 0:
                deadline = time.monotonic() + 45
                while time.monotonic() < deadline:
                    status = self.status(name)
                    if status is None or status.state == 1:
                        break
                    time.sleep(0.5)
            self.sc("delete", name)
            self.wine.cmd("reg", "delete",
                          f"HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\{name}", "/f",
                          check=False)
