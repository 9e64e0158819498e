"""The console run of the Linux launcher on the real OpenJDK VM: arguments,
the end of the application and its exit code, main-class failures and the
single instance."""
import os
import subprocess

import corvid_harness
import pytest
from console_support import install_app, java_classes, lines  # noqa: F401

MISSING_CLASS = "Error locating class: corvid/e2e/Missing"


def arg_lines(out):
    return [line.rsplit(" ", 1)[0] for line in lines(out) if line.startswith("[")]


@pytest.mark.parametrize("leading, app_options, command_line, expected", [
    ("", "-debug two", [], ["[-debug]", "[two]"]),
    ("", "-debug", ["a", "b c", ""], ["[a]", "[b c]", "[]"]),
    ("one two", "-debug", ["a", "b"], ["[one]", "[two]", "[a]", "[b]"]),
    ("", "", [], []),
], ids=["app-options-fallback", "command-line-replaces", "leading-first", "empty-array"])
def test_argument_arrays(java_classes, run_linux, tmp_path, leading, app_options, command_line, expected):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Args",
                      LeadingAppOptions=leading, AppOptions=app_options)
    r = run_linux(exe, *command_line, cwd=tmp_path)
    assert r.code == 0, r.err
    out = lines(r.out)
    # Never a null array: an empty configuration gives length 0.
    assert out[0] == f"count={len(expected)}"
    assert arg_lines(r.out) == expected
    assert r.err == ""


def test_non_ascii_arguments_arrive_as_their_characters(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Args", AppOptions="J\u00fcrgen")
    # A character outside the BMP is where UTF-8 and the VM's modified UTF-8
    # part: it must arrive as one surrogate pair.
    r = run_linux(exe, "Gr\u00fc\u00dfe", "\u65e5\u672c", "\U0001F600", cwd=tmp_path)
    assert r.code == 0, r.err
    assert lines(r.out)[1:] == ["[Gr\u00fc\u00dfe] 0047007200fc00df0065", "[\u65e5\u672c] 65e5672c",
                                "[\U0001F600] d83dde00"]
    # The AppOptions fallback converts the same way.
    r = run_linux(exe, cwd=tmp_path)
    assert lines(r.out)[1] == "[J\u00fcrgen] 004a00fc007200670065006e"


def test_an_unclosed_quote_takes_a_whole_character(java_classes, run_linux, tmp_path):
    # The word loses its first and last character, as before, but never a
    # part of one: no U+FFFD reaches main or the VM.
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Args", AppOptions='"unclosed Zo\u00eb')
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 0, r.err
    assert lines(r.out) == ["count=1", "[unclosed Zo] " + "".join(f"{ord(c):04x}" for c in "unclosed Zo")]
    exe = install_app(tmp_path / "vm", java_classes, "corvid.e2e.Where",
                      JvmOptions='-Xshare:auto "-Dprobe.x=\u0915\u093e')
    r = run_linux(exe, "probe.x", cwd=tmp_path)
    assert r.code == 0, r.err
    assert "probe.x=\u0915" in lines(r.out)


def test_system_exit_code_is_the_process_exit_code(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Ending")
    r = run_linux(exe, "exit", "3", cwd=tmp_path)
    assert (r.code, lines(r.out), r.err) == (3, ["exiting"], "")


def test_a_non_daemon_thread_keeps_the_process_until_it_ends(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Ending")
    r = run_linux(exe, "worker", cwd=tmp_path)
    assert r.code == 0, r.err
    assert lines(r.out) == ["main returned", "worker done"]


@pytest.mark.parametrize("stack_kib", [None, 1024, "unlimited"], ids=["default", "small", "unlimited"])
def test_the_main_thread_recovers_from_a_stack_overflow(java_classes, run_linux, tmp_path, stack_kib):
    # The VM runs on the launcher's primordial thread, whose stack is the
    # process stack: its guard zones must work whatever its limit.
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Ending")
    cmd = [str(exe), "recurse"]
    if stack_kib is not None:
        cmd = ["/bin/sh", "-c", f'ulimit -s {stack_kib} && exec "$0" "$@"', *cmd]
    r = subprocess.run(cmd, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert lines(r.stdout) == ["main recovered", "thread recovered"]


def test_the_launcher_does_not_link_the_jdk():
    # libjvm.so is loaded at run time from the path the search found.
    dynamic = subprocess.run(["readelf", "-d", str(corvid_harness.LINUX_LAUNCHER)], capture_output=True,
                             text=True, check=True).stdout
    needed = [line for line in dynamic.splitlines() if "(NEEDED)" in line]
    assert needed and not any("jvm" in line or "java" in line for line in needed)


def test_main_that_throws_fails_with_the_trace_in_the_error_log(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Ending", StdErrMode="1", StdErrFile="err.log")
    r = run_linux(exe, "throw", cwd=tmp_path)
    assert r.code == 255
    # HotSpot writes the "Exception in thread" prefix of the description to
    # the process's own standard error; the trace goes to System.err.
    assert r.err.endswith("Error invoking method: main(java/lang/String[])\n")
    assert "boom" not in r.err
    trace = (tmp_path / "err.log").read_text()
    assert "java.lang.IllegalStateException: boom from main" in trace
    assert "at corvid.e2e.Ending.main(Ending.java" in trace
    # The VM is destroyed as after a returned main: the other thread finishes.
    assert lines(r.out) == ["worker after throw"]


@pytest.mark.parametrize("main_class, message", [
    ("corvid.e2e.Missing", MISSING_CLASS),
    ("corvid.e2e.NoMain", "Error locating method: main(java/lang/String[])"),
])
def test_main_class_lookup_failures(java_classes, run_linux, tmp_path, main_class, message):
    exe = install_app(tmp_path / "app", java_classes, main_class)
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 255
    assert r.err.endswith(message + "\n")
    # The Java exception is described on the Java standard error first.
    error = "NoClassDefFoundError" if "Missing" in main_class else "NoSuchMethodError"
    assert f"java.lang.{error}" in r.err


def test_missing_class_trace_goes_to_the_error_log_when_redirected(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Missing", StdErrMode="1", StdErrFile="e.log")
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 255
    assert r.err.endswith(MISSING_CLASS + "\n") and "NoClassDefFoundError" not in r.err
    assert "java.lang.NoClassDefFoundError: corvid/e2e/Missing" in (tmp_path / "e.log").read_text()


def test_a_second_instance_is_refused_while_the_first_runs(java_classes, run_linux, tmp_path):
    first_exe = install_app(tmp_path / "one", java_classes, "corvid.e2e.Hold", AllowMultipleInstances="0")
    second_exe = install_app(tmp_path / "two", java_classes, "corvid.e2e.Hold", AllowMultipleInstances="0")
    release = tmp_path / "release"
    # The lock folder is the test's own, so nothing is left in the user's.
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    env = {"XDG_RUNTIME_DIR": str(runtime)}
    first = subprocess.Popen([str(first_exe), str(release)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, cwd=tmp_path, env={**os.environ, **env})
    try:
        assert first.stdout.readline() == "held\n"
        # Another executable with the same main class shares the mutex.
        r = run_linux(second_exe, str(release), cwd=tmp_path, env=env)
        assert (r.code, r.out, r.err) == (0, "", "An instance of this program is already running.\n")
    finally:
        release.touch()
        out, err = first.communicate(timeout=60)
    assert first.returncode == 0, err
    assert out == "released\n"
    # Once the first has ended, the next start runs.
    r = run_linux(second_exe, str(release), cwd=tmp_path, env=env)
    assert (r.code, lines(r.out)) == (0, ["held", "released"])
