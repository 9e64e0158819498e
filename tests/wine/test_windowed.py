"""The windowed launcher corvidw.exe of both builds beside the console one:
its headers and resources, corvid-pack, reports through message boxes
(recorded through CORVID_TEST_MESSAGE_BOXES instead of shown), the
CORVID_DEBUG file, and a second instance bringing the first one's window to
the foreground, on a Wine desktop of its own that can hold windows."""
import subprocess
import time

import corvid_harness
import pefile
import pytest
from test_resources import resources
from wine_support import read_record, vm_library

KINDS = {"console": "corvid.exe", "windowed": "corvidw.exe"}
ERROR_STYLE = 0x00010010  # MB_OK | MB_ICONERROR | MB_SETFOREGROUND
INFO_STYLE = 0x00010040  # MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND
NO_JRE = {"JvmSearchOrder": "0", "JvmPath": r"nowhere\jvm.dll"}
NO_JRE_HINTS = {"console": "Set CORVID_DEBUG=1 to see where Java was looked for.",
                "windowed": "Set CORVID_DEBUG to a file's path to see in it where Java was looked for."}


@pytest.fixture(params=sorted(KINDS))
def kind(request):
    return request.param


def built(build, kind):
    return corvid_harness.WIN_BUILDS[build] / KINDS[kind]


def make_launcher(wine, build, kind, folder, settings, name=None):
    """A launcher of kind packed into folder; JvmPath names the test VM unless settings say otherwise."""
    folder.mkdir(parents=True, exist_ok=True)
    merged = {"JvmPath": wine.windows_path(vm_library(build))}
    merged.update(settings)
    target = folder / (name or KINDS[kind])
    corvid_harness.pack(built(build, kind), target, settings=merged)
    return target


def boxes(path):
    """The recorded boxes and requests: one list of tab-separated fields per line."""
    if not path.exists():
        return []
    return [line.split("\t") for line in path.read_text(encoding="utf-8").splitlines()]


def unescape(field):
    return field.replace("\\n", "\n").replace("\\r", "\r").replace("\\t", "\t").replace("\\\\", "\\")


def test_headers_and_resources_match_the_console_launcher(build):
    console = pefile.PE(str(built(build, "console")))
    windowed = pefile.PE(str(built(build, "windowed")))
    assert console.OPTIONAL_HEADER.Subsystem == 3
    assert windowed.OPTIONAL_HEADER.Subsystem == 2  # IMAGE_SUBSYSTEM_WINDOWS_GUI
    assert windowed.FILE_HEADER.Machine == console.FILE_HEADER.Machine
    assert windowed.OPTIONAL_HEADER.Magic == console.OPTIONAL_HEADER.Magic
    assert resources(windowed) == resources(console)
    imports = sorted(e.dll.decode().lower() for e in windowed.DIRECTORY_ENTRY_IMPORT)
    assert imports == sorted(e.dll.decode().lower() for e in console.DIRECTORY_ENTRY_IMPORT)


def test_corvid_pack_packs_and_prints_the_windowed_launcher(wine, build, tmp_path):
    jar = tmp_path / "app.jar"
    jar.write_bytes(b"PK\5\6" + b"\0" * 18)
    out = tmp_path / "app.exe"
    corvid_harness.pack(built(build, "windowed"), out, settings={"MainClass": "com.example.Main", **NO_JRE},
                        packages=[jar])
    values, packages = corvid_harness.print_launcher(out)
    assert values["MainClass"] == "com.example.Main" and values["JvmPath"] == NO_JRE["JvmPath"]
    assert [p[:2] for p in packages] == [("app.jar", 22)]
    packed = pefile.PE(str(out))
    assert packed.OPTIONAL_HEADER.Subsystem == 2
    assert packed.OPTIONAL_HEADER.CheckSum == packed.generate_checksum()
    # Packing the packed one again with the same settings changes nothing.
    again = tmp_path / "again.exe"
    corvid_harness.pack(out, again)
    assert again.read_bytes() == out.read_bytes()


# id, settings, style of the box, its text, exit code
REPORT_CASES = [
    ("no-runtime", {**NO_JRE, "MsgNoJre": "No Java here: 100%% sure"}, ERROR_STYLE,
     "No Java here: 100% sure\n{no_jre_hint}", 255),
    ("service-only", {"ServiceName": "CorvidBoxTest", "ServiceOnly": "1", "MsgServiceOnly": "Run me as a service."},
     INFO_STYLE, "Run me as a service.", 0),
    ("main-throws", {"MainClass": "probe.Throws"}, ERROR_STYLE, "Error invoking method: main(java/lang/String[])",
     255),
]


@pytest.mark.parametrize("settings,style,text,code", [c[1:] for c in REPORT_CASES], ids=[c[0] for c in REPORT_CASES])
def test_each_report_is_one_box_with_the_icon_of_its_kind(wine, build, kind, tmp_path, settings, style, text, code):
    scripts = tmp_path / "scripts"
    scripts.mkdir()
    (scripts / "probe.Throws.testvm").write_text("throw java.lang.IllegalStateException broken\n")
    merged = {"MainClass": "probe.Hello", "JvmOptions": "-Dtestvm.scripts=" + wine.windows_path(scripts),
              "StdOutMode": "0", "StdErrMode": "0"}
    merged.update(settings)
    exe = make_launcher(wine, build, kind, tmp_path / "my app", merged, name="My App.exe")
    record = tmp_path / "boxes.txt"
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(record)})
    assert r.code == code, r.err
    # Where the diagnosis would go differs: the console, or a file.
    text = text.format(no_jre_hint=NO_JRE_HINTS[kind])
    if kind == "console":
        # The console launcher keeps its streams, the test switch set or not.
        assert not record.exists()
        assert text in (r.out if style == INFO_STYLE else r.err)
        return
    assert text not in r.out + r.err
    assert [box[:3] + [unescape(box[3])] for box in boxes(record)] == [["box", f"0x{style:08X}", "My App.exe", text]]


@pytest.mark.parametrize("product", ["Greeter \u00c9dition \u65e5\u672c", "Corvid"], ids=["packed", "shipped"])
def test_a_box_is_titled_with_the_product_name_packed(wine, build, tmp_path, product):
    exe = make_launcher(wine, build, "windowed", tmp_path / "app",
                        {**NO_JRE, "MainClass": "probe.Hello", "ProductName": product}, name="greeter.exe")
    record = tmp_path / "boxes.txt"
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(record)})
    assert (r.code, r.out, r.err) == (255, "", "")
    # The shipped name names no application: the file name stays the title.
    title = "greeter.exe" if product == "Corvid" else product
    assert [box[:3] for box in boxes(record)] == [["box", f"0x{ERROR_STYLE:08X}", title]]


def test_an_internal_error_keeps_its_lines_in_one_box(wine, build, tmp_path):
    # An argument file that can't be read: the message, an empty line and the reason.
    exe = make_launcher(wine, build, "windowed", tmp_path / "app",
                        {"MainClass": "corvid.test.Hello", "JvmOptions": "@missing.txt"})
    record = tmp_path / "boxes.txt"
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(record)})
    assert (r.code, r.out, r.err) == (255, "", "")
    (shown,) = boxes(record)
    assert shown[:3] == ["box", f"0x{ERROR_STYLE:08X}", "corvidw.exe"]
    text = unescape(shown[3])
    assert text.startswith("Error accessing file/directory: missing.txt\n\nReason: ") and text.endswith("\r\n")


def test_a_long_report_is_cut_between_characters(wine, build, kind, tmp_path):
    # The message part of the report holds 4095 bytes: 32 of its own text,
    # then the name, whose two-byte characters reached past it by one byte.
    name = "\u00e9" * 2100
    exe = make_launcher(wine, build, kind, tmp_path / "app", {"MainClass": "corvid.test.Hello",
                                                               "JvmOptions": "@" + name})
    record = tmp_path / "boxes.txt"
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(record)})
    assert r.code == 255
    if kind == "console":
        text = r.err.encode("latin-1").decode("utf-8")
    else:
        (shown,) = boxes(record)
        text = unescape(shown[3])
    assert text.startswith(f"Error accessing file/directory: {name[:2031]}\n\nReason: "), text[:80]


def test_the_java_home_candidate_is_printed_not_shown_in_a_box(wine, build, kind, tmp_path):
    # corvidw.exe stopped at every start with an information box naming the
    # candidate, until it was clicked.
    home = tmp_path / "no jdk"
    exe = make_launcher(wine, build, kind, tmp_path / "app", {"JvmSearchOrder": "5", "MainClass": "probe.Hello",
                                                               "MsgNoJre": "No Java found"})
    record = tmp_path / "boxes.txt"
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(record),
                                          "JAVA_HOME": wine.windows_path(home)})
    assert r.code == 255
    candidate = wine.windows_path(home)
    if kind == "console":
        assert r.out.startswith(candidate + "\\"), r.out
        assert r.err.startswith("No Java found\n") and candidate not in r.err, r.err
        return
    # One box, the error's; the candidate went to standard output.
    (shown,) = boxes(record)
    assert shown[:3] == ["box", f"0x{ERROR_STYLE:08X}", "corvidw.exe"]
    assert unescape(shown[3]).startswith("No Java found\n") and candidate not in shown[3], shown
    assert r.out.startswith(candidate + "\\"), r.out


def test_a_report_whose_box_cant_be_shown_reaches_the_redirected_streams(wine, build, tmp_path):
    # The record names a folder, so the box is shown, and fails at once on
    # Wine's desktop without a display: the report was lost.
    exe = make_launcher(wine, build, "windowed", tmp_path / "app", {**NO_JRE, "MainClass": "probe.Hello",
                                                                     "MsgNoJre": "No Java here"})
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(tmp_path)})
    assert (r.code, r.out) == (255, "")
    assert r.err.startswith("No Java here\n"), r.err


def test_a_test_record_that_cant_be_written_shows_nothing_less(wine, build, tmp_path):
    # The switch names a folder: the record fails, the box is shown (and fails
    # at once on Wine's desktop without a display), the run goes on.
    exe = make_launcher(wine, build, "windowed", tmp_path / "app", {**NO_JRE, "MainClass": "probe.Hello"})
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(tmp_path),
                                          "WINEDEBUG": "+dialog"})
    assert r.code == 255
    assert "trace:dialog:DIALOG_ParseTemplate32" in r.err  # the message box's dialog was built
    # With a record that can be written, no box is built.
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(tmp_path / "boxes.txt"),
                                          "WINEDEBUG": "+dialog"})
    assert r.code == 255 and "DIALOG_ParseTemplate32" not in r.err
    assert len(boxes(tmp_path / "boxes.txt")) == 1


def test_corvid_debug_goes_to_the_file_it_names(wine, build, kind, tmp_path):
    exe = make_launcher(wine, build, kind, tmp_path / "app", {**NO_JRE, "MainClass": "probe.Hello"})
    debug = tmp_path / "debug.txt"
    record = tmp_path / "boxes.txt"
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_DEBUG": wine.windows_path(debug),
                                          "CORVID_TEST_MESSAGE_BOXES": wine.windows_path(record)})
    assert r.code == 255
    line = 'corvid: search order tried: "0" (0 JvmPath)'
    if kind == "console":
        assert line in r.err and not debug.exists()
    else:
        assert line not in r.err
        lines = debug.read_text().splitlines()
        assert lines[:2] == ["corvid: INI file: none is read (IniFile is empty)", "corvid: method 0: JvmPath"]
        assert lines[-1] == line
        assert len(boxes(record)) == 1


def test_corvid_debug_naming_no_writable_file_goes_to_the_debugger_output(wine, build, tmp_path):
    exe = make_launcher(wine, build, "windowed", tmp_path / "app", {**NO_JRE, "MainClass": "probe.Hello"})
    r = wine.run(exe, cwd=tmp_path, env={"CORVID_DEBUG": wine.windows_path(tmp_path),  # a folder
                                          "CORVID_TEST_MESSAGE_BOXES": wine.windows_path(tmp_path / "boxes.txt"),
                                          "WINEDEBUG": "-all,warn+seh"})
    assert r.code == 255
    # Wine traces the debugger output on this channel.
    assert 'OutputDebugStringA "corvid: search order tried: \\"0\\" (0 JvmPath)\\n"' in r.err, r.err


class Desktop:
    """Programs started on a Wine desktop of their own with the null display
    driver, where windows can be made and activated without a display."""

    def __init__(self, wine, name, env):
        self.wine = wine
        self.name = name
        self.env = dict(wine.env, **env)

    def command(self, exe):
        return ["wine", "explorer", f"/desktop={self.name},640x480,null", str(exe)]

    def start(self, exe):
        return subprocess.Popen(self.command(exe), env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def run(self, exe):
        return subprocess.run(self.command(exe), env=self.env, capture_output=True, timeout=60)


def wait_for_line(path, line, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists() and line in read_record(path):
            return True
        time.sleep(0.1)
    return False


# id, the first instance's script, what the second instance records
FOREGROUND_CASES = [
    ("minimized-window", "window minimized Corvid first window\n", "Corvid first window", "brought"),
    ("no-window", "", "", "no window"),
]


@pytest.mark.parametrize("script,title,outcome", [c[1:] for c in FOREGROUND_CASES],
                         ids=[c[0] for c in FOREGROUND_CASES])
def test_a_second_instance_brings_the_first_to_the_foreground(wine, build, kind, tmp_path, script, title, outcome):
    done = tmp_path / "done"
    scripts = tmp_path / "scripts"
    scripts.mkdir()
    main_class = f"probe.Single{build}{kind}{outcome.replace(' ', '')}"
    (scripts / f"{main_class}.testvm").write_text(
        script + "println out ready\nwait-for-file " + wine.windows_path(done) + "\n")
    folder = tmp_path / "app"
    exe = make_launcher(wine, build, kind, folder, {
        "MainClass": main_class, "AllowMultipleInstances": "0", "AppOptions": "", "StdOutMode": "0", "StdErrMode": "0",
        "JvmOptions": "-Dtestvm.scripts=" + wine.windows_path(scripts)})
    record = tmp_path / "boxes.txt"
    desktop = Desktop(wine, f"corvid-{build}-{kind}-{len(script)}",
                      {"CORVID_TEST_MESSAGE_BOXES": wine.windows_path(record)})
    vm_record = folder / "testvm-options.txt"
    first = desktop.start(exe)
    try:
        assert wait_for_line(vm_record, "main probe/" + main_class[len("probe."):] + " call 1 on main with 0 arguments")
        assert not title or wait_for_line(vm_record, f"window {title} shown")
        assert not any(line.startswith("window activated") for line in read_record(vm_record))
        second = desktop.run(exe)
        assert second.returncode == 0
        requests = [b for b in boxes(record) if b[0] == "foreground"]
        assert len(requests) == 1, boxes(record)
        assert requests[0][1].isdigit() and requests[0][2:] == [title, outcome]
        if title:
            assert wait_for_line(vm_record, f"window activated {title}")
        if kind == "windowed":
            # The report came first, as its own box.
            assert boxes(record)[0] == ["box", f"0x{ERROR_STYLE:08X}", "corvidw.exe",
                                        "An instance of this program is already running."]
        # Only the first instance ran main.
        assert sum(line.startswith("main ") for line in read_record(vm_record)) == 1
    finally:
        done.write_text("")
        first.wait(timeout=60)
