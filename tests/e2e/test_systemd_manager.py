"""Runs under a real systemd: a user manager of the test's own, in a
private mount namespace that makes it believe the machine was booted with
systemd. The unit that -install writes is started (systemctl waits for
READY=1), shows the service's status text, and stops through SIGTERM with the
application's shutdown hook and a clean result; a failing service is
restarted as ServiceFailureActions says, until its start limit. Skipped
where no such namespace or manager can be made."""
import contextlib
import fcntl
import os
import pathlib
import shutil
import socket
import subprocess
import tempfile

import pytest
from console_support import install_app, java_classes  # noqa: F401

START_MANAGER = r"""set -e
mount -t tmpfs tmpfs /run/systemd 2>/dev/null || { mkdir -p /run/systemd; mount -t tmpfs tmpfs /run/systemd; }
mkdir -p /run/systemd/system
systemd --user >"$T/systemd.log" 2>&1 &
manager=$!
for i in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/systemd/private" ] && break; sleep 0.05; done
if ! [ -S "$XDG_RUNTIME_DIR/systemd/private" ]; then echo nomanager >"$T/skip"; kill $manager; exit 0; fi
"""
MANAGER = START_MANAGER + r"""CORVID_SYSTEMD_DIR="$HOME/.config/systemd/user" "$EXE" -install >"$T/install.out" 2>&1
systemctl --user daemon-reload
"""
# READY=1 comes once main has been called; the application notes its start
# on a thread of its own, so the stop waits for that note (at most 10 s)
# rather than racing it.
START_AND_STOP = r"""systemctl --user start "$UNIT" || true
for i in $(seq 200); do grep -qs "main serve" "$T/journal/journal.txt" && break; sleep 0.05; done
systemctl --user show -p ActiveState -p SubState -p StatusText -p ExecStart "$UNIT" >"$T/started.txt"
systemctl --user stop "$UNIT" || true
systemctl --user show -p ActiveState -p Result -p ExecMainCode -p ExecMainStatus "$UNIT" >"$T/stopped.txt"
kill $manager
wait $manager || true
"""
SCRIPT = MANAGER + START_AND_STOP
# Started once, the unit fails, is restarted and fails again until its start
# limit leaves it failed (or 60 s pass).
RESTART_SCRIPT = MANAGER + r"""systemctl --user start "$UNIT" || true
for i in $(seq 600); do
  [ "$(systemctl --user show -p ActiveState --value "$UNIT")" = failed ] && break
  sleep 0.1
done
systemctl --user show -p ActiveState -p Result -p NRestarts -p ExecMainStatus "$UNIT" >"$T/ended.txt"
kill $manager
wait $manager || true
"""

# ServiceReady: the start runs while main has not set up (the test holds
# the set-up back), and returns only once the server takes connections.
READY_SCRIPT = MANAGER + r"""( code=0; systemctl --user start "$UNIT" || code=$?; echo $code >"$T/start.code" ) &
starter=$!
for i in $(seq 600); do grep -qs "main serve" "$T/journal/journal.txt" && break; sleep 0.05; done
systemctl --user show -p ActiveState -p StatusText "$UNIT" >"$T/waiting.txt"
[ -e "$T/start.code" ] && echo yes >"$T/returned-early"
touch "$T/journal/setup"
wait $starter
python3 -c "import socket, sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 5).close()" "$PORT" \
  && echo yes >"$T/connected"
systemctl --user show -p ActiveState -p SubState -p StatusText "$UNIT" >"$T/started.txt"
systemctl --user stop "$UNIT" || true
systemctl --user show -p ActiveState -p Result "$UNIT" >"$T/stopped.txt"
kill $manager
wait $manager || true
"""
# A start that ends before it is ready.
FAILED_START_SCRIPT = MANAGER + r"""code=0; systemctl --user start "$UNIT" || code=$?
echo $code >"$T/start.code"
systemctl --user show -p ActiveState -p StatusText "$UNIT" >"$T/ended.txt"
kill $manager
wait $manager || true
"""


def properties(path):
    return dict(line.split("=", 1) for line in path.read_text().splitlines() if "=" in line)


@contextlib.contextmanager
def one_user_manager_at_a_time():
    """Two user managers of one user, each in a namespace of its own, still
    share that user's cgroup and take each other's services down: the runs
    wait for each other (the workers of a parallel run included)."""
    with open("/tmp/corvid-e2e-user-manager.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def run_under_user_manager(work, exe, script, unit, extra_env=None):
    """Runs script with a user manager of its own; skips where none can be
    made."""
    if shutil.which("systemd") is None and not pathlib.Path("/lib/systemd/systemd").exists():
        pytest.skip("systemd is not installed")
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    (work / "home").mkdir()
    (work / "run.sh").write_text(script)
    env = dict(os.environ, T=str(work), EXE=str(exe), UNIT=unit, XDG_RUNTIME_DIR=str(runtime),
               HOME=str(work / "home"))
    env.pop("XDG_CONFIG_HOME", None)
    env.update(extra_env or {})
    unshare = ["unshare", "-m", "--propagation", "private"] if os.geteuid() == 0 else ["unshare", "-rm"]
    with one_user_manager_at_a_time():
        r = subprocess.run([*unshare, "sh", str(work / "run.sh")], env=env, capture_output=True, text=True,
                           timeout=240)
    if r.returncode != 0 and not (work / "install.out").exists():
        pytest.skip(f"no private systemd here: {r.stderr.strip()[-300:]}")
    if (work / "skip").exists():
        pytest.skip(f"systemd --user doesn't start here: {(work / 'systemd.log').read_text()[-300:]}")
    return r


def test_a_real_user_manager_starts_and_stops_the_installed_unit(java_classes, tmp_path):
    work = pathlib.Path(tempfile.mkdtemp(prefix="csd", dir="/tmp"))  # socket paths stay short
    try:
        journal = work / "journal"
        journal.mkdir()
        exe = install_app(work / "app", java_classes, "corvid.e2e.Daemon", ServiceName="corvid-e2e",
                          ServiceAppOptions="serve", ServiceStopOptions="stop",
                          JvmOptions=f"-Xshare:auto -XX:TieredStopAtLevel=1 -Djournal={journal}")
        r = run_under_user_manager(work, exe, SCRIPT, "corvid-e2e.service")
        if not (work / "started.txt").exists():
            pytest.skip(f"no private systemd here: {r.stderr.strip()[-300:]}")
        assert "Service installed: corvid-e2e" in (work / "install.out").read_text()
        started = properties(work / "started.txt")
        assert (started["ActiveState"], started["SubState"]) == ("active", "running"), started
        assert started["StatusText"] == "Running"
        assert f"path={exe} ; argv[]={exe} -startlauncherinservicemode" in started["ExecStart"]
        stopped = properties(work / "stopped.txt")
        assert stopped["ActiveState"] == "inactive", stopped
        assert stopped["Result"] == "success", stopped
        assert (journal / "journal.txt").read_text().splitlines() == ["main serve", "stop call", "returned", "hook"]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_a_failing_service_is_restarted_until_its_start_limit(java_classes, tmp_path):
    work = pathlib.Path(tempfile.mkdtemp(prefix="csd", dir="/tmp"))
    try:
        journal = work / "journal"
        journal.mkdir()
        # Two restarts, then none: three starts in all, each ending with
        # System.exit(3).
        exe = install_app(work / "app", java_classes, "corvid.e2e.Daemon", ServiceName="corvid-fail",
                          ServiceAppOptions="fail", ServiceFailureActions="restart/100;restart/100;none/0",
                          ServiceFailureResetSeconds="3600",
                          JvmOptions=f"-Xshare:auto -XX:TieredStopAtLevel=1 -Djournal={journal}")
        r = run_under_user_manager(work, exe, RESTART_SCRIPT, "corvid-fail.service")
        if not (work / "ended.txt").exists():
            pytest.skip(f"no private systemd here: {r.stderr.strip()[-300:]}")
        ended = properties(work / "ended.txt")
        assert ended["ActiveState"] == "failed", ended
        # The launcher's own failure status (1) or the application's code,
        # whichever ends the process first; never a clean 0.
        assert ended["ExecMainStatus"] in ("1", "3"), ended
        # Three runs: the start and two restarts; the third restart is the
        # start the limit refuses.
        assert (journal / "journal.txt").read_text().splitlines() == ["main fail"] * 3
    finally:
        shutil.rmtree(work, ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def late_server(work, java_classes, name, ready, app_options):
    journal = work / "journal"
    journal.mkdir()
    exe = install_app(work / "app", java_classes, "corvid.e2e.LateServer", ServiceName=name, ServiceReady=ready,
                      ServiceAppOptions=app_options, ServiceStopOptions="stop",
                      JvmOptions=f"-Xshare:auto -XX:TieredStopAtLevel=1 -Djournal={journal}")
    return exe, journal


@pytest.mark.parametrize("form", ["port", "main-returns"])
def test_the_start_returns_once_the_server_takes_connections(java_classes, tmp_path, form):
    work = pathlib.Path(tempfile.mkdtemp(prefix="csd", dir="/tmp"))
    try:
        port = free_port()
        ready, options = {"port": (f"port:{port}", f"serve port {port}"),
                          "main-returns": ("main-returns", f"serve port {port} return")}[form]
        exe, journal = late_server(work, java_classes, "corvid-ready", ready, options)
        r = run_under_user_manager(work, exe, READY_SCRIPT, "corvid-ready.service", {"PORT": str(port)})
        if not (work / "started.txt").exists():
            pytest.skip(f"no private systemd here: {r.stderr.strip()[-300:]}")
        waiting = properties(work / "waiting.txt")
        # main runs, but the server isn't there yet: the start goes on.
        assert waiting == {"ActiveState": "activating", "StatusText": "Starting the Java VM"}, waiting
        assert not (work / "returned-early").exists()
        assert (work / "start.code").read_text().strip() == "0"
        assert (work / "connected").exists(), r.stderr
        started = properties(work / "started.txt")
        assert (started["ActiveState"], started["StatusText"]) == ("active", "Running"), started
        assert properties(work / "stopped.txt") == {"ActiveState": "inactive", "Result": "success"}, (
            (work / "systemd.log").read_text()[-3000:], (journal / "journal.txt").read_text())
        assert (journal / "journal.txt").read_text().splitlines()[:3] == ["main serve", "set up", "stop call"]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def test_a_server_that_ends_before_it_is_ready_fails_its_start(java_classes, tmp_path):
    """The port is taken (bound, not listening): the server can't bind it and
    main throws. systemctl start reports the failure, and the status text
    never said Running."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="csd", dir="/tmp"))
    taken = socket.socket()
    try:
        taken.bind(("127.0.0.1", 0))
        port = taken.getsockname()[1]
        exe, journal = late_server(work, java_classes, "corvid-unready", f"port:{port}", f"serve port {port}")
        (journal / "setup").touch()
        r = run_under_user_manager(work, exe, FAILED_START_SCRIPT, "corvid-unready.service")
        if not (work / "ended.txt").exists():
            pytest.skip(f"no private systemd here: {r.stderr.strip()[-300:]}")
        assert (work / "start.code").read_text().strip() != "0"
        ended = properties(work / "ended.txt")
        assert ended["ActiveState"] == "failed", ended
        assert ended["StatusText"] != "Running", ended
        assert (journal / "journal.txt").read_text().splitlines() == ["main serve", "hook"]
    finally:
        taken.close()
        shutil.rmtree(work, ignore_errors=True)


def test_a_hung_service_is_dumped_and_restarted(java_classes, tmp_path):
    work = pathlib.Path(tempfile.mkdtemp(prefix="csd", dir="/tmp"))
    try:
        # The application suspends the watchdog's thread at each start: the
        # launcher ends the run with 255 after two seconds, and systemd's
        # recovery starts it once more before the actions run out.
        exe = install_app(work / "app", java_classes, "corvid.e2e.WatchdogVictim", ServiceName="corvid-hang",
                          ServiceAppOptions="suspend", ServiceWatchdogSeconds="2",
                          ServiceFailureActions="restart/100;none/0", ServiceFailureResetSeconds="3600",
                          StdErrMode="1", StdErrFile="err.log")
        r = run_under_user_manager(work, exe, RESTART_SCRIPT, "corvid-hang.service")
        if not (work / "ended.txt").exists():
            pytest.skip(f"no private systemd here: {r.stderr.strip()[-300:]}")
        unit = (work / "home" / ".config" / "systemd" / "user" / "corvid-hang.service").read_text()
        assert "\nWatchdogSec=22\n" in unit
        ended = properties(work / "ended.txt")
        # The service's own failure status (1) or the watchdog's 255,
        # whichever ends the process first; never a clean 0.
        assert ended["ActiveState"] == "failed" and ended["ExecMainStatus"] in ("1", "255"), ended
        assert int(ended["NRestarts"]) >= 1, ended  # the restart, and the start the limit refused
        log = (work / "app" / "err.log").read_text()
        assert "Full thread dump" in log and '"Corvid watchdog"' in log, log[-2000:]
    finally:
        shutil.rmtree(work, ignore_errors=True)
