"""Hostile configuration and input for the Linux launcher.

Every row must end in a clear report or a correct run: never a crash, a hang,
a sanitizer report (in the linux-asan build) or a write outside the places
the configuration names. Each run happens in a sandbox (its own start folder,
HOME and TMPDIR) whose every file is compared before and after."""
import os
import pathlib
import random
import shutil
import stat
import struct
import subprocess

import corvid_harness
import pytest
import slots_def

JDK_HOME = pathlib.Path(os.path.realpath(shutil.which("javac"))).parents[1]
LIBJVM = JDK_HOME / "lib" / "server" / "libjvm.so"
LONG = 100_000
FORMATS = "%n%n%s%s%d"
RAN = "hostile main ran"

MAIN_SOURCE = """
public class HostileMain {
    public static void main(String[] args) {
        System.out.println("%s");
        for (int i = 0; i < args.length; i++) System.out.println("arg[" + i + "]=" + args[i]);
    }
}
""" % RAN


@pytest.fixture(scope="session")
def classes(tmp_path_factory):
    out = tmp_path_factory.mktemp("hostile-classes")
    (out / "HostileMain.java").write_text(MAIN_SOURCE)
    subprocess.run([str(JDK_HOME / "bin" / "javac"), "-d", str(out), str(out / "HostileMain.java")], check=True)
    return out


def base_settings(classes):
    """A configuration that runs HostileMain; rows change it."""
    return {
        "MainClass": "HostileMain",
        "ClassPath": str(classes),
        "JvmPath": str(LIBJVM),
        "JvmSearchOrder": "0",
        "JvmOptions": "-Xmx64m -XX:-UsePerfData",
        "AppOptions": "",
        "StdOutMode": "0",
        "StdErrMode": "0",
        "ExtractDirMode": "1",
        "AllowMultipleInstances": "1",
    }


class Sandbox:
    """app/ holds the launcher, start/ is the current folder at start, home/
    and tmp/ are HOME and TMPDIR. allowed names the paths (relative to the
    sandbox) a row may create or change."""

    def __init__(self, root, start_name="start"):
        self.root = root
        self.app = root / "app"
        self.start = root / start_name
        self.home = root / "home"
        self.tmp = root / "tmp"
        for d in (self.app, self.start, self.home, self.tmp):
            d.mkdir(parents=True, exist_ok=True)

    def env(self, extra=None):
        env = {k: v for k, v in os.environ.items() if k not in ("JAVA_HOME", "XDG_RUNTIME_DIR")}
        env.update({"HOME": str(self.home), "TMPDIR": str(self.tmp), "LANG": "C.UTF-8"})
        if extra:
            env.update(extra)
        return env

    def snapshot(self):
        state = {}
        for dirpath, dirnames, filenames in os.walk(self.root, followlinks=False):
            for name in dirnames + filenames:
                p = pathlib.Path(dirpath) / name
                st = os.lstat(p)
                kind = "dir" if os.path.isdir(p) and not os.path.islink(p) else "file"
                state[str(p.relative_to(self.root))] = (kind, None if kind == "dir" else (st.st_size, st.st_mtime_ns))
        return state


def check_writes(before, after, allowed):
    changed = [p for p, v in after.items() if before.get(p) != v]
    stray = [p for p in changed if not any(p == a or p.startswith(a.rstrip("/") + "/") for a in allowed)]
    assert not stray, f"written outside the configured places: {stray[:10]}"


def check_outcome(r, expect, says=None, log=None):
    """log: the file the application's standard output went to, if any."""
    logged = log.read_text(encoding="utf-8", errors="replace") if log is not None and log.is_file() else ""
    output = r.out + r.err + logged
    assert r.code >= 0, f"the launcher died of signal {-r.code}:\n{output[-2000:]}"
    corvid_harness.judge_outcome(r.code, output, r.code == 0 and RAN in r.out + logged, expect)
    if says is not None:
        assert says in output, f"{says!r} is not in the output:\n{output[-2000:]}"


SLOT_IDS = {field: ident for ident, field, _, _ in slots_def.shipped_slots()}


def launch(run_linux, box, settings, args=(), env=None, allowed=(), expect="either", says=None,
           raw=None, bundle_blocks=None, packages=(), log=None):
    """Packs settings with corvid-pack, then stores the raw texts (field:
    text) as they are, past the packer's checks, and runs the launcher."""
    exe = box.app / "corvid"
    corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, exe, settings=settings, packages=packages)
    if raw or bundle_blocks:
        strings = {SLOT_IDS[field]: text for field, text in (raw or {}).items()}
        corvid_harness.rewrite_bundle(exe, strings=strings, blocks=bundle_blocks)
    before = box.snapshot()
    r = run_linux(exe, *args, cwd=box.start, env=box.env(env), timeout=90)
    check_writes(before, box.snapshot(), [str(box.app.relative_to(box.root) / "corvid"), *allowed])
    check_outcome(r, expect, says, log)
    return r


# --- every slot at its longest -------------------------------------------------

# What a 100,000-character value must give where the answer is known; other
# slots may end either way, but cleanly.
LONG_EXPECT = {
    "AppOptions": "run", "LeadingAppOptions": "run", "IniFile": "run", "StdOutFile": "report",
    "StdErrFile": "report", "JvmSearchOrder": "report", "JvmPath": "report", "JvmOptions": "report",
    "MainClass": "report", "ClassPath": "report", "WorkingDirectory": "report",
}
# Settings that make the launcher use the long slot.
LONG_USES = {
    "StdOutFile": {"StdOutMode": "1"}, "StdErrFile": {"StdErrMode": "1"},
    "WorkingDirectory": {"UseStartDirectory": "0"},
}


@pytest.mark.parametrize("field", [f for _, f, _, _ in slots_def.shipped_slots()])
def test_every_slot_at_its_longest(run_linux, classes, tmp_path, field):
    box = Sandbox(tmp_path)
    r = launch(run_linux, box, {**base_settings(classes), **LONG_USES.get(field, {})}, raw={field: "A" * LONG},
               expect=LONG_EXPECT.get(field, "either"))
    if field in ("AppOptions", "LeadingAppOptions"):
        assert "arg[0]=" + "A" * LONG in r.out


@pytest.mark.parametrize("message, trigger", [
    ("MsgNoJre", {"JvmPath": "/nonexistent/libjvm.so"}),
    ("MsgFindClass", {"MainClass": "no.such.Main"}),
])
def test_long_message_is_reported_whole(run_linux, classes, tmp_path, message, trigger):
    box = Sandbox(tmp_path)
    settings = {**base_settings(classes), **trigger}
    launch(run_linux, box, settings, raw={message: "B" * LONG}, expect="report", says="B" * 1000)


# --- format directives in texts ------------------------------------------------

MESSAGE_FIELDS = [f for _, f, kind, _ in slots_def.shipped_slots() if kind == "Message"]


@pytest.mark.parametrize("trigger", [
    {"JvmPath": "/nonexistent/libjvm.so"},
    {"MainClass": "no.such.Main"},
    {"JvmOptions": "-XX:+NoSuchCorvidOption"},
    {"StdOutMode": "1", "StdOutFile": "missing/folder/out.log"},
], ids=["no-runtime", "no-class", "bad-option", "log-folder-missing"])
def test_format_directives_in_every_message(run_linux, classes, tmp_path, trigger):
    box = Sandbox(tmp_path)
    settings = {**base_settings(classes), **trigger}
    launch(run_linux, box, settings, raw={m: FORMATS for m in MESSAGE_FIELDS}, expect="report", says="%n%n")


def test_format_directives_as_the_main_class(run_linux, classes, tmp_path):
    box = Sandbox(tmp_path)
    launch(run_linux, box, {**base_settings(classes), "MainClass": FORMATS}, expect="report", says=FORMATS)


def test_format_directives_in_arguments_and_log_names(run_linux, classes, tmp_path):
    box = Sandbox(tmp_path)
    settings = {**base_settings(classes), "AppOptions": FORMATS, "StdOutMode": "1", "StdOutFile": FORMATS + ".log"}
    launch(run_linux, box, settings, expect="run", allowed=[f"start/{FORMATS}.log"],
           log=box.start / f"{FORMATS}.log")
    log = box.start / f"{FORMATS}.log"
    assert log.exists(), "the log file with directives in its name was not written as named"
    assert f"arg[0]={FORMATS}" in log.read_text()


# --- long search orders and empty class paths ------------------------------------

@pytest.mark.parametrize("order, java_home, expect", [
    # Digits 0 to 4 find nothing here: a missing JvmPath and the registry
    # methods, which have no registry on Linux.
    ("01234" * 2000, None, "report"),
    ("0123456789" * 1000, str(JDK_HOME), "run"),
    ("4" * 9999 + "5", str(JDK_HOME), "run"),
], ids=["nothing-found", "every-digit", "java-home-last"])
def test_search_order_of_ten_thousand_digits(run_linux, classes, tmp_path, order, java_home, expect):
    box = Sandbox(tmp_path)
    settings = {**base_settings(classes), "JvmSearchOrder": order, "JvmPath": "/nonexistent/libjvm.so"}
    launch(run_linux, box, settings, env={"JAVA_HOME": java_home} if java_home else None, expect=expect)


@pytest.mark.parametrize("make, expect", [
    (lambda c: ";" * 50000, "report"),
    (lambda c: ";" * 25000 + str(c) + ";" * 25000, "run"),
], ids=["only-separators", "one-entry-among-separators"])
def test_class_path_of_fifty_thousand_separators(run_linux, classes, tmp_path, make, expect):
    box = Sandbox(tmp_path)
    launch(run_linux, box, {**base_settings(classes), "ClassPath": make(classes)}, expect=expect)


# --- unbalanced quotes ------------------------------------------------------------

QUOTE_FIELDS = ["JvmOptions", "AppOptions", "LeadingAppOptions", "ServiceAppOptions", "ServiceStopOptions",
                "ClassPath", "JvmPath", "WorkingDirectory", "StdOutFile"]
QUOTE_TEXTS = ['"', '"abc', 'abc "', 'a "b c', '"a b', '-Dx="a b']


@pytest.mark.parametrize("field", QUOTE_FIELDS)
def test_unbalanced_quotes_in_option_texts(run_linux, classes, tmp_path, field):
    for i, text in enumerate(QUOTE_TEXTS):
        box = Sandbox(tmp_path / str(i))
        settings = base_settings(classes)
        settings[field] = (settings[field] + " " + text).strip() if field == "JvmOptions" else text
        # Application arguments are passed on, whatever their quotes.
        expect = "run" if field in ("AppOptions", "LeadingAppOptions", "ServiceAppOptions", "ServiceStopOptions") \
            else "either"
        launch(run_linux, box, settings, expect=expect)


# --- a large INI file of random bytes ---------------------------------------------

def test_ten_megabyte_ini_file_of_random_bytes(run_linux, classes, tmp_path):
    box = Sandbox(tmp_path)
    rng = random.Random(8)
    (box.app / "app.ini").write_bytes(rng.randbytes(10 * 1024 * 1024))
    launch(run_linux, box, {**base_settings(classes), "IniFile": "app.ini"}, expect="run")


def test_random_ini_file_with_a_real_section_inside(run_linux, classes, tmp_path):
    box = Sandbox(tmp_path)
    rng = random.Random(9)
    junk = rng.randbytes(5 * 1024 * 1024).replace(b"[", b"(")
    section = b"\n[Application Configuration]\nAppOptions=from-the-ini\n"
    (box.app / "app.ini").write_bytes(junk + section + junk)
    r = launch(run_linux, box, {**base_settings(classes), "IniFile": "app.ini"}, expect="run")
    assert "arg[0]=from-the-ini" in r.out


# --- stored main class texts that the packer never writes ---------------------------

@pytest.mark.parametrize("stored", [
    "48656C6C6F4",            # odd length
    "4a4b4c4d4e",             # lower case
    "ZZ%%..//\\\\QQ",         # not hexadecimal
    "0F" * 5000,              # far longer than the 255 bytes it decodes to
    "",                       # empty
], ids=["odd-length", "lower-case", "non-hex", "ten-thousand-digits", "empty"])
def test_stored_main_class_texts_that_are_not_what_the_packer_writes(run_linux, classes, tmp_path, stored):
    box = Sandbox(tmp_path)
    launch(run_linux, box, base_settings(classes), raw={"MainClass": stored}, expect="report")


# --- class path trees -------------------------------------------------------------

def test_class_path_tree_forty_levels_deep(run_linux, classes, tmp_path):
    box = Sandbox(tmp_path)
    tree = box.root / "tree"
    deep = tree.joinpath(*[f"level{i}" for i in range(40)])
    deep.mkdir(parents=True)
    shutil.make_archive(str(deep / "main"), "zip", classes)
    os.rename(deep / "main.zip", deep / "main.jar")
    settings = {**base_settings(classes), "ClassPath": str(tree)}
    launch(run_linux, box, settings, expect="run")


def test_class_path_tree_with_a_link_loop(run_linux, classes, tmp_path):
    box = Sandbox(tmp_path)
    tree = box.root / "tree"
    (tree / "a" / "b").mkdir(parents=True)
    os.symlink("../..", tree / "a" / "b" / "up")
    shutil.make_archive(str(tree / "a" / "main"), "zip", classes)
    os.rename(tree / "a" / "main.zip", tree / "a" / "main.jar")
    settings = {**base_settings(classes), "ClassPath": str(tree)}
    launch(run_linux, box, settings, expect="run")


# --- damaged packaged-file tables ----------------------------------------------------

def entry(name, data=b"PK\x05\x06" + b"\0" * 18, time=0x01D9C1A2B3C4D5E6, size=None):
    return (name + b"\0" + struct.pack("<II", time & 0xFFFFFFFF, time >> 32)
            + struct.pack("<I", len(data) if size is None else size) + data)


GOOD = entry(b"good.jar")
DAMAGED_TABLES = {
    "negative-count": struct.pack("<i", -1) + GOOD,
    "count-too-large": struct.pack("<i", 3) + GOOD,
    "huge-count": struct.pack("<i", 0x7FFFFFFF) + GOOD,
    "short-count": b"\x01\x00",
    "name-without-nul": struct.pack("<i", 1) + b"x" * 300,
    "empty-name": struct.pack("<i", 1) + entry(b""),
    "dot-dot-name": struct.pack("<i", 1) + entry(b".."),
    "name-with-slash": struct.pack("<i", 1) + entry(b"../escaped.jar"),
    "name-with-backslash": struct.pack("<i", 1) + entry(b"..\\escaped.jar"),
    "absolute-name": struct.pack("<i", 1) + entry(b"/tmp/escaped.jar"),
    "device-name": struct.pack("<i", 1) + entry(b"CON.jar"),
    "name-too-long": struct.pack("<i", 1) + entry(b"n" * 300 + b".jar"),
    "time-cut-short": struct.pack("<i", 1) + b"cut.jar\0" + b"\x01\x02\x03",
    "size-past-end": struct.pack("<i", 1) + entry(b"big.jar", size=0xFFFFFFFF),
    "second-entry-damaged": struct.pack("<i", 2) + GOOD + entry(b"second.jar", size=1000),
}


@pytest.mark.parametrize("table", DAMAGED_TABLES.values(), ids=DAMAGED_TABLES.keys())
def test_damaged_packaged_tables(run_linux, classes, tmp_path, table):
    box = Sandbox(tmp_path)
    settings = base_settings(classes)
    extract_dir = "app/" + stored_main_class(tmp_path, settings["MainClass"])
    # The extraction reports the damage and start-up goes on without it.
    r = launch(run_linux, box, settings, bundle_blocks={16000: table}, allowed=[extract_dir], expect="run")
    assert "Internal error RC" in r.err, f"the damaged table was not reported:\n{r.err}"
    assert "Reason: \n" not in r.err.replace("\r", ""), f"the report has an empty reason:\n{r.err}"
    assert not (box.root / "escaped.jar").exists() and not pathlib.Path("/tmp/escaped.jar").exists()


@pytest.mark.parametrize("mode", ["1", "2"])
@pytest.mark.parametrize("stored", ["..", "../escape", "/tmp/corvid-hostile-escape", "a/../../escape"])
def test_stored_main_class_text_naming_a_folder_outside(run_linux, classes, tmp_path, mode, stored):
    # Modes 1 and 2 extract into a folder named by the stored text of slot
    # 1200; a hand-made launcher may store anything there.
    box = Sandbox(tmp_path)
    payload = tmp_path / "payload" / "hostile.jar"
    payload.parent.mkdir()
    payload.write_bytes(b"PK\x05\x06" + b"\0" * 18)
    settings = {**base_settings(classes), "ExtractDirMode": mode}
    r = launch(run_linux, box, settings, packages=[payload], raw={"MainClass": stored}, expect="report",
               allowed=[f"tmp/corvid-{os.getuid()}"])
    assert stored in r.err, f"the folder name was not reported:\n{r.err}"
    written = [p for p in box.root.rglob("hostile.jar") if p != payload]
    assert not written, f"extracted outside its folder: {written}"
    assert not pathlib.Path("/tmp/corvid-hostile-escape").exists()


def stored_main_class(tmp_path, main_class):
    """The stored text of slot 1200 as corvid-pack writes it for main_class."""
    probe = tmp_path / "probe"
    corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, probe, settings={"MainClass": main_class})
    stored = corvid_harness.read_bundle(probe)[1][1200].decode()
    probe.unlink()
    return stored


# --- non-ASCII and over-long paths ----------------------------------------------------

def test_non_ascii_start_directory_and_log_files(run_linux, classes, tmp_path):
    box = Sandbox(tmp_path, start_name="stärt-目录")
    settings = {**base_settings(classes), "StdOutMode": "1", "StdOutFile": "ausgabe-ü.log",
                "StdErrMode": "1", "StdErrFile": "fehler-ß.log", "AppOptions": "ünïcode"}
    launch(run_linux, box, settings, expect="run",
           allowed=["stärt-目录/ausgabe-ü.log", "stärt-目录/fehler-ß.log"], log=box.start / "ausgabe-ü.log")
    log = box.start / "ausgabe-ü.log"
    assert log.exists() and RAN in log.read_text(encoding="utf-8")
    assert "arg[0]=ünïcode" in log.read_text(encoding="utf-8")


def test_non_ascii_runtime_path(run_linux, classes, tmp_path):
    box = Sandbox(tmp_path)
    runtime = box.root / "läufzeit-運行"
    os.symlink(JDK_HOME, runtime)
    settings = {**base_settings(classes), "JvmPath": str(runtime / "lib" / "server" / "libjvm.so")}
    launch(run_linux, box, settings, expect="run")


def test_over_long_start_directory(run_linux, classes, tmp_path):
    # Far beyond the 260 characters of a Windows path, within Linux's limit.
    box = Sandbox(tmp_path, start_name="/".join(["s" * 200] * 10))
    settings = {**base_settings(classes), "StdOutMode": "1", "StdOutFile": "out.log"}
    rel = str(box.start.relative_to(box.root))
    launch(run_linux, box, settings, expect="either", allowed=[rel + "/out.log"], log=box.start / "out.log")


@pytest.mark.parametrize("field, value, expect", [
    ("StdOutFile", "L" * 300 + ".log", "report"),
    ("StdErrFile", "/".join(["e" * 250] * 20) + "/err.log", "report"),
    ("JvmPath", "/" + "/".join(["j" * 250] * 20) + "/libjvm.so", "report"),
    ("WorkingDirectory", "/".join(["w" * 250] * 20), "report"),
], ids=["log-name-too-long", "log-path-too-long", "runtime-path-too-long", "working-dir-too-long"])
def test_over_long_paths(run_linux, classes, tmp_path, field, value, expect):
    box = Sandbox(tmp_path)
    settings = {**base_settings(classes), field: value, "StdOutMode": "1", "StdErrMode": "1",
                "UseStartDirectory": "0" if field == "WorkingDirectory" else "1",
                "StdOutFile": settings_default(field, value, "StdOutFile", "out.log"),
                "StdErrFile": settings_default(field, value, "StdErrFile", "err.log")}
    launch(run_linux, box, settings, expect=expect, allowed=["start/out.log", "start/err.log"],
           log=box.start / "out.log")


def settings_default(field, value, name, default):
    return value if field == name else default


# --- a log file path that is a directory ----------------------------------------------

@pytest.mark.parametrize("stream", ["StdOutFile", "StdErrFile"])
@pytest.mark.parametrize("path", [".", "logs", "/"])
def test_log_file_path_that_is_a_directory(run_linux, classes, tmp_path, stream, path):
    box = Sandbox(tmp_path)
    (box.start / "logs").mkdir()
    mode = "StdOutMode" if stream == "StdOutFile" else "StdErrMode"
    settings = {**base_settings(classes), mode: "1", stream: path}
    launch(run_linux, box, settings, expect="report")


# --- a FIFO where a file is expected -------------------------------------------------

@pytest.mark.parametrize("case", ["ini-file", "runtime-library", "packaged-jar"])
def test_a_fifo_where_a_file_is_expected_holds_nothing_up(run_linux, classes, tmp_path, case):
    # Opened the plain way, a FIFO waits for a writer that never comes; the
    # run's time limit turns such a wait into a failure.
    box = Sandbox(tmp_path)
    settings = base_settings(classes)
    packages, allowed = [], []
    if case == "ini-file":
        fifo = box.app / "app.ini"
        settings["IniFile"] = "app.ini"  # taken to be missing: no overrides
    elif case == "runtime-library":
        fifo = box.app / "libjvm.so"
        settings["JvmPath"] = f"{fifo};{LIBJVM}"  # the next candidate is used
    else:
        jar = tmp_path / "payload" / "fifo.jar"
        jar.parent.mkdir()
        jar.write_bytes(b"PK\x05\x06" + b"\0" * 18)
        packages = [jar]
        folder = box.app / stored_main_class(tmp_path, settings["MainClass"])
        folder.mkdir()
        fifo = folder / "fifo.jar"  # taken to be a changed copy and replaced
        allowed = [str(folder.relative_to(box.root))]
    os.mkfifo(fifo)
    launch(run_linux, box, settings, packages=packages, allowed=allowed, expect="run")
    if case == "packaged-jar":
        assert fifo.is_file() and fifo.read_bytes() == jar.read_bytes()
    else:
        assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
