"""Names from outside code page 1252 through a whole run of both Windows
launchers: install folder, start folder, class path folders and jars, an
environment variable, a log file, an argument and a property value, read from
INI files in UTF-16 and in the ANSI code page; the registry's runtime keys; a
log file beyond MAX_PATH. Each name is checked where it arrives: the test VM's
record (UTF-8), the file system, the launcher's own output."""
import re
import subprocess
import time

import corvid_harness
import pytest
from service_support import Services
from wine_support import console_launcher, reached_paths, read_record, record_options, vm_library

RUNNING, STOPPED = 4, 1

# One table of names for the whole run.
NAMES = {
    "install": "Łódź app",
    "start": "Ελληνικά start",
    "classpath": "日本語 lib",
    "listed": "Ελληνικά",
    "jar": "😀.jar",
    "argument": "Łódź Ελληνικά 日本語 😀",
    "runtime": "日本語 runtime 😀",
}
SCRIPT = "args\nproperty corvid.name\ncwd\n"

# id, INI text encoding, property value, log file name: the ANSI file only
# holds what the ANSI code page (1252 in the test prefix) can spell, and its
# bytes arrive as the same characters.
INI_CASES = [
    ("utf16-with-bom", "utf-16", "Łódź_Ελληνικά_日本語_😀", "😀 Łódź.log"),
    ("ansi", "cp1252", "Café_Ünïcödé_ß", "Résumé.log"),
    # Notepad's default: was read in the ANSI code page, "Zoë" arriving as "ZoÃ«".
    ("utf8-without-bom", "utf-8", "Zoë_Łódź_日本語_😀", "😀 Zoë.log"),
    ("utf8-with-bom", "utf-8-sig", "Zoë_Łódź_日本語_😀", "😀 Zoë.log"),
]


def is_ansi(text):
    """Whether the test prefix's ANSI code page (1252) holds text."""
    try:
        text.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


def run_bytes(wine, exe, *args, cwd, env=None):
    """A run whose output stays bytes: the launcher writes UTF-8 to a pipe."""
    result = subprocess.run(["wine", str(exe), *args], cwd=cwd, env=dict(wine.env, **(env or {})),
                            capture_output=True, timeout=120)
    return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


def write_ini(path, encoding, lines):
    text = "\r\n".join(["[Application Configuration]"] + lines) + "\r\n"
    # Python's "utf-16" writes the byte order mark, little-endian here.
    path.write_bytes(text.encode(encoding))


@pytest.mark.parametrize("encoding,value,log_name", [c[1:] for c in INI_CASES], ids=[c[0] for c in INI_CASES])
def test_every_name_reaches_java_and_the_files(wine, build, tmp_path, encoding, value, log_name):
    app = tmp_path / NAMES["install"]
    start = tmp_path / NAMES["start"]
    class_path = tmp_path / NAMES["classpath"]
    listed = app / "lib" / NAMES["listed"]
    for folder in (start, class_path, listed):
        folder.mkdir(parents=True)
    (listed / NAMES["jar"]).write_bytes(b"")
    (class_path / "app.jar").write_bytes(b"")
    vm = tmp_path / "vm"
    vm.mkdir()
    (vm / "corvid.uni.Show.testvm").write_text(SCRIPT, encoding="utf-8")
    record = vm / "record.txt"
    exe = console_launcher(wine, build, app, {
        "MainClass": "corvid.uni.Show", "ClassPath": r"%CORVID_CP%\app.jar;lib", "IniFile": "app.ini",
        "AppOptions": "", "StdErrMode": "0"}, private_runtime=True)
    write_ini(app / "app.ini", encoding, [
        f"JvmOptions=-Dtestvm.scripts={wine.windows_path(vm)} -Dtestvm.record={wine.windows_path(record)} "
        f"-Dcorvid.name={value}",
        f"StdOutFile={log_name}"])

    code, out, err = run_bytes(wine, exe, NAMES["argument"], cwd=start,
                               env={"CORVID_CP": wine.windows_path(class_path), "CORVID_DEBUG": "1"})
    assert code == 0, err
    base = wine.windows_path(app)
    lines = read_record(record)
    assert lines[0] == f"library {base}\\JRE\\bin\\client\\jvm.dll"
    options = record_options(record)
    # A value the ANSI code page can't hold reaches Java through setProperty;
    # paths reach the VM as short aliases of the same files.
    if is_ansi(value):
        assert f"-Dcorvid.name={value}" in options
    else:
        assert f"setProperty corvid.name={value}" in lines
    assert reached_paths(record, "-Djava.class.path=") == (
        f"{wine.windows_path(class_path)}\\app.jar;{base}\\lib;{base}\\lib\\{NAMES['listed']}\\{NAMES['jar']}")
    assert reached_paths(record, "-Duser.dir=") == wine.windows_path(start)
    assert f"setProperty corvid.exe.path={base}\\corvid.exe" in lines
    assert f"argument {NAMES['argument']}" in lines
    log = start / log_name
    assert any(line.startswith("new FileOutputStream #") and line.endswith(f" {log_name} truncate")
               for line in lines), "\n".join(lines)
    assert log.read_text(encoding="utf-8").splitlines() == [
        "argc=1", f"argv[0]={NAMES['argument']}", f"corvid.name={value}", f"cwd={wine.windows_path(start)}"]


# The 32-bit launcher reads the 32-bit registry view of the 64-bit prefix.
VIEWS = {"win32": "/reg:32", "win64": "/reg:64"}
JRE_KEY = r"HKLM\Software\JavaSoft\Java Runtime Environment"


def test_a_registered_runtime_in_a_unicode_folder_loads(wine, build, tmp_path):
    runtime = tmp_path / NAMES["runtime"]
    runtime.mkdir()
    library = runtime / "testvm.dll"
    library.write_bytes(vm_library(build).read_bytes())
    key = JRE_KEY + r"\1.8"
    wine.cmd("reg", "add", key, "/v", "RuntimeLib", "/t", "REG_SZ", "/d", wine.windows_path(library), "/f",
             VIEWS[build])
    try:
        app = tmp_path / NAMES["install"]
        exe = corvid_harness.install_launcher(build, app, settings={
            "JvmSearchOrder": "1", "MainClass": "corvid.test.Hello", "StdOutMode": "0", "StdErrMode": "0"})
        code, out, err = run_bytes(wine, exe, NAMES["argument"], cwd=app, env={"CORVID_DEBUG": "1"})
        assert (code, out) == (0, f"Hello\r\n{NAMES['argument']}\r\n"), err
        assert read_record(app / "testvm-options.txt")[0] == f"library {wine.windows_path(library)}"
        # The launcher's own report of its search, on a pipe: UTF-8 bytes.
        assert f"corvid:   {wine.windows_path(library)}: taken" in err.splitlines(), err
    finally:
        wine.cmd("reg", "delete", JRE_KEY, "/f", VIEWS[build], check=False)


def test_a_log_file_beyond_max_path_is_written(wine, build, tmp_path):
    # Names of 56 to 60 characters, each of them far from 1252, until the full
    # path of the log file is well past 260 characters.
    # More of them where the temporary folder is short, so the verdict never
    # depends on where the test runs.
    deep = tmp_path / "logs"
    parts = ["日本語" * 20, "Ελληνικά" * 7, "Łódź" * 15]
    while len(wine.windows_path(deep / "😀.log")) <= 300:
        deep = deep / parts[0]
        parts.append(parts.pop(0))
    deep.mkdir(parents=True)
    log = deep / "😀.log"
    log_path = wine.windows_path(log)
    assert len(log_path) > 300
    app = tmp_path / "app"
    exe = console_launcher(wine, build, app, {
        "MainClass": "corvid.test.Hello", "StdOutMode": "1", "StdOutFile": "out.log", "StdErrMode": "0",
        "IniFile": "app.ini"})
    write_ini(app / "app.ini", "utf-16", [f"StdOutFile={log_path}"])
    code, out, err = run_bytes(wine, exe, NAMES["argument"], cwd=app)
    assert code == 0, err
    assert log.read_bytes().decode("utf-8") == f"Hello\r\n{NAMES['argument']}\r\n"


def test_a_packaged_jar_with_a_unicode_name_is_extracted_and_on_the_class_path(wine, build, tmp_path):
    jar = tmp_path / f"{NAMES['classpath']} {NAMES['jar']}"
    jar.write_bytes(b"PK\3\4 unicode")
    app = tmp_path / NAMES["install"]
    exe = corvid_harness.install_launcher(build, app, packages=[jar], settings={
        "MainClass": "corvid.test.Hello", "ClassPath": "", "ExtractDirMode": "0", "StdOutMode": "0",
        "StdErrMode": "0", "JvmPath": wine.windows_path(vm_library(build))})
    code, out, err = run_bytes(wine, exe, cwd=app)
    assert code == 0, err
    assert (app / jar.name).read_bytes() == jar.read_bytes()
    assert reached_paths(app / "testvm-options.txt", "-Djava.class.path=") == f".\\{jar.name}"


SERVICES_KEY = r"HKLM\System\CurrentControlSet\Services"


def registry_string(wine, export, key, value):
    """A string value as `wine reg export` writes it: a UTF-16 file, where a
    plain string is quoted and an expandable one is hex(2) bytes of UTF-16."""
    wine.cmd("reg", "export", key, wine.windows_path(export), "/y")
    text = export.read_bytes().decode("utf-16").replace("\\\r\n", "").replace("\r\n ", "")
    for line in text.splitlines():
        if line.startswith(f'"{value}"=hex(2):'):
            data = bytes(int(b, 16) for b in line.split(":", 1)[1].replace(" ", "").split(",") if b)
            return data.decode("utf-16-le").rstrip("\0")
        if line.startswith(f'"{value}"="'):
            return line.split("=", 1)[1][1:-1].replace("\\\\", "\\")
    raise AssertionError(f"{value} not in {text}")


def unescape_wine(text):
    """Wine's trace spells a character beyond ASCII as \\HHHH, one UTF-16 unit each."""
    units = re.sub(r"\\([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), text)
    return units.encode("utf-16", "surrogatepass").decode("utf-16")


def test_a_service_with_a_unicode_name_and_description(wine, build, tmp_path):
    services = Services(wine, build, tmp_path)
    try:
        description = f"{NAMES['argument']} description"
        # The record and scripts named relative to the service's folder, which
        # is current: the ANSI code page can't hold its name, and the test VM
        # reads these two at creation.
        name, exe = services.launcher(NAMES["listed"] + "😀", settings={
            "ServiceDescription": description, "ServiceAppOptions": NAMES["argument"],
            "JvmOptions": "-Dtestvm.record=record.txt -Dtestvm.scripts=."})
        assert name == f"Corvid{NAMES['listed']}😀{build}"
        r = wine.run(exe, "-install", timeout=60)
        assert r.code == 0, r.err
        assert r.out.encode("latin-1").decode("utf-8") == f"Service installed: {name}\n"
        assert registry_string(wine, tmp_path / "service.reg", SERVICES_KEY + "\\" + name,
                               "Description") == description
        offset = services.log_offset()
        started = services.sc("start", name)
        assert started.code == 0, started.out + started.err
        services.wait_for(name, RUNNING)
        record = exe.parent / "record.txt"
        deadline = time.monotonic() + 20
        # ServiceAppOptions is split at its spaces, as AppOptions is.
        words = [f"argument {word}" for word in NAMES["argument"].split()]
        while words[-1] not in (read_record(record) if record.exists() else []):
            assert time.monotonic() < deadline, "\n".join(read_record(record)) if record.exists() else "no record"
            time.sleep(0.3)
        lines = read_record(record)
        at = lines.index(words[0])
        assert lines[at:at + len(words)] == words
        services.sc("stop", name)
        services.wait_for(name, STOPPED)
        texts = [unescape_wine(e.text) for e in services.events_since(offset)]
        assert texts == [f"The {name} service has started.", f"The {name} service has stopped."], texts
    finally:
        services.cleanup()


def test_an_extraction_folder_beyond_max_path_is_written_and_used(wine, build, tmp_path):
    # The launcher's folder stays below MAX_PATH, as the current directory
    # must; the extraction folder beside it (mode 1: named by the stored
    # main-class text) and the files in it are past it.
    app = tmp_path
    while len(wine.windows_path(app)) < 200:
        app = app / ("日本語" * 5)
    jar = tmp_path / f"{NAMES['listed']} {'😀' * 20}.jar"
    jar.write_bytes(b"PK\3\4 long")
    exe = corvid_harness.install_launcher(build, app, packages=[jar], settings={
        "MainClass": "corvid.test.Hello", "ClassPath": "", "ExtractDirMode": "1", "StdOutMode": "0",
        "StdErrMode": "0", "JvmPath": wine.windows_path(vm_library(build))})
    code, out, err = run_bytes(wine, exe, cwd=app)
    assert code == 0, err
    folders = [p for p in app.iterdir() if p.is_dir()]
    assert len(folders) == 1, folders
    extracted = folders[0] / jar.name
    assert len(wine.windows_path(extracted)) > 260
    assert extracted.read_bytes() == jar.read_bytes()
    assert (folders[0] / corvid_harness.INSTANCES_LOCK).exists()
    # Named from the launcher's folder, which is current.
    assert (reached_paths(app / "testvm-options.txt", "-Djava.class.path=") ==
            f".\\{folders[0].name}\\{jar.name}")
