"""corvid-pack against the real launchers of all three builds: --print,
packing checked with an independent PE reader (pefile), the Linux bundle,
refusals, damaged inputs, determinism and runs of packed Linux launchers."""
import json
import os
import pathlib
import re
import struct
import shutil
import subprocess
import tempfile

import corvid_harness
import pefile
import pytest
import slots_def
from console_support import install_app, java_classes  # noqa: F401
from console_support import values as key_values

SOURCE = corvid_harness.SOURCE_DIR
BUILDS = ["linux", "win32", "win64"]
WINDOWS = ["win32", "win64"]
FILETIME_1970 = 116444736000000000
UTF8_NAMES_MARK = b"\xfe\xff\xff\xff"
# Outside code page 1252 and beyond the BMP.
WORLD_NAMES = ["\u0141\u00f3d\u017a", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "\u65e5\u672c\u8a9e",
               "\U0001F600"]


# ---------------------------------------------------------------- sources of truth

SLOTS = slots_def.shipped_slots()
# Ascending multiples of 16 from 1024, the first launchers' 1024..1920 all
# there; later slots may leave gaps.
IDS = [row[0] for row in SLOTS]
assert IDS == sorted(set(IDS)) and all(i % 16 == 0 for i in IDS) and set(range(1024, 1936, 16)) <= set(IDS)
FIELDS = {field: (sid, kind, default) for sid, field, kind, default in SLOTS}


def scramble_key():
    text = (SOURCE / "formats" / "slots.cpp").read_text()
    body = re.search(r"kScrambleKey\[kScrambleKeySize\] = \{([^}]*)\}", text).group(1)
    key = [int(x, 16) for x in re.findall(r"0x[0-9A-Fa-f]+", body)]
    assert len(key) == 17
    return key


KEY = scramble_key()


def scramble(plain):
    return "".join("%02X" % (b ^ KEY[i % 17]) for i, b in enumerate(plain.encode()))


def descramble(text):
    raw = bytes(int(text[i:i + 2], 16) ^ KEY[(i // 2) % 17] for i in range(0, len(text) - 1, 2))
    return raw.split(b"\0")[0].decode()


def message_table_bytes():
    """The two-message table of the event log, built from its layout."""
    blocks = struct.pack("<I", 2)
    blocks += struct.pack("<III", 0x40000001, 0x40000001, 28)
    blocks += struct.pack("<III", 0xC0000002, 0xC0000002, 40)
    entry = struct.pack("<HH", 12, 0) + b"%1\r\n" + b"\0" * 4
    return blocks + entry + entry


def filetime(path):
    return os.stat(path).st_mtime_ns // 100 + FILETIME_1970


def packaged_table_bytes(paths):
    """The first form while every name is ASCII, else the second (a mark, UTF-8 names)."""
    if not paths:
        return b"\0"
    names_ascii = all(pathlib.Path(p).name.isascii() for p in paths)
    out = (b"" if names_ascii else UTF8_NAMES_MARK) + struct.pack("<i", len(paths))
    for p in paths:
        data = pathlib.Path(p).read_bytes()
        ft = filetime(p)
        out += pathlib.Path(p).name.encode() + b"\0"
        out += struct.pack("<III", ft & 0xFFFFFFFF, ft >> 32, len(data)) + data
    return out


# (option, what stands at its path, the reason given)
NOT_A_FILE = [
    ("--config", "/dev/zero", "it is not a regular file"),
    ("--launcher", "/dev/zero", "it is not a regular file"),
    ("--package", "/dev/zero", "it is not a regular file"),
    ("--icon", "/dev/zero", "it is not a regular file"),
    ("--config", "fifo", "it is not a regular file"),
    ("--launcher", "fifo", "it is not a regular file"),
    ("--config", "sparse", "it is 17825792 bytes, more than the 16777216 corvid-pack reads from such a file"),
]


@pytest.mark.parametrize("option,path,reason", NOT_A_FILE, ids=[f"{o} {p}" for o, p, _ in NOT_A_FILE])
def test_what_is_not_a_bounded_regular_file_is_refused_with_its_reason(tmp_path, option, path, reason):
    # /dev/zero ended with std::bad_alloc (exit 134), and a FIFO waited for a writer.
    if path == "fifo":
        path = tmp_path / "fifo"
        os.mkfifo(path)
    elif path == "sparse":
        path = tmp_path / "sparse.ini"
        with open(path, "wb") as f:
            f.truncate(17 << 20)
    out = tmp_path / "out.exe"
    args = {"--launcher": path} if option == "--launcher" else {"--launcher": corvid_harness.launcher_path("win64"),
                                                                  option: path}
    code, _, err = run_pack(*(x for pair in args.items() for x in pair), "--out", out)
    assert (code, err) == (1, f"corvid-pack: {'--package: ' if option == '--package' else ''}"
                              f"cannot read {path}: {reason}\n")
    assert not out.exists()


# ---------------------------------------------------------------- tool helpers

def run_pack(*args):
    r = subprocess.run([str(corvid_harness.CORVID_PACK), *map(str, args)], capture_output=True)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def printed(path):
    return corvid_harness.print_launcher(path)


def pe_resources(path):
    """{(type, name, language): bytes} as pefile reads them."""
    pe = pefile.PE(str(path))
    found = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        tkey = t.id if t.id is not None else str(t.name)
        for n in t.directory.entries:
            nkey = n.id if n.id is not None else str(n.name)
            for lang in n.directory.entries:
                s = lang.data.struct
                found[(tkey, nkey, lang.id)] = pe.get_data(s.OffsetToData, s.Size)
    pe.close()
    return found


def string_block(resources, block):
    """The 16 strings of an RT_STRING block (there must be exactly one language)."""
    langs = [k for k in resources if k[0] == 6 and k[1] == block]
    assert len(langs) == 1, langs
    assert langs[0][2] == 1033
    data = resources[langs[0]]
    strings, at = [], 0
    for _ in range(16):
        (n,) = struct.unpack_from("<H", data, at)
        strings.append(data[at + 2:at + 2 + 2 * n].decode("utf-16-le"))
        at += 2 + 2 * n
    assert at == len(data)
    return strings


def pe_slot(resources, sid):
    strings = string_block(resources, sid // 16 + 1)
    assert strings[1:] == [""] * 15
    return strings[0]


@pytest.fixture(params=BUILDS)
def build(request):
    return request.param


# ---------------------------------------------------------------- shipped configuration

def test_print_of_each_shipped_build_gives_the_slot_table_defaults(build):
    values, packages = printed(corvid_harness.launcher_path(build))
    expected = {field: (descramble(d) if kind == "Scrambled" else d) for _, field, kind, d in SLOTS}
    if build in WINDOWS:
        # The version information and manifest of resources/corvid.rc.
        expected.update(FileVersion="1.0.0.0", ProductVersion="1.0.0.0", ProductName="Corvid",
                        FileDescription="Corvid Java launcher", OriginalFilename="corvid.exe",
                        ExecutionLevel="asInvoker", DpiAware="0", LongPathAware="0")
    assert values == expected
    assert expected["MainClass"] == "corvid.placeholder.Main"
    assert packages == []


@pytest.mark.parametrize("build", WINDOWS)
def test_shipped_windows_builds_hold_the_defaults_as_pefile_reads_them(build):
    res = pe_resources(corvid_harness.launcher_path(build))
    for sid, field, _, default in SLOTS:
        assert pe_slot(res, sid) == default, field
    assert res[(10, 16000, 1033)] == b"\0"
    assert res[(11, 1, 1033)] == message_table_bytes()


# ---------------------------------------------------------------- every kind, read back

# Accepted values of every kind, with what is stored (MainClass scrambled).
KIND_CASES = [
    ("RemoveExtractedFiles", "1"), ("UseStartDirectory", "0"),
    ("ExtractDirMode", "-5"), ("PriorityClass", "+4"), ("StdOutMode", "2147483647"),
    ("ReservedNumber", "-2147483648"),
    ("JavaVersion", "0x00110000"), ("JavaVersion", "ABCDEF12"),
    ("MsgNoJre", "No Java here (100%% sure)"), ("MsgLoadJvm", "Cannot load %s now"),
    ("MsgServiceOnly", ""), ("MainClass", "com.example.app.Main"), ("MainClass", "org.caf\u00e9.\u03a9"),
    ("JvmOptions", "-Xmx64m -Dx=\"a b\""), ("WorkingDirectory", "C:\\Program Files\\App"),
    ("ServiceDescription", "Caf\u00e9 \u20ac 5 \u2013 \u00fc"),
]


def test_every_kind_round_trips_through_print(build, tmp_path):
    for field, value in KIND_CASES:
        out = tmp_path / f"{field}.out"
        code, _, err = run_pack("--launcher", corvid_harness.launcher_path(build), "--out", out,
                                "--set", f"{field}={value}")
        assert code == 0, (field, value, err)
        values, _ = printed(out)
        assert values[field] == value, field
        if build != "linux":
            stored = pe_slot(pe_resources(out), FIELDS[field][0])
            assert stored == (scramble(value) if field == "MainClass" else value)


@pytest.mark.parametrize("build", WINDOWS)
def test_pefile_reads_every_slot_the_table_and_the_kept_resources(build, tmp_path):
    src = corvid_harness.launcher_path(build)
    jar = tmp_path / "app.jar"
    jar.write_bytes(bytes(range(256)) * 40)
    lib = tmp_path / "lib one.jar"
    lib.write_bytes(b"PK\3\4second")
    os.utime(lib, ns=(1_600_000_000_123_456_700, 1_600_000_000_123_456_700))
    values = {}
    for sid, field, kind, _ in SLOTS:
        values[field] = {"Flag": "1", "Integer": str(sid), "Hex": "0x%08X" % sid,
                         "Message": f"message {sid} %s", "Scrambled": "org.example.Start",
                         "Text": f"text of {field} \u00e9"}[kind]
    out = tmp_path / "packed.exe"
    corvid_harness.pack(src, out, settings=values, packages=[jar, lib])
    before, after = pe_resources(src), pe_resources(out)
    for sid, field, kind, _ in SLOTS:
        want = scramble(values[field]) if kind == "Scrambled" else values[field]
        assert pe_slot(after, sid) == want, field
    assert after[(10, 16000, 1033)] == packaged_table_bytes([jar, lib])
    assert after[(11, 1, 1033)] == message_table_bytes()
    # Resources the tool doesn't own stay byte for byte: version, manifest, icon.
    for key in before:
        if key[0] not in (6, 10):
            assert after[key] == before[key], key
    assert {k for k in after if k[0] not in (6, 10)} == {k for k in before if k[0] not in (6, 10)}
    printed_values, packages = printed(out)
    assert {k: v for k, v in printed_values.items() if k in FIELDS} == values
    assert [(n, s) for n, s, _ in packages] == [("app.jar", 10240), ("lib one.jar", 10)]
    assert packages[1][2] == "2020-09-13T12:26:40.1234567Z"


# The shipped launcher, stripped, names its debug information in a section
# with a long name; the image as linked (kept beside it) holds that
# information in many such sections.
@pytest.mark.parametrize("image,long_section", [("shipped", ".gnu_debuglink"), ("as-linked", ".debug_info")])
@pytest.mark.parametrize("build", WINDOWS)
def test_packed_image_stays_a_valid_pe(build, image, long_section, tmp_path):
    src = corvid_harness.launcher_path(build)
    if image == "as-linked":
        src = src.with_name(src.name + ".debug")
    out = tmp_path / "packed.exe"
    corvid_harness.pack(src, out, settings={"ClassPath": "x.jar;" * 5000})
    pe_in, pe_out = pefile.PE(str(src)), pefile.PE(str(out))
    assert pe_out.verify_checksum()
    assert pe_out.OPTIONAL_HEADER.Magic == pe_in.OPTIONAL_HEADER.Magic
    last = pe_out.sections[-1]
    rsrc_dir = pe_out.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    assert last.VirtualAddress == rsrc_dir.VirtualAddress
    align = pe_out.OPTIONAL_HEADER.SectionAlignment
    assert pe_out.OPTIONAL_HEADER.SizeOfImage == -(-(last.VirtualAddress + last.Misc_VirtualSize) // align) * align
    # Every other section keeps its place and its bytes; relocations still point where they did.
    assert len(pe_out.sections) == len(pe_in.sections) + 1
    for a, b in zip(pe_in.sections, pe_out.sections):
        assert (a.Name, a.VirtualAddress, a.get_data()) == (b.Name, b.VirtualAddress, b.get_data())
    assert pe_out.OPTIONAL_HEADER.DATA_DIRECTORY[5].VirtualAddress == pe_in.OPTIONAL_HEADER.DATA_DIRECTORY[5].VirtualAddress
    # The COFF symbol and string tables moved behind the new section, intact.
    data_in, data_out = src.read_bytes(), out.read_bytes()
    sym_in, sym_out = pe_in.FILE_HEADER.PointerToSymbolTable, pe_out.FILE_HEADER.PointerToSymbolTable
    assert sym_in != 0 and sym_out == last.PointerToRawData + last.SizeOfRawData
    assert data_out[sym_out:] == data_in[sym_in:]
    names = [s.Name.rstrip(b"\0") for s in pe_out.sections]
    objdump = "i686-w64-mingw32-objdump" if build == "win32" else "x86_64-w64-mingw32-objdump"
    headers = subprocess.run([objdump, "-h", str(out)], capture_output=True, text=True, check=True).stdout
    assert long_section in headers and b"/4" in names
    pe_in.close()
    pe_out.close()


# ---------------------------------------------------------------- re-packing and determinism

def test_packing_is_deterministic_and_repacking_changes_nothing(build, tmp_path):
    src = corvid_harness.launcher_path(build)
    jar = tmp_path / "a.jar"
    jar.write_bytes(b"jar bytes")
    settings = {"MainClass": "com.example.Main", "JvmOptions": "-Xmx1g", "ServiceName": "Svc"}
    first, second, again = tmp_path / "first", tmp_path / "second", tmp_path / "again"
    corvid_harness.pack(src, first, settings=settings, packages=[jar])
    corvid_harness.pack(src, second, settings=settings, packages=[jar])
    corvid_harness.pack(first, again, settings=settings, packages=[jar])
    assert first.read_bytes() == second.read_bytes() == again.read_bytes()
    # Packing a packed launcher with other settings equals packing the original with them.
    other = {"MainClass": "org.other.App", "AppOptions": "x"}
    from_packed, from_src = tmp_path / "from_packed", tmp_path / "from_src"
    corvid_harness.pack(first, from_packed, settings={**settings, **other}, packages=[jar])
    corvid_harness.pack(src, from_src, settings={**settings, **other}, packages=[jar])
    assert from_packed.read_bytes() == from_src.read_bytes()


def test_slots_and_table_not_named_keep_their_values(build, tmp_path):
    src = corvid_harness.launcher_path(build)
    jar = tmp_path / "keep.jar"
    jar.write_bytes(b"kept")
    one, two = tmp_path / "one", tmp_path / "two"
    corvid_harness.pack(src, one, settings={"JvmOptions": "-Xmx1g", "MainClass": "a.B"}, packages=[jar])
    corvid_harness.pack(one, two, settings={"AppOptions": "--go"})
    values, packages = printed(two)
    assert (values["JvmOptions"], values["MainClass"], values["AppOptions"]) == ("-Xmx1g", "a.B", "--go")
    assert values["StdOutFile"] == FIELDS["StdOutFile"][2]
    assert [p[0] for p in packages] == ["keep.jar"]
    # An explicit --package list replaces the table.
    three = tmp_path / "three"
    other = tmp_path / "other.jar"
    other.write_bytes(b"other")
    corvid_harness.pack(two, three, packages=[other])
    assert [p[0] for p in printed(three)[1]] == ["other.jar"]


def test_a_launcher_can_be_packed_over_itself(build, tmp_path):
    exe = corvid_harness.install_launcher(build, tmp_path, settings={"AppOptions": "one"})
    before = exe.stat().st_mode
    corvid_harness.pack(exe, exe, settings={"JvmOptions": "-Xmx1m"})
    values, _ = printed(exe)
    assert (values["AppOptions"], values["JvmOptions"]) == ("one", "-Xmx1m")
    assert exe.stat().st_mode == before
    assert sorted(p.name for p in tmp_path.iterdir()) == [exe.name]


def test_config_file_is_read_and_set_wins_over_it(build, tmp_path):
    config = tmp_path / "app.ini"
    config.write_text("\ufeff; the application's settings\n[Corvid]\n"
                      "JvmOptions = -Xmx2g -Dapp=1\n"
                      "AppOptions=from file\n"
                      "MsgServiceOnly=\"  padded  \"\n"
                      "# MainClass=ignored.Comment\n"
                      "MainClass=com.example.FromFile\n"
                      "ServiceDescription=Dienst f\u00fcr \u00c4pfel\n", encoding="utf-8")
    out = tmp_path / "out"
    corvid_harness.pack(corvid_harness.launcher_path(build), out, config=config,
                        settings={"AppOptions": "from set"})
    values, _ = printed(out)
    assert values["JvmOptions"] == "-Xmx2g -Dapp=1"
    assert values["AppOptions"] == "from set"
    assert values["MsgServiceOnly"] == "  padded  "
    assert values["MainClass"] == "com.example.FromFile"
    assert values["ServiceDescription"] == "Dienst f\u00fcr \u00c4pfel"


def test_later_config_files_win_and_java_versions_are_stored_as_the_launcher_reads_them(build, tmp_path):
    shared = tmp_path / "shared.ini"
    shared.write_text("JavaVersion=17\nAppOptions=shared\nClassPath=app.jar\n", encoding="utf-8")
    windows = tmp_path / "windows.ini"
    windows.write_text("JavaVersion = 21\nAppOptions=windows\n", encoding="utf-8")
    out = tmp_path / "out"
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path(build), "--out", out, "--config", shared,
                            "--config", windows, "--set", "AppOptions = given", "--set", "JavaMaxVersion=1.8")
    assert code == 0, err
    values, _ = printed(out)
    assert (values["JavaVersion"], values["JavaMaxVersion"]) == ("0x00150000", "0x00010008")
    assert (values["AppOptions"], values["ClassPath"]) == ("given", "app.jar")


def test_help_lists_every_option_and_version_is_the_projects(tmp_path):
    code, out, err = run_pack("--help")
    assert (code, err) == (0, "")
    options = re.findall(r"^  (--[a-z-]+)", out, re.M) + re.findall(r"^  --help, (--[a-z-]+)", out, re.M)
    # Every option listed is one the tool takes: none is answered as unknown.
    assert len(options) >= 10
    for option in options:
        _, _, err = run_pack(option, "x")
        assert f"unknown argument '{option}'" not in err
    # ... and so is every option the synopsis names.
    synopsis = out[:out.index("\n\n")]
    assert set(re.findall(r"--[a-z-]+", synopsis)) <= set(options)
    assert "corvid-pack --print LAUNCHER' lists every slot" in out
    version = re.search(r"project\(corvid VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text()).group(1)
    assert run_pack("--version") == (0, f"corvid-pack {version}\n", "")


def test_a_30000_character_class_path_round_trips(build, tmp_path):
    class_path = ";".join(f"lib\\archive{i:05d}.jar" for i in range(1500))[:30000]
    assert len(class_path) == 30000
    out = tmp_path / "out"
    corvid_harness.pack(corvid_harness.launcher_path(build), out, settings={"ClassPath": class_path})
    assert printed(out)[0]["ClassPath"] == class_path
    if build != "linux":
        assert pe_slot(pe_resources(out), 1072) == class_path


# ---------------------------------------------------------------- refusals

REFUSALS = [
    (["--set", "NoSuchField=1"], "unknown key 'NoSuchField'"),
    (["--set", "jvmoptions=x"], "did you mean JvmOptions"),
    (["--set", "JvmOptions"], "expected Field=Value"),
    (["--set", "ServiceOnly=yes"], "not a flag"),
    (["--set", "ServiceOnly="], "not a flag"),
    (["--set", "StdOutMode=1x"], "not a decimal integer"),
    (["--set", "StdOutMode= 1"], "not a decimal integer"),
    (["--set", "PriorityClass=2147483648"], "32-bit signed range"),
    (["--set", "JavaVersion=0xZZ"], "not a hexadecimal"),
    (["--set", "JavaVersion=123456789"], "not a hexadecimal"),
    (["--set", "MsgNoJre=%d found"], "neither \"%s\" nor \"%%\""),
    (["--set", "MsgLoadJvm=%s and %s"], "more than one"),
    (["--set", "MsgLoadJvm=100%"], "neither"),
    (["--set", "MainClass=com/example/Main"], "dotted form"),
    (["--set", "MainClass="], "is empty"),
    (["--set", "MainClass=" + "a" * 256], "longer than 255 bytes"),
    (["--set", "AppOptions=two\nlines"], "line break"),
    (["--package", "{tmp}/missing.jar"], "cannot read"),
    (["--package", "{tmp}/dup/a.jar", "--package", "{tmp}/A.JAR"], "given twice"),
    (["--package", "{tmp}/CON.jar"], "can't be a packaged file's name"),
    (["--config", "{tmp}/missing.ini"], "cannot read"),
    (["--config", "{tmp}/bad.ini"], "bad.ini:2: expected Field=Value"),
    (["--config", "{tmp}/twice.ini"], "twice.ini:2: AppOptions is given twice"),
    (["--icon", "{tmp}/a.jar"], "not an icon file"),
    (["--bogus"], "unknown argument"),
    (["--confg", "{tmp}/a.ini"], "unknown argument '--confg' (did you mean --config?)"),
    (["--set", "MainClas=com.example.Main"], "unknown key 'MainClas' (did you mean MainClass?)"),
    (["--set", "JvmOption=-Xmx1g"], "did you mean JvmOptions?"),
    (["--set", "JavaVersion=1.8.0_392"], "or a Java version (17, 21, 1.8, 17.0.2)"),
    (["--set", "JavaVersion=017"], "is ambiguous"),
]


@pytest.mark.parametrize("args,message", REFUSALS, ids=[" ".join(a)[:40] for a, _ in REFUSALS])
def test_refusals_name_the_problem_and_leave_out_untouched(build, tmp_path, args, message):
    (tmp_path / "dup").mkdir()
    for name in ("a.jar", "A.JAR", "dup/a.jar", "CON.jar"):
        (tmp_path / name).write_bytes(b"x")
    (tmp_path / "bad.ini").write_text("JvmOptions=x\njust words\n")
    (tmp_path / "twice.ini").write_text("AppOptions=1\nAppOptions=2\n")
    out = tmp_path / "out"
    out.write_bytes(b"previous contents")
    args = [a.replace("{tmp}", str(tmp_path)) for a in args]
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path(build), "--out", out, *args)
    assert code != 0
    assert message in err
    assert out.read_bytes() == b"previous contents"
    assert sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("out")) == ["out"]


def test_every_unicode_character_is_stored_and_pefile_reads_it(build, tmp_path):
    out = tmp_path / "out"
    values = {"MsgNoJre": " ".join(WORLD_NAMES) + " %s", "ServiceDescription": "c1 control \u0081 \u20ac",
              "JvmOptions": "-Dname=" + "".join(WORLD_NAMES), "MainClass": "org.\u0142\u00f3d\u017a.\u65e5\u672c"}
    corvid_harness.pack(corvid_harness.launcher_path(build), out, settings=values)
    assert {k: printed(out)[0][k] for k in values} == values
    if build != "linux":
        resources = pe_resources(out)
        for field, value in values.items():
            stored = pe_slot(resources, FIELDS[field][0])
            assert stored == (scramble(value) if field == "MainClass" else value), field
        # The emoji as one surrogate pair in the UTF-16 resource.
        raw = resources[(6, FIELDS["MsgNoJre"][0] // 16 + 1, 1033)]
        assert "\U0001F600".encode("utf-16-le") == b"\x3d\xd8\x00\xde" and b"\x3d\xd8\x00\xde" in raw


# (what is given, where the fault is, what the message says)
BAD_UTF8 = [
    (b"ok \xff", 3, b"the byte 0xFF, which UTF-8 never uses"),
    (b"a\x80", 1, b"a continuation byte 0x80 without a lead byte"),
    (b"cut \xe6\x97", 4, b"the text ends inside a character"),
    (b"short \xe6\x97x", 6, b"a character cut short by the byte 0x78"),
    (b"slash \xc0\xaf", 6, b"an overlong form"),
    (b"nul \xe0\x80\x80", 4, b"an overlong form"),
    (b"big \xf4\x90\x80\x80", 4, b"a value above U+10FFFF"),
    (b"lone \xed\xa0\xbd", 5, b"an encoded surrogate U+D83D"),
    (b"low \xed\xb8\x80", 4, b"an encoded surrogate U+DE00"),
    (b"cesu \xed\xa0\xbd\xed\xb8\x80", 5, b"a surrogate pair written as two 3-byte forms"),
]


@pytest.mark.parametrize("given,offset,why", BAD_UTF8, ids=[row[2].decode()[:24] for row in BAD_UTF8])
def test_input_that_is_not_utf8_is_refused_with_the_key_and_the_offset(build, tmp_path, given, offset, why):
    out = tmp_path / "out"
    launcher = bytes(corvid_harness.launcher_path(build))
    # From --set and from a configuration file, whose line the message names too.
    config = tmp_path / "app.ini"
    config.write_bytes(b"; settings\nMsgNoJre=" + given + b"\n")
    for args, where in (([b"--set", b"MsgNoJre=" + given], b"--set: "), ([b"--config", bytes(config)], b"app.ini:2: ")):
        r = subprocess.run([bytes(corvid_harness.CORVID_PACK), b"--launcher", launcher, b"--out", bytes(out), *args],
                           capture_output=True)
        assert r.returncode == 1, r.stderr
        assert where + b"MsgNoJre (message) value '" in r.stderr, r.stderr
        assert b"is not valid UTF-8: " + why + b" at byte " + str(offset).encode() + b"\n" in r.stderr, r.stderr
        assert not out.exists()
    # A packaged file's name alike (Linux file names may be any bytes).
    jar = bytes(tmp_path) + b"/" + given + b".jar"
    with open(jar, "wb") as f:
        f.write(b"PK")
    r = subprocess.run([bytes(corvid_harness.CORVID_PACK), b"--launcher", launcher, b"--out", bytes(out),
                        b"--package", jar], capture_output=True)
    assert r.returncode == 1, r.stderr
    # (".jar" follows: a character cut short at the end of the value is cut short by the dot here)
    assert re.search(rb"is not valid UTF-8: [^\n]* at byte " + str(offset).encode() + rb"\n", r.stderr), r.stderr
    assert r.stderr.startswith(b"corvid-pack: --package " + jar + b": the name '")
    assert not out.exists()


def test_linux_values_keep_any_utf8(tmp_path):
    out = tmp_path / "out"
    corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, out, settings={"MsgNoJre": "\u03a9 \U0001F600"})
    assert printed(out)[0]["MsgNoJre"] == "\u03a9 \U0001F600"


def test_icon_is_refused_for_the_linux_launcher(tmp_path):
    ico = tmp_path / "app.ico"
    ico.write_bytes(make_icon([b"\x89PNG fake image one"]))
    code, _, err = run_pack("--launcher", corvid_harness.LINUX_LAUNCHER, "--out", tmp_path / "out",
                            "--icon", ico)
    assert code == 1 and "Windows launchers only" in err
    assert not (tmp_path / "out").exists()


def test_usage_errors_exit_2():
    assert run_pack()[0] == 2
    assert run_pack("--launcher", "x")[0] == 2
    assert run_pack("--print", "a", "--out", "b")[0] == 2
    code, out, _ = run_pack("--help")
    assert code == 0 and "--print LAUNCHER" in out


def test_files_without_access_are_refused_for_an_unprivileged_user():
    # Root reads and writes anything: the checks run as nobody.
    with tempfile.TemporaryDirectory() as d:
        top = pathlib.Path(d)
        top.chmod(0o755)
        launcher = top / "launcher"
        shutil.copy2(corvid_harness.LINUX_LAUNCHER, launcher)
        launcher.chmod(0o644)
        secret = top / "secret"
        secret.write_bytes(launcher.read_bytes())
        secret.chmod(0o000)
        tool = top / "corvid-pack"
        shutil.copy2(corvid_harness.CORVID_PACK, tool)
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", str(tool)]
        writable = top / "writable"
        writable.mkdir(mode=0o777)
        writable.chmod(0o777)

        r = subprocess.run([*nobody, "--launcher", str(secret), "--out", str(writable / "out")],
                           capture_output=True, text=True)
        assert r.returncode == 1 and "cannot read" in r.stderr and "Permission denied" in r.stderr
        r = subprocess.run([*nobody, "--launcher", str(launcher), "--out", str(top / "out")],
                           capture_output=True, text=True)
        assert r.returncode == 1 and "cannot create a file beside" in r.stderr
        r = subprocess.run([*nobody, "--launcher", str(launcher), "--out", str(writable / "out"),
                            "--package", str(secret)], capture_output=True, text=True)
        assert r.returncode == 1 and "Permission denied" in r.stderr
        assert sorted(p.name for p in top.iterdir()) == ["corvid-pack", "launcher", "secret", "writable"]
        assert list(writable.iterdir()) == []
        # The same user packs where it may.
        r = subprocess.run([*nobody, "--launcher", str(launcher), "--out", str(writable / "out")],
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stderr


# ---------------------------------------------------------------- damaged inputs

def corrupt(build, how):
    data = bytearray(corvid_harness.launcher_path(build).read_bytes())
    if build == "linux":
        trailer = len(data) - 24
        payload_offset, payload_size = struct.unpack_from("<QQ", data, trailer)
        if how == "truncated":
            # The image loses its end (section headers) but keeps a valid bundle.
            bundle = bytes(data[payload_offset:])
            image = data[:payload_offset // 2]
            new = image + bundle[:-24] + struct.pack("<QQ", len(image), payload_size) + b"CORVIDB1"
            return bytes(new)
        if how == "cut":
            return bytes(data[:len(data) // 3])
        if how == "trailer":
            struct.pack_into("<Q", data, trailer + 8, payload_size + 1)
            return bytes(data)
        if how == "entry":
            struct.pack_into("<I", data, payload_offset + 12, 0xFFFFFF)  # first string's length
            return bytes(data)
        if how == "version":
            struct.pack_into("<I", data, payload_offset, 7)
            return bytes(data)
    pe = pefile.PE(data=bytes(data))
    rsrc = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    rsrc_file = pe.get_offset_from_rva(rsrc)
    if how == "truncated":
        return bytes(data[:len(data) // 3])
    if how == "headers":
        return bytes(data[:0x180])
    if how == "lfanew":
        struct.pack_into("<I", data, 0x3C, len(data) + 10)
        return bytes(data)
    if how == "directory":
        struct.pack_into("<HH", data, rsrc_file + 12, 0x7000, 0x7000)  # entry counts
        return bytes(data)
    if how == "subdirectory":
        struct.pack_into("<I", data, rsrc_file + 20, 0x80FFFFF0)  # first type entry's target
        return bytes(data)
    if how == "data":
        first_leaf = pe.DIRECTORY_ENTRY_RESOURCE.entries[0].directory.entries[0].directory.entries[0]
        struct.pack_into("<I", data, pe.get_offset_from_rva(rsrc + first_leaf.struct.OffsetToData), 0x7FFFFFF0)
        return bytes(data)
    if how == "no-table":
        # Renumber RCDATA 16000 so the file no longer looks like a launcher.
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if t.id == 10:
                struct.pack_into("<I", data, pe.get_offset_from_rva(rsrc + t.struct.OffsetToDirectory) + 16, 16001)
        return bytes(data)
    raise AssertionError(how)


DAMAGE = {
    "linux": [("truncated", "truncated"), ("cut", "truncated"), ("trailer", "damaged"),
              ("entry", "damaged"), ("version", "damaged")],
    "win32": [("truncated", "truncated"), ("headers", "past the end"), ("lfanew", "PE signature"),
              ("directory", "damaged resource tree"), ("subdirectory", "damaged resource tree"),
              ("data", "damaged resource tree"), ("no-table", "not a Corvid launcher")],
}
DAMAGE["win64"] = DAMAGE["win32"]
DAMAGE_CASES = [(b, how, msg) for b in BUILDS for how, msg in DAMAGE[b]]


@pytest.mark.parametrize("build,how,message", DAMAGE_CASES, ids=[f"{b}-{h}" for b, h, _ in DAMAGE_CASES])
def test_damaged_launchers_are_refused(tmp_path, build, how, message):
    bad = tmp_path / "bad"
    bad.write_bytes(corrupt(build, how))
    out = tmp_path / "out"
    code, _, err = run_pack("--launcher", bad, "--out", out, "--set", "AppOptions=x")
    assert code == 1 and message in err, err
    assert not out.exists()
    code, listing, err = run_pack("--print", bad)
    assert code == 1 and message in err and listing == ""


@pytest.mark.parametrize("content,message", [
    (b"", "not a Corvid launcher"),
    (b"#!/bin/sh\necho hi\n", "not a Corvid launcher"),
    (b"MZ" + b"\0" * 10, "not a PE file"),
])
def test_files_that_are_no_launcher_are_refused(tmp_path, content, message):
    bad = tmp_path / "bad"
    bad.write_bytes(content)
    code, _, err = run_pack("--launcher", bad, "--out", tmp_path / "out")
    assert code == 1 and message in err
    assert not (tmp_path / "out").exists()


def test_unconfigured_linux_launcher_needs_defaults(tmp_path):
    raw = corvid_harness.LINUX_BUILD / "corvid-unconfigured"
    code, _, err = run_pack("--launcher", raw, "--out", tmp_path / "out")
    assert code == 1 and "not a Corvid launcher" in err
    # The build's own form: the shipped configuration onto the linked image.
    out = tmp_path / "stamped"
    code, _, err = run_pack("--defaults", "--launcher", raw, "--out", out)
    assert code == 0, err
    assert out.read_bytes() == corvid_harness.LINUX_LAUNCHER.read_bytes()
    assert os.access(out, os.X_OK)


# ---------------------------------------------------------------- signatures and icons

@pytest.mark.parametrize("build", WINDOWS)
def test_an_authenticode_signature_is_removed_with_a_note(build, tmp_path):
    data = bytearray(corvid_harness.launcher_path(build).read_bytes())
    while len(data) % 8:
        data.append(0)
    cert = struct.pack("<IHH", 24, 0x0200, 0x0002) + b"SIGNATURE-BYTES!"
    offset = len(data)
    data += cert
    pe = pefile.PE(data=bytes(data))
    dir_offset = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].get_file_offset()
    struct.pack_into("<II", data, dir_offset, offset, len(cert))
    signed = tmp_path / "signed.exe"
    signed.write_bytes(data)
    out = tmp_path / "out.exe"
    code, _, err = run_pack("--launcher", signed, "--out", out, "--set", "AppOptions=x")
    assert code == 0, err
    assert "removed the Authenticode signature" in err
    packed = pefile.PE(str(out))
    assert packed.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress == 0
    assert packed.OPTIONAL_HEADER.DATA_DIRECTORY[4].Size == 0
    assert packed.verify_checksum()
    assert b"SIGNATURE-BYTES!" not in out.read_bytes()
    # What followed the sections, except the signature, still follows them.
    sym = packed.FILE_HEADER.PointerToSymbolTable
    assert out.read_bytes()[sym:] == bytes(data[pe.FILE_HEADER.PointerToSymbolTable:offset])


def make_icon(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for i, img in enumerate(images):
        out += struct.pack("<BBBBHHII", 16 * (i + 1), 16 * (i + 1), 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b"".join(images)


@pytest.mark.parametrize("build", WINDOWS)
def test_icon_replaces_the_icon_group(build, tmp_path):
    images = [b"\x89PNG first image", b"\x89PNG second, larger image" * 3]
    ico = tmp_path / "app.ico"
    ico.write_bytes(make_icon(images))
    out = tmp_path / "out.exe"
    corvid_harness.pack(corvid_harness.launcher_path(build), out, icon=ico)
    res = pe_resources(out)
    assert sorted(k for k in res if k[0] == 3) == [(3, 1, 1033), (3, 2, 1033)]
    assert [res[(3, 1, 1033)], res[(3, 2, 1033)]] == images
    group = struct.pack("<HHH", 0, 1, 2)
    for i, img in enumerate(images):
        group += struct.pack("<BBBBHHIH", 16 * (i + 1), 16 * (i + 1), 0, 0, 1, 32, len(img), i + 1)
    assert res[(14, 1, 1033)] == group
    assert res[(11, 1, 1033)] == message_table_bytes()


@pytest.mark.parametrize("content,message", [
    (b"\0\0\1\0\2\0" + b"\0" * 16, "runs past its end"),
    (b"\0\0\1\0\0\0", "no image"),
    (struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, 100, 22) + b"short", "runs past its end"),
])
def test_damaged_icons_are_refused(tmp_path, content, message):
    ico = tmp_path / "bad.ico"
    ico.write_bytes(content)
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path("win32"), "--out", tmp_path / "o",
                            "--icon", ico)
    assert code == 1 and message in err
    assert not (tmp_path / "o").exists()


# ---------------------------------------------------------------- the Linux launcher reads what was packed

def test_linux_launcher_reports_the_packed_service_only_text(run_linux, tmp_path):
    exe = corvid_harness.install_launcher("linux", tmp_path / "app", settings={
        "ServiceName": "CorvidTest", "ServiceOnly": "1", "MsgServiceOnly": "custom text \u00e9 for %s"})
    r = run_linux(exe, cwd=tmp_path)
    assert (r.code, r.out, r.err) == (0, "custom text \u00e9 for \n", "")


def test_linux_service_only_without_service_name_is_no_refusal(run_linux, tmp_path):
    exe = corvid_harness.install_launcher("linux", tmp_path / "app", settings={
        "ServiceOnly": "1", "MsgServiceOnly": "refused here"})
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 255
    assert "refused here" not in r.out + r.err


def test_linux_launcher_reads_a_message_longer_than_its_first_buffer(run_linux, tmp_path):
    # Reports are cut at 8191 bytes; the slot itself is read whole.
    text = "".join(chr(ord("a") + i % 26) for i in range(8000))
    exe = corvid_harness.install_launcher("linux", tmp_path / "app", settings={
        "ServiceName": "S", "ServiceOnly": "1", "MsgServiceOnly": text})
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 0 and r.out == text + "\n"


@pytest.mark.parametrize("ns,shown", [
    (1_700_000_000_000_000_099, "2023-11-14T22:13:20.0000000Z"),
    (-1_500_000_050, "1969-12-31T23:59:58.4999999Z"),
])
def test_packaged_file_times_are_kept_to_the_tick(tmp_path, ns, shown):
    jar = tmp_path / "t.jar"
    jar.write_bytes(b"t")
    os.utime(jar, ns=(ns, ns))
    out = tmp_path / "out.exe"
    # The file is no real jar: a main class given keeps its manifest unread.
    corvid_harness.pack(corvid_harness.launcher_path("win64"), out, packages=[jar], settings={"MainClass": "a.B"})
    assert printed(out)[1] == [("t.jar", 1, shown)]
    assert pe_resources(out)[(10, 16000, 1033)] == packaged_table_bytes([jar])


def test_a_30000_character_class_path_reaches_the_vm(java_classes, run_linux, tmp_path):
    class_path = ("classes;" + ";".join(f"lib\\entry{i:05d}.jar" for i in range(2000)))[:30000]
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Where", ClassPath=class_path)
    r = run_linux(exe, "java.class.path", cwd=tmp_path / "app")
    assert r.code == 0, r.err
    assert key_values(r.out)["java.class.path"] == class_path.replace(";", ":").replace("\\", "/")


@pytest.mark.parametrize("stem", ["caf\u00e9 \u20ac", *WORLD_NAMES, "plain"])
def test_packaged_names_beyond_ascii_take_the_second_table_form(tmp_path, build, stem):
    jar = tmp_path / f"{stem}.jar"
    jar.write_bytes(b"euro")
    out = tmp_path / "out"
    corvid_harness.pack(corvid_harness.launcher_path(build), out, packages=[jar], settings={"MainClass": "a.B"})
    assert [p[0] for p in printed(out)[1]] == [jar.name]
    table = packaged_table_bytes([jar])
    assert table.startswith(UTF8_NAMES_MARK) == (not stem.isascii())
    assert jar.name.encode("utf-8") + b"\0" in table
    if build != "linux":
        assert pe_resources(out)[(10, 16000, 1033)] == table
    else:
        assert corvid_harness.read_bundle(out)[2][16000] == table


# ---------------------------------------------------------------- what earlier releases packed

# Made by corvid-pack of the release before values and names beyond code page
# 1252 (win64 and Linux launchers): the stored bytes of the settings' slots,
# the packaged-file tables and --print, for inputs that it accepted.
EARLIER = json.loads((SOURCE / "tests" / "e2e" / "earlier_packing.json").read_text("utf-8"))


def earlier_file(folder, entry, name=None):
    path = folder / (name or entry["name"])
    path.write_bytes(bytes.fromhex(entry["bytes"]))
    os.utime(path, ns=(entry["mtime_ns"], entry["mtime_ns"]))
    return path


def printed_lines(path, fields):
    code, out, err = run_pack("--print", path)
    assert code == 0, err
    return [line for line in out.split("\n") if line.split("=", 1)[0] in fields or line.startswith("Package")]


def stored_bytes(build, path, fields):
    """The slots' stored bytes and the table, keyed as in EARLIER."""
    if build == "linux":
        _, strings, blocks = corvid_harness.read_bundle(path)
        found = {str(FIELDS[f][0]): strings[FIELDS[f][0]].hex() for f in fields}
        found["block 16000"] = blocks[16000].hex()
        return found
    resources = pe_resources(path)
    found = {f"6/{FIELDS[f][0] // 16 + 1}/1033": resources[(6, FIELDS[f][0] // 16 + 1, 1033)].hex() for f in fields}
    found["10/16000/1033"] = resources[(10, 16000, 1033)].hex()
    return found


def test_values_of_code_page_1252_pack_to_the_bytes_of_earlier_releases(build, tmp_path):
    settings = EARLIER["settings"]
    jar = earlier_file(tmp_path, EARLIER["package"])
    out = tmp_path / "out"
    corvid_harness.pack(corvid_harness.launcher_path(build), out, settings=settings, packages=[jar])
    linux = build == "linux"
    assert stored_bytes(build, out, settings) == EARLIER["linux bundle" if linux else "resources"]
    assert printed_lines(out, settings) == EARLIER["printed linux" if linux else "printed"]


def test_an_earlier_table_with_a_name_beyond_ascii_reads_and_repacks_as_before(build, tmp_path):
    entry = EARLIER["package beyond ASCII"]
    earlier = entry["tables"]["linux" if build == "linux" else "win64"]
    table = bytes.fromhex(earlier["table"])
    out = tmp_path / "out"
    if build == "linux":
        corvid_harness.pack(corvid_harness.launcher_path(build), out)
        corvid_harness.rewrite_bundle(out, blocks={16000: table})
    else:
        # A stand-in of the same length, then the earlier table in its place;
        # not a .jar, which corvid-pack would read for the main class.
        stored_name = table[4:table.index(b"\0", 4)]
        stand_in = earlier_file(tmp_path, entry, "x" * (len(stored_name) - 4) + ".bin")
        corvid_harness.pack(corvid_harness.launcher_path(build), out, packages=[stand_in])
        image = out.read_bytes()
        written = packaged_table_bytes([stand_in])
        assert len(written) == len(table) and image.count(written) == 1
        out.write_bytes(image.replace(written, table))
    assert printed_lines(out, ()) == earlier["printed"]
    # Packed again without --package, the table stays as it was.
    again = tmp_path / "again"
    corvid_harness.pack(out, again, settings={"MsgNoJre": "again"})
    assert stored_bytes(build, again, ())["block 16000" if build == "linux" else "10/16000/1033"] == table.hex()
    assert printed_lines(again, ()) == earlier["printed"]
