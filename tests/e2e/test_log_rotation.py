"""Rotating log files with the Linux launcher and the real VM: every line the
application writes is in the files exactly once and in order, whichever
way the process ends."""
import os
import re
import signal
import subprocess
import time

import pytest
from console_support import install_app, java_classes  # noqa: F401

LINE = re.compile(r"L(\d+) (\d+) ([a-z]+)\Z")
LETTERS = "abcdefghijklmnopqrstuvwxyz" * 800


def rotated_files(folder, name, keep):
    """The files from the oldest to the current one."""
    files = [folder / f"{name}.{i}" for i in range(keep, 0, -1) if (folder / f"{name}.{i}").exists()]
    return files + [folder / name]


def check_lines(text):
    """The numbered lines in text, each checked on its own; returns their
    numbers in order and the other lines."""
    numbers, others = [], []
    for line in text.split("\n")[:-1]:
        m = LINE.match(line)
        if not m:
            others.append(line)
            continue
        number, length, letters = int(m[1]), int(m[2]), m[3]
        assert len(letters) == length, line[:80]
        assert letters == LETTERS[number % 26:number % 26 + length], line[:80]
        numbers.append(number)
    return numbers, others


def rotating_app(tmp_path, java_classes, limit, keep):
    return install_app(tmp_path / "app", java_classes, "corvid.e2e.LogWriter", StdOutMode="1", StdErrMode="1",
                       StdOutFile="app.log", StdErrFile="app.log", LogRotateBytes=str(limit),
                       LogKeepFiles=str(keep), AppOptions="")


@pytest.mark.parametrize("end, total, limit, code", [
    ("return", 50_000_000, 4_000_000, 0),
    ("exit", 6_000_000, 1_000_000, 3),
    ("throw", 6_000_000, 1_000_000, 255),
])
def test_every_line_once_in_order_across_rotations(java_classes, run_linux, tmp_path, end, total, limit, code):
    (tmp_path / "app.log").write_text("the earlier run\n")
    keep = 60
    exe = rotating_app(tmp_path, java_classes, limit, keep)
    pipes = tmp_path / "tmp"
    pipes.mkdir()
    r = run_linux(exe, str(total), "1807", end, cwd=tmp_path, env={"TMPDIR": str(pipes)})
    assert r.code == code, r.err
    files = rotated_files(tmp_path, "app.log", keep)
    # The earlier run's file moved aside whole; the oldest file is it.
    assert files[0].read_text() == "the earlier run\n"
    texts = [f.read_text() for f in files[1:]]
    assert len(texts) >= total // limit
    for f, text in zip(files[1:], texts):
        # A file ends with a whole line and holds no more than the limit
        # (every line is far shorter).
        assert text.endswith("\n"), f
        assert len(text.encode()) <= limit, f
    numbers, others = check_lines("".join(texts))
    assert numbers == list(range(len(numbers)))
    assert others[0] == f"lines {len(numbers)}", others[:3]
    assert sum(len(t.encode()) for t in texts) >= total
    # What the end wrote itself went the same way, and nothing else.
    if end == "throw":
        assert others[1].startswith("java.lang.IllegalStateException: thrown after")
        assert "Error invoking method: main(java/lang/String[])" in r.err
    else:
        assert r.err == ""
    assert others[-1] == "hook ran"
    # The pipes' names went once the Java side had opened them.
    assert os.listdir(pipes) == []


def test_only_as_many_older_files_as_kept(java_classes, run_linux, tmp_path):
    exe = rotating_app(tmp_path, java_classes, 100_000, 3)
    r = run_linux(exe, "1000000", "7", "return", cwd=tmp_path)
    assert r.code == 0, r.err
    names = sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("app.log"))
    assert names == ["app.log", "app.log.1", "app.log.2", "app.log.3"]
    numbers, others = check_lines("".join(f.read_text() for f in rotated_files(tmp_path, "app.log", 3)))
    # The newest lines are kept, the oldest went with the oldest files.
    assert numbers == list(range(numbers[0], numbers[0] + len(numbers)))
    assert numbers[0] > 0
    assert others[-1] == "hook ran"


def wait_for(path, process, timeout=60):
    deadline = time.monotonic() + timeout
    while not path.exists():
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline, f"{path} never came"
        time.sleep(0.01)


def test_two_instances_writing_one_log_lose_nothing(java_classes, run_linux, tmp_path):
    """Instance A writes 60 lines while three short starts of the same
    launcher rotate at their start: A's file is never moved away or dropped,
    so every one of its lines is kept, in order."""
    keep = 2
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Paced", StdOutMode="1", StdErrMode="1",
                      StdOutFile="app.log", StdErrFile="app.log", LogRotateBytes="1000000",
                      LogKeepFiles=str(keep), AppOptions="")
    control = tmp_path / "control"
    control.mkdir()
    a = subprocess.Popen([str(exe), str(control), "60", "15"], cwd=tmp_path, env=dict(os.environ, LANG="C.UTF-8"),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        for pause in (1, 2, 3):
            wait_for(control / f"at-{pause}", a)
            r = run_linux(exe, "short", cwd=tmp_path)
            assert r.code == 0 and r.err == "", r.err
            (control / f"go-{pause}").touch()
        out, err = a.communicate(timeout=60)
    finally:
        if a.poll() is None:
            a.kill()
    assert a.returncode == 0 and err == "", err
    text = "".join(f.read_text() for f in rotated_files(tmp_path, "app.log", keep))
    assert [line for line in text.splitlines() if line.startswith("A ")] == [f"A {i}" for i in range(60)]


@pytest.mark.parametrize("kind", ["fifo", "folder"])
def test_only_a_regular_file_is_a_rotating_log(java_classes, run_linux, tmp_path, kind):
    """A FIFO at the log's path would make a plain open wait for a reader
    that never comes: the start is refused at once, as for a folder."""
    exe = rotating_app(tmp_path, java_classes, 1_000_000, 2)
    if kind == "fifo":
        os.mkfifo(tmp_path / "app.log")
    else:
        (tmp_path / "app.log").mkdir()
    r = run_linux(exe, "1000", "5", "return", cwd=tmp_path, timeout=30)
    assert r.code != 0
    assert "Error accessing file/directory: app.log" in r.err, r.err
    assert "L0 " not in r.out


def test_two_files_rotate_on_their_own(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.LogWriter", StdOutMode="1", StdErrMode="1",
                      StdOutFile="out.log", StdErrFile="err.log", LogRotateBytes="200000", LogKeepFiles="50",
                      AppOptions="")
    r = run_linux(exe, "3000000", "11", "exit", cwd=tmp_path)
    assert r.code == 3, r.err
    out, _ = check_lines("".join(f.read_text() for f in rotated_files(tmp_path, "out.log", 50)))
    err, _ = check_lines("".join(f.read_text() for f in rotated_files(tmp_path, "err.log", 50)))
    assert sorted(out + err) == list(range(len(out) + len(err)))
    assert out == sorted(out) and err == sorted(err)
    assert len(err) > 0 and (tmp_path / "err.log.1").exists() and (tmp_path / "out.log.1").exists()


def test_shipped_values_write_the_file_directly(java_classes, run_linux, tmp_path):
    (tmp_path / "app.log").write_text("the earlier run\n")
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.LogWriter", StdOutMode="1", StdErrMode="1",
                      StdOutFile="app.log", StdErrFile="app.log", AppOptions="")
    r = run_linux(exe, "100000", "3", "return", cwd=tmp_path)
    assert r.code == 0, r.err
    # Truncated, as every run without rotation does, and nothing rotated.
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("app.log")) == ["app.log"]
    numbers, others = check_lines((tmp_path / "app.log").read_text())
    assert numbers == list(range(len(numbers))) and others[-1] == "hook ran"


@pytest.mark.parametrize("system_exit", ["0", "1"])
def test_a_service_stopped_loses_nothing(java_classes, tmp_path, system_exit):
    journal = tmp_path / "journal"
    journal.mkdir()
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.LogWriter", StdOutMode="1", StdErrMode="1",
                      StdOutFile="app.log", StdErrFile="app.log", LogRotateBytes="500000", LogKeepFiles="40",
                      ServiceName="Corvid Log Test", ServiceAppOptions="4000000 99 wait", ServiceStopOptions="stop",
                      StopWithSystemExit=system_exit, JvmOptions=f"-Djournal={journal}")
    p = subprocess.Popen([str(exe), "-startlauncherinservicemode"], cwd=exe.parent, env=dict(os.environ, LANG="C.UTF-8"),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 60
    while not (journal / "journal.txt").exists():
        assert time.time() < deadline and p.poll() is None, p.communicate()
        time.sleep(0.02)
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=60)
    assert p.returncode == 0, err
    numbers, others = check_lines("".join(f.read_text() for f in rotated_files(exe.parent, "app.log", 40)))
    assert numbers == list(range(len(numbers))) and len(numbers) > 1000
    expected = ["lines " + str(len(numbers))] + (["hook ran"] if system_exit == "1" else
                                                 ["stop call", "returned", "hook ran"])
    assert others == expected


def test_a_full_disk_is_reported_once_and_written_again_when_space_returns(java_classes, tmp_path):
    """A tmpfs of 16 MiB, all but 0.5 MiB taken by a filler file, in a mount namespace of
    the test's own: the application writes on while the disk is full, and
    once the filler goes the launcher writes what it kept and what follows."""
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        pytest.skip("no mount namespace for a small tmpfs (needs root)")
    journal = tmp_path / "journal"
    journal.mkdir()
    disk = tmp_path / "disk"
    disk.mkdir()
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.LogWriter", StdOutMode="1", StdErrMode="1",
                      StdOutFile="app.log", StdErrFile="app.log", LogRotateDaily="1", AppOptions="",
                      JvmOptions=f"-Djournal={journal}")
    script = f"""
        mount -t tmpfs -o size=16m tmpfs "{disk}" || exit 97
        head -c 16277216 /dev/zero > "{disk}/filler"
        cd "{disk}"
        "{exe}" 4000000 21 pause 2> "{tmp_path}/err.txt" &
        launcher=$!
        for i in $(seq 600); do grep -q paused "{journal}/journal.txt" 2>/dev/null && break; sleep 0.1; done
        rm "{disk}/filler"
        touch "{journal}/go"
        wait $launcher
        code=$?
        cp "{disk}"/app.log* "{tmp_path}/"
        exit $code
    """
    r = subprocess.run(["unshare", "-m", "sh", "-c", script], capture_output=True, text=True, timeout=120,
                       env=dict(os.environ, LANG="C.UTF-8"))
    if r.returncode == 97:
        pytest.skip("tmpfs can't be mounted here")
    err = (tmp_path / "err.txt").read_text()
    assert r.returncode == 0, err + r.stderr
    assert err.count(f"Error writing to file/directory: {disk}/app.log\n\nReason: No space left on device") == 1, err
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("app.log")) == ["app.log"]
    text = (tmp_path / "app.log").read_text()
    numbers, others = check_lines(text)
    lost = [o for o in others if o.endswith("bytes of output lost: the log file could not be written]")]
    assert len(lost) == 1, others
    # Before the loss every line from the first; after it every line to the
    # last, in order; what was dropped is one run of lines between.
    # More was written while the disk was full than the disk, the memory and
    # the pipe could hold: some lines are gone for certain.
    gaps = [i for i in range(1, len(numbers)) if numbers[i] != numbers[i - 1] + 1]
    assert len(gaps) == 1, gaps
    gap = gaps[0]
    assert numbers[:gap] == list(range(gap))
    assert numbers[gap:] == list(range(numbers[gap], numbers[-1] + 1))
    assert others[-2:] == [f"lines {numbers[-1] + 1}", "hook ran"]
    assert len(text.encode()) > 4_000_000
