"""A later start of a single-instance application hands its arguments and
its start folder to the running one, on the real OpenJDK VM: every
character arrives, a thousand starts arrive once each and in order, a
handler that throws doesn't stop the next request, and what can't be
handed over ends as "already running" did before."""
import os
import pathlib
import subprocess
import time
import zipfile

import pytest
from console_support import install_app, java_classes  # noqa: F401

ALREADY_RUNNING = "An instance of this program is already running.\n"
OTHER_UID = 65534


def expected_line(folder, args):
    line = f"folder={folder} {units(folder)}"
    for arg in args:
        line += f" | [{arg}] {units(arg)}"
    return line


def units(text):
    data = text.encode("utf-16-be")
    return "".join("%04x" % int.from_bytes(data[i:i + 2], "big") for i in range(0, len(data), 2))


class FirstInstance:
    """The first start, in the background, once its main has said "ready"."""

    def __init__(self, exe, expected, env):
        self.process = subprocess.Popen([str(exe), str(expected)], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        first = self.process.stdout.readline()
        if first != b"ready\n":
            self.process.kill()
            out, err = self.process.communicate()
            raise AssertionError(f"the first instance did not start: {first!r} {err!r}")

    def finish(self):
        out, err = self.process.communicate(timeout=120)
        return self.process.returncode, out.decode("utf-8"), err.decode("utf-8")


@pytest.fixture
def opener(tmp_path, java_classes):
    def install(handler="corvid.e2e.Opener.open"):
        return install_app(tmp_path / "app", java_classes, "corvid.e2e.Opener", AllowMultipleInstances="0",
                           InstanceHandler=handler)
    return install


def later_start(exe, *args, cwd, env, timeout=60):
    return subprocess.run([str(exe), *args], cwd=cwd, env=env, capture_output=True, timeout=timeout)


def test_every_character_and_the_start_folder_arrive(opener, tmp_path):
    exe = opener()
    env = dict(os.environ, LANG="C.UTF-8")
    folders = [tmp_path / "plain", tmp_path / "Zoë 应用", tmp_path / "a'b\"c"]
    for folder in folders:
        folder.mkdir()
    requests = [
        (folders[0], []),
        (folders[1], ["Zoë", "应用", "😀 emoji", "", " two  spaces ", "tab\there", "line\nbreak"]),
        (folders[2], ["--flag=x", "-Dnot.a.vm.option=1", "\"quoted\"", "back\\slash", "%PATH%", "@argfile"]),
    ]
    first = FirstInstance(exe, len(requests), env)
    for folder, args in requests:
        r = later_start(exe, *args, cwd=folder, env=env)
        assert (r.returncode, r.stdout, r.stderr) == (0, b"", b""), r.stderr
    code, out, err = first.finish()
    assert code == 0, err
    assert out == "".join(expected_line(str(f), a) + "\n" for f, a in requests)


def test_a_thousand_starts_arrive_once_each_and_in_order(opener, tmp_path):
    exe = opener()
    env = dict(os.environ, LANG="C.UTF-8")
    count = 1000
    first = FirstInstance(exe, count, env)
    for i in range(count):
        r = later_start(exe, f"file-{i}.txt", cwd=tmp_path, env=env)
        assert r.returncode == 0 and r.stderr == b"", (i, r.stderr)
    code, out, err = first.finish()
    assert code == 0, err
    assert out.splitlines() == [expected_line(str(tmp_path), [f"file-{i}.txt"]) for i in range(count)]


def test_a_handler_that_throws_gets_the_next_request(opener, tmp_path):
    # Opener.fail throws for every request; the first instance stays up and
    # each throw goes to its standard error, as an uncaught exception would.
    exe = opener("corvid.e2e.Opener.fail")
    env = dict(os.environ, LANG="C.UTF-8")
    first = subprocess.Popen([str(exe), "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    assert first.stdout.readline() == b"ready\n"
    for args in (["one"], ["one", "two"]):
        r = later_start(exe, *args, cwd=tmp_path, env=env)
        assert r.returncode == 0, r.stderr
    # Both throws reach the first instance's standard error, in order.
    err = b""
    while err.count(b"IllegalStateException") < 2:
        chunk = first.stderr.read1(4096)
        assert chunk, err
        err += chunk
    assert err.index(b"handler failed for 1") < err.index(b"handler failed for 2")
    first.kill()
    first.communicate()


@pytest.mark.parametrize("handler,first_err", [
    ("corvid.e2e.Opener.missing", "Error locating method: missing(java/lang/String[], java/lang/String)"),
    ("corvid.e2e.NoSuchOpener.open", "Error locating class: corvid.e2e.NoSuchOpener"),
])
def test_a_handler_that_cant_be_found_leaves_later_starts_as_before(opener, tmp_path, handler, first_err):
    exe = opener(handler)
    env = dict(os.environ, LANG="C.UTF-8")
    first = subprocess.Popen([str(exe), "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    assert first.stdout.readline() == b"ready\n"
    # The report comes once the handler's thread has looked for it; a later
    # start refused after that says an instance runs, as without a handler.
    err = b""
    while first_err.encode() not in err:
        chunk = first.stderr.read1(4096)
        assert chunk, err
        err += chunk
    r = later_start(exe, "x", cwd=tmp_path, env=env)
    assert (r.returncode, r.stdout, r.stderr.decode()) == (0, b"", ALREADY_RUNNING)
    first.kill()
    first.communicate()


def test_a_first_instance_without_a_channel_means_already_running(tmp_path, java_classes):
    # The running instance was packed without a handler (an earlier
    # release, say): a later start with one waits a few seconds for an
    # answer, then reports as before.
    exe_old = install_app(tmp_path / "old", java_classes, "corvid.e2e.Opener", AllowMultipleInstances="0")
    exe_new = install_app(tmp_path / "new", java_classes, "corvid.e2e.Opener", AllowMultipleInstances="0",
                          InstanceHandler="corvid.e2e.Opener.open")
    env = dict(os.environ, LANG="C.UTF-8")
    first = FirstInstance(exe_old, 1, env)
    r = later_start(exe_new, "x", cwd=tmp_path, env=env)
    assert (r.returncode, r.stdout, r.stderr.decode()) == (0, b"", ALREADY_RUNNING)
    first.process.kill()
    first.process.communicate()


def test_another_user_cant_reach_the_channel(opener, tmp_path):
    if os.geteuid() != 0:
        pytest.skip("needs root to act as another user")
    exe = opener()
    env = dict(os.environ, LANG="C.UTF-8")
    channel_folder = pathlib.Path(os.environ["XDG_RUNTIME_DIR"], "corvid")
    for stale in channel_folder.glob("instance-*.sock"):
        stale.unlink()
    first = FirstInstance(exe, 1, env)
    sockets = list(channel_folder.glob("instance-*.sock"))
    assert len(sockets) == 1
    probe = ("import socket,sys\n"
             "s=socket.socket(socket.AF_UNIX)\n"
             "try:\n s.connect(sys.argv[1])\nexcept PermissionError:\n print('refused')\n"
             "else:\n print('connected')\n")
    r = subprocess.run(["setpriv", f"--reuid={OTHER_UID}", f"--regid={OTHER_UID}", "--clear-groups",
                        "/usr/bin/python3", "-c", probe, str(sockets[0])], capture_output=True, text=True)
    assert r.stdout == "refused\n", r.stderr
    # The user's own start still gets through.
    r = later_start(exe, "mine", cwd=tmp_path, env=env)
    assert r.returncode == 0
    code, out, err = first.finish()
    assert out.splitlines() == [expected_line(str(tmp_path), ["mine"])]


def test_requests_before_the_handler_runs_are_kept_in_order(tmp_path, java_classes):
    # An agent holds the VM's creation until the test lets it go: the later
    # starts come while the first instance has its channel but no handler.
    classes, _ = java_classes
    agent = tmp_path / "agent.jar"
    with zipfile.ZipFile(agent, "w") as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nPremain-Class: corvid.e2e.WaitingAgent\r\n\r\n")
        z.write(classes / "corvid" / "e2e" / "WaitingAgent.class", "corvid/e2e/WaitingAgent.class")
    release = tmp_path / "release"
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Opener", AllowMultipleInstances="0",
                      InstanceHandler="corvid.e2e.Opener.open", JvmOptions=f"-javaagent:{agent}={release}")
    env = dict(os.environ, LANG="C.UTF-8")
    channel_folder = pathlib.Path(os.environ["XDG_RUNTIME_DIR"], "corvid")
    for stale in channel_folder.glob("instance-*.sock"):
        stale.unlink()  # an earlier test's instance, ended without a word
    first = subprocess.Popen([str(exe), "5"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        # The first instance holds the lock once its channel is there.
        while not list(channel_folder.glob("instance-*.sock")):
            assert first.poll() is None, first.communicate()
            time.sleep(0.01)
        for i in range(5):
            r = later_start(exe, f"early-{i}", cwd=tmp_path, env=env)
            assert (r.returncode, r.stderr) == (0, b""), r.stderr
        assert first.poll() is None and not release.exists()
        release.touch()
        out, err = first.communicate(timeout=120)
    finally:
        release.touch()
        if first.poll() is None:
            first.kill()
    assert first.returncode == 0, err
    assert out.decode().splitlines() == ["ready"] + [expected_line(str(tmp_path), [f"early-{i}"]) for i in range(5)]
