"""The Linux launcher as a systemd service: the unit file -install writes
(checked by systemd-analyze), -uninstall, and the service switch under a
notify socket of the test: readiness and states in order, SIGTERM through
both stop forms with the application's shutdown hooks, exit statuses, and
the reports in syslog."""
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import zipfile

import corvid_harness
import pytest
from console_support import JAVA_HOME, install_app, java_classes  # noqa: F401

SWITCH = "-startlauncherinservicemode"


def service_settings(journal, **overrides):
    settings = {
        "ServiceName": "Corvid Test",
        "ServiceAppOptions": "serve",
        "ServiceStopOptions": "stop",
        "JvmOptions": f"-Xshare:auto -XX:TieredStopAtLevel=1 -Djournal={journal}",
    }
    settings.update(overrides)
    return settings


def make_service(java_classes, tmp_path, **overrides):
    journal = tmp_path / "journal"
    journal.mkdir(exist_ok=True)
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Daemon", **service_settings(journal, **overrides))
    return exe, journal


def journal_lines(journal):
    path = journal / "journal.txt"
    return path.read_text().splitlines() if path.exists() else []


class NotifySocket:
    """A datagram socket standing in for systemd's: a short path of its own,
    or a name in the abstract namespace."""

    def __init__(self, abstract):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        if abstract:
            name = f"corvid-test-{os.getpid()}-{id(self)}"
            self.sock.bind("\0" + name)
            self.address = "@" + name
            self.folder = None
        else:
            self.folder = tempfile.mkdtemp(prefix="cn", dir="/tmp")  # sun_path holds 108 bytes
            self.address = os.path.join(self.folder, "notify")
            self.sock.bind(self.address)
        self.messages = []

    def wait_for(self, text, timeout=60):
        self.sock.settimeout(timeout)
        while not any(text in m for m in self.messages):
            self.messages.append(self.sock.recv(4096).decode())

    def drain(self):
        self.sock.settimeout(0.2)
        try:
            while True:
                self.messages.append(self.sock.recv(4096).decode())
        except socket.timeout:
            pass

    def close(self):
        self.sock.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)


@pytest.fixture(params=["path", "abstract"])
def notify(request):
    s = NotifySocket(request.param == "abstract")
    yield s
    s.close()


def start_service(exe, notify, prefix=(), env=None):
    full_env = dict(os.environ, LANG="C.UTF-8", NOTIFY_SOCKET=notify.address)
    full_env.update(env or {})
    return subprocess.Popen([*prefix, str(exe), SWITCH], env=full_env, cwd=exe.parent,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def wait_for_line(stream, text, timeout=60):
    deadline = time.time() + timeout
    seen = []
    while time.time() < deadline:
        line = stream.readline()
        if not line:
            break
        seen.append(line)
        if text in line:
            return
    raise AssertionError(f"no {text!r} in {seen}")


def index_of(messages, text):
    return next(i for i, m in enumerate(messages) if text in m.split("\n"))


def threads_taking(pid, signal_number):
    """Names of the process's threads that don't block the signal."""
    names = []
    for status in pathlib.Path(f"/proc/{pid}/task").glob("*/status"):
        fields = dict(line.split(":\t", 1) for line in status.read_text().splitlines() if ":\t" in line)
        if not int(fields["SigBlk"], 16) & (1 << (signal_number - 1)):
            names.append(fields["Name"].strip())
    return names


@pytest.mark.parametrize("system_exit", ["0", "1"])
def test_sigterm_runs_the_stop_form_and_the_shutdown_hooks(java_classes, tmp_path, notify, system_exit):
    exe, journal = make_service(java_classes, tmp_path, StopWithSystemExit=system_exit)
    p = start_service(exe, notify)
    wait_for_line(p.stdout, "serving")
    notify.wait_for("READY=1")
    # No thread, the VM's included, may take a stop signal, or the VM's own
    # handler would race the stop path; nor SIGQUIT, which -Xrs leaves to
    # its default (a core dump) and which must change nothing.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGQUIT):
        assert threads_taking(p.pid, number) == [], number
    p.send_signal(signal.SIGQUIT)
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=60)
    notify.drain()
    assert p.returncode == 0, err
    m = notify.messages
    assert index_of(m, "STATUS=Starting the Java VM") < index_of(m, "READY=1") < index_of(m, "STOPPING=1")
    assert m[-1] == "STATUS=Stopped"
    steps = journal_lines(journal)
    if system_exit == "1":
        assert steps == ["main serve", "hook"]
    else:
        assert steps == ["main serve", "stop call", "returned", "hook"]


def test_sigint_stops_as_sigterm_does(java_classes, tmp_path):
    notify = NotifySocket(abstract=True)
    try:
        exe, journal = make_service(java_classes, tmp_path)
        p = start_service(exe, notify)
        wait_for_line(p.stdout, "serving")
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=60)
    finally:
        notify.close()
    assert p.returncode == 0
    assert journal_lines(journal) == ["main serve", "stop call", "returned", "hook"]


def test_captured_streams_of_a_service_reach_its_stderr(java_classes, tmp_path, notify):
    exe, journal = make_service(java_classes, tmp_path, StdOutMode="2")
    p = start_service(exe, notify)
    # Mode 2 sends standard output through the capture FIFO; under the
    # service what is captured is echoed on standard error.
    wait_for_line(p.stderr, "serving")
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=60)
    assert p.returncode == 0
    assert "serving" not in out
    assert journal_lines(journal)[-1] == "hook"


def test_a_stop_while_the_vm_is_created_ends_the_run_as_a_clean_stop(java_classes, tmp_path, notify):
    app = tmp_path / "app"
    app.mkdir()
    classes, _ = java_classes
    with zipfile.ZipFile(app / "slow.jar", "w") as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nPremain-Class: corvid.agent.SlowAgent\n")
        z.write(classes / "corvid" / "agent" / "SlowAgent.class", "corvid/agent/SlowAgent.class")
    release = tmp_path / "release"
    exe, journal = make_service(java_classes, tmp_path,
                                JvmOptions=f"-Xshare:auto -javaagent:slow.jar={release}")
    p = start_service(exe, notify)
    deadline = time.time() + 60
    while not pathlib.Path(f"{release}.held").exists():
        assert time.time() < deadline and p.poll() is None, p.communicate()
        time.sleep(0.02)
    started = time.time()
    p.send_signal(signal.SIGTERM)
    p.communicate(timeout=60)
    notify.drain()
    # The run ends at once, without waiting for a VM it can't stop; the
    # operator asked for that end, so it is no failure (Restart=on-failure
    # would otherwise start the service again).
    assert time.time() - started < 10
    assert p.returncode == 0
    assert not any("READY=1" in m for m in notify.messages)
    assert notify.messages[-1] == "STATUS=Stopped"
    assert journal_lines(journal) == []


@pytest.mark.parametrize("overrides, code", [
    ({"JvmPath": "/nonexistent/libjvm.so", "JvmSearchOrder": "0"}, 1),  # the VM can't be created
    ({"MainClass": "corvid.e2e.Missing"}, 255),  # the main call fails: the process ends with -1
])
def test_a_failed_run_ends_with_a_failure_status(java_classes, tmp_path, notify, overrides, code):
    exe, _ = make_service(java_classes, tmp_path, **overrides)
    p = start_service(exe, notify)
    p.communicate(timeout=60)
    notify.drain()
    assert p.returncode == code
    if code == 1:
        assert notify.messages[-1] == "STATUS=Failed"


# Reports under the service go to syslog. The test gives the launcher a
# /dev/log of its own in a private mount namespace, so nothing of the
# machine's is touched.
NAMESPACE_SCRIPT = """set -e
T=$1; shift
mkdir -p "$T/dev"
mount --rbind /dev "$T/dev"
mount -t tmpfs tmpfs /dev
for n in null zero random urandom full tty; do
  if [ -e "$T/dev/$n" ]; then touch "/dev/$n"; mount --bind "$T/dev/$n" "/dev/$n"; fi
done
mkdir /dev/shm /dev/pts
mount --rbind "$T/dev/shm" /dev/shm
mount --rbind "$T/dev/pts" /dev/pts
touch /dev/log
mount --bind "$T/log" /dev/log
exec "$@"
"""


@pytest.fixture
def syslog(tmp_path):
    folder = pathlib.Path(tempfile.mkdtemp(prefix="cs", dir="/tmp"))
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    sock.bind(str(folder / "log"))
    (folder / "ns.sh").write_text(NAMESPACE_SCRIPT)
    unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 else ["unshare", "-rm"]
    probe = subprocess.run([*unshare, "sh", str(folder / "ns.sh"), str(folder), "true"], capture_output=True)
    if probe.returncode != 0:
        sock.close()
        shutil.rmtree(folder, ignore_errors=True)
        pytest.skip(f"no private mount namespace here: {probe.stderr.decode(errors='replace')}")

    class Syslog:
        prefix = [*unshare, "sh", str(folder / "ns.sh"), str(folder)]

        def lines(self):
            sock.settimeout(0.5)
            got = []
            try:
                while True:
                    got.append(sock.recv(8192).decode("utf-8", "replace"))
            except socket.timeout:
                return got

    yield Syslog()
    sock.close()
    shutil.rmtree(folder, ignore_errors=True)


def report(line):
    """(priority, text) of one syslog datagram: "<PRI>date tag[pid]: text"."""
    priority = int(line[1:line.index(">")])
    return priority, line.split("]: ", 1)[1]


def test_the_service_reports_to_syslog_with_its_name(java_classes, tmp_path, syslog):
    notify = NotifySocket(abstract=True)
    try:
        exe, _ = make_service(java_classes, tmp_path)
        p = start_service(exe, notify, prefix=syslog.prefix)
        wait_for_line(p.stdout, "serving")
        p.send_signal(signal.SIGTERM)
        p.communicate(timeout=60)
    finally:
        notify.close()
    assert p.returncode == 0
    lines = syslog.lines()
    assert all("Corvid Test[" in line for line in lines), lines
    # daemon facility (3): information 6, error 3
    assert [report(line) for line in lines] == [(30, "The Corvid Test service has started."),
                                                (30, "The Corvid Test service has stopped.")]


def test_a_failed_start_is_an_error_report_in_syslog(java_classes, tmp_path, syslog):
    notify = NotifySocket(abstract=True)
    try:
        exe, _ = make_service(java_classes, tmp_path, JvmPath="/nonexistent/libjvm.so", JvmSearchOrder="0")
        p = start_service(exe, notify, prefix=syslog.prefix)
        p.communicate(timeout=60)
    finally:
        notify.close()
    assert p.returncode == 1
    reports = [report(line) for line in syslog.lines()]
    assert reports[0] == (30, "The Corvid Test service has started.")
    assert reports[-1] == (27, "The Corvid Test service failed to start.")
    # the search's own error comes first
    assert (27, "Unable to locate suitable Java Runtime Environment on this machine.\n"
                "Set CORVID_DEBUG=1 to see where Java was looked for.") in reports[1:-1]


def late_server(java_classes, tmp_path, **overrides):
    return make_service(java_classes, tmp_path, MainClass="corvid.e2e.LateServer", **overrides)


def test_sighup_ends_the_service_as_it_ends_java(java_classes, tmp_path, notify):
    """java runs the shutdown hooks on SIGHUP and exits with 129; log
    rotation scripts send it. The service does the same."""
    classes, _ = java_classes
    ends = {}
    for who in ("java", "launcher"):
        journal = tmp_path / who
        journal.mkdir()
        if who == "java":
            p = subprocess.Popen([str(JAVA_HOME / "bin" / "java"), f"-Djournal={journal}", "-cp", str(classes),
                                  "corvid.e2e.Daemon", "serve"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
        else:
            exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Daemon",
                              **service_settings(journal))
            p = start_service(exe, notify)
        wait_for_line(p.stdout, "serving")
        p.send_signal(signal.SIGHUP)
        p.communicate(timeout=60)
        ends[who] = (p.returncode, journal_lines(journal))
    assert ends["java"] == (129, ["main serve", "hook"])
    assert ends["launcher"] == ends["java"]
    notify.drain()
    assert "STOPPING=1" in notify.messages[-2] and notify.messages[-1] == "STATUS=Failed"


def test_a_stop_right_after_ready_ends_the_run_cleanly(java_classes, tmp_path, notify):
    """The stop call comes before main has set up what it stops, and throws:
    the run still ends at once, cleanly, with the shutdown hooks run."""
    exe, journal = late_server(java_classes, tmp_path)
    p = start_service(exe, notify)
    notify.wait_for("READY=1")
    deadline = time.time() + 60
    while "main serve" not in journal_lines(journal):
        assert time.time() < deadline and p.poll() is None, p.communicate()
        time.sleep(0.02)
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=25)  # well within the stop time-out of 30 s
    notify.drain()
    assert p.returncode == 0, err
    assert notify.messages[-1] == "STATUS=Stopped", (notify.messages, err)
    assert journal_lines(journal) == ["main serve", "hook"]


def test_two_stop_signals_make_one_stop_call(java_classes, tmp_path, notify):
    exe, journal = late_server(java_classes, tmp_path)
    (journal / "setup").touch()
    (journal / "hold-stop").touch()
    p = start_service(exe, notify)
    deadline = time.time() + 60
    while "set up" not in journal_lines(journal):
        assert time.time() < deadline and p.poll() is None, p.communicate()
        time.sleep(0.02)
    p.send_signal(signal.SIGTERM)
    while "stop call" not in journal_lines(journal):
        assert time.time() < deadline and p.poll() is None, p.communicate()
        time.sleep(0.02)
    # The second request, while the first stop call still runs, is heard
    # (the manager gets the status again) and nothing more.
    p.send_signal(signal.SIGINT)
    notify.sock.settimeout(60)
    while sum("STOPPING=1" in m for m in notify.messages) < 2:
        notify.messages.append(notify.sock.recv(4096).decode())
    (journal / "release-stop").touch()
    out, err = p.communicate(timeout=60)
    assert p.returncode == 0, err
    assert journal_lines(journal) == ["main serve", "set up", "stop call", "returned", "hook"]


def test_the_watchdog_is_fed_while_the_application_makes_progress(java_classes, tmp_path, notify):
    # WATCHDOG=1 comes after READY=1 while the probe gets through (the
    # hung case, where none comes, runs under a real systemd).
    exe = install_app(tmp_path, java_classes, "corvid.e2e.WatchdogVictim", ServiceName="corvid-dog",
                      ServiceAppOptions="churn 4000", ServiceWatchdogSeconds="3")
    service = start_service(exe, notify)
    out, err = service.communicate(timeout=120)
    assert service.returncode == 0, err
    notify.drain()
    ready = index_of(notify.messages, "READY=1")
    fed = [i for i, m in enumerate(notify.messages) if "WATCHDOG=1" in m.split("\n")]
    assert fed and fed[0] > ready, notify.messages
