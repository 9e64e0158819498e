"""Both Windows launchers running as a service under Wine's service control
manager, over the test VM: states, events, the ways a run ends, and the
captured output in failure reports."""
import time

import pytest

from wine_support import in_order

INFO, ERROR = 4, 1
INFO_ID, ERROR_ID = 0x40000001, 0xC0000002
RUNNING, STOP_PENDING, STOPPED = 4, 3, 1


def start(services, name, exe):
    services.install(exe)
    offset = services.log_offset()
    r = services.sc("start", name)
    assert r.code == 0, r.out + r.err
    return offset


def texts(events):
    return [(e.type, e.text) for e in events]


def record(exe):
    path = exe.parent / "record.txt"
    return path.read_text(encoding="utf-8").splitlines() if path.exists() else []


def wait_for_record(exe, line, timeout=20):
    deadline = time.monotonic() + timeout
    while line not in record(exe):
        assert time.monotonic() < deadline, f"{line!r} not in {record(exe)}"
        time.sleep(0.3)


def test_stop_through_stop_arguments(services):
    name, exe = services.launcher("Args", settings={"ServiceStopOptions": "-quit now",
                                                    "ServiceAppOptions": "-serve"})
    offset = start(services, name, exe)
    running = services.wait_for(name, RUNNING)
    assert (running.type, running.controls, running.win32, running.specific, running.hint) == (0x10, 5, 0, 0, 0)
    wait_for_record(exe, "argument -serve")
    # An interrogation answers with the record unchanged.
    interrogated = services.control(name, 4)
    assert (interrogated.state, interrogated.controls) == (RUNNING, 5)

    r = services.sc("stop", name)
    assert r.code == 0, r.out + r.err
    stopped = services.wait_for(name, STOPPED)
    assert (stopped.win32, stopped.specific, stopped.hint) == (0, 0, 0)

    events = services.events_since(offset)
    assert texts(events) == [(INFO, f"The {name} service has started."), (INFO, f"The {name} service has stopped.")]
    assert {e.id for e in events} == {INFO_ID}
    lines = record(exe)
    assert "main corvid/test/Idle call 2 on Corvid stopper thread with 2 arguments" in lines
    assert lines[lines.index("main corvid/test/Idle call 2 on Corvid stopper thread with 2 arguments") + 1:][:2] == [
        "argument -quit", "argument now"]
    assert "destroy" in lines
    assert (exe.parent / "tssvr.log").read_text().splitlines()[-1] == "Idle stopped"


def test_stop_through_system_exit(services):
    name, exe = services.launcher("Exit", settings={"StopWithSystemExit": "1"})
    offset = start(services, name, exe)
    services.wait_for(name, RUNNING)
    wait_for_record(exe, "main corvid/test/Idle call 1 on main with 1 arguments")
    services.sc("stop", name)
    stopped = services.wait_for(name, STOPPED)
    # The exit hook handed over: the final report and status came first.
    assert (stopped.win32, stopped.specific) == (0, 0)
    assert texts(services.events_since(offset)) == [(INFO, f"The {name} service has started."),
                                                    (INFO, f"The {name} service has stopped.")]
    lines = record(exe)
    assert "attach Corvid stopper thread (version 0x00010002)" in lines
    assert "exit 0" in lines


def test_ignored_stop_times_out_and_ends_as_failed(services):
    name, exe = services.launcher("Deaf", settings={"MainClass": "app.Deaf"},
                                  scripts={"app.Deaf": "println out ignoring stops\nsleep 600000\n"})
    offset = start(services, name, exe)
    services.wait_for(name, RUNNING)
    wait_for_record(exe, "main app/Deaf call 1 on main with 1 arguments")
    began = time.monotonic()
    services.sc("stop", name)
    pending = services.status(name)
    assert (pending.state, pending.controls, pending.hint) == (STOP_PENDING, 5, 40000)
    stopped = services.wait_for(name, STOPPED, timeout=60)
    waited = time.monotonic() - began
    assert 29 <= waited < 40, waited
    # The application never stopped: a failure for the manager (and its
    # recovery), with the time-out as the last report.
    assert (stopped.win32, stopped.specific) == (1066, 1013)
    assert texts(services.events_since(offset)) == [
        (INFO, f"The {name} service has started."),
        (ERROR, f"The {name} service has timed out during a stop request and will be terminated."),
    ]


def test_vm_creation_failure_reports_and_fails(services):
    name, exe = services.launcher("NoVm", settings={"JvmOptions": "-Zbogus", "StdOutMode": "2"})
    offset = start(services, name, exe)
    stopped = services.wait_for(name, STOPPED)
    assert (stopped.win32, stopped.specific) == (1066, 1013)
    events = services.events_since(offset)
    assert [e.type for e in events] == [INFO, ERROR, ERROR]
    assert events[0].text == f"The {name} service has started."
    # The test VM meets the bad option before it knows the vfprintf hook, so
    # nothing was captured and the message stands alone.
    assert events[1].text == "Unable to create JVM instance using testvm.dll"
    assert events[2].text == f"The {name} service failed to start."
    assert events[2].id == ERROR_ID


def test_java_failure_carries_the_captured_output(services):
    script = ("vfprintf VM note\\n\n"
              "println err step one\n"
              "throw java.lang.IllegalStateException bad state\n")
    name, exe = services.launcher("Boom", settings={"MainClass": "app.Boom", "StdOutMode": "2",
                                                    "StdErrMode": "2"},
                                  scripts={"app.Boom": script})
    offset = start(services, name, exe)
    deadline = time.monotonic() + 30
    while len(services.events_since(offset)) < 2:
        assert time.monotonic() < deadline, services.events_since(offset)
        time.sleep(0.5)
    events = services.events_since(offset)
    assert events[1].type == ERROR
    # The VM's own message (through the vfprintf hook) and the streams'
    # lines (through the capture pipe) are the details.
    assert events[1].text == ("Error invoking method: main(java/lang/String[])\\n\\nDetails:\\n"
                              "VM note\\r\\n"
                              "step one\\r\\n"
                              "Exception in thread \\\"main\\\" java.lang.IllegalStateException: bad state\\r\\n"
                              "\\tat app.Boom.main(app.Boom.testvm:3)\\r\\n")
    # The worker ended the process at once: no final report.
    time.sleep(2)
    assert len(services.events_since(offset)) == 2


def test_a_throwing_main_lets_threads_and_hooks_finish_before_the_process_ends(services):
    script = ("hook saved\n"
              "thread 1500 late line\n"
              "throw java.lang.IllegalStateException bad state\n")
    name, exe = services.launcher("Late", settings={"MainClass": "app.Late"}, scripts={"app.Late": script})
    offset = start(services, name, exe)
    wait_for_record(exe, "destroy")
    # The worker reported, then let the VM finish the thread and run the
    # hook through DestroyJavaVM; only then did the process end with -1.
    assert in_order("\n".join(record(exe)), "main app/Late call 1 on main with 1 arguments",
                    "returns throwing java.lang.IllegalStateException", "thread end ", "hook saved",
                    "destroy"), record(exe)
    assert (exe.parent / "tssvr.log").read_text().splitlines()[-1] == "late line"
    # Still no final report: the run failed and the process ended with -1.
    time.sleep(1)
    assert texts(services.events_since(offset)) == [
        (INFO, f"The {name} service has started."),
        (ERROR, "Error invoking method: main(java/lang/String[])"),
    ]


def test_vm_abort_reports_with_the_capture_and_fails(services):
    name, exe = services.launcher("Abort", settings={"MainClass": "app.Crash", "StdErrMode": "2"},
                                  scripts={"app.Crash": "println err last words\nabort\n"})
    offset = start(services, name, exe)
    stopped = services.wait_for(name, STOPPED)
    # The abort hook handed over before aborting: the final status is there.
    assert (stopped.win32, stopped.specific) == (1066, 1013)
    assert texts(services.events_since(offset)) == [
        (INFO, f"The {name} service has started."),
        (ERROR, "JVM has aborted due to an internal error.\\n\\nDetails:\\nlast words\\r\\n"),
        (ERROR, f"The {name} service failed to start."),
    ]
