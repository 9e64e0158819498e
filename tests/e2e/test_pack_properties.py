"""The version information and manifest keys of corvid-pack, read back with
independent readers: pefile for VERSIONINFO, xml.etree for the manifest."""
import xml.etree.ElementTree as ET

import corvid_harness
import pefile
import pytest

WINDOWS = ["win32", "win64"]
SHIPPED_STRINGS = {"FileDescription": "Corvid Java launcher", "FileVersion": "1.0.0.0", "ProductName": "Corvid",
                   "ProductVersion": "1.0.0.0", "OriginalFilename": "corvid.exe"}
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
DPI_NS = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
LONG_PATH_NS = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def run_pack(*args):
    import subprocess
    r = subprocess.run([str(corvid_harness.CORVID_PACK), *map(str, args)], capture_output=True)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


def version_info(path):
    """(the string table's key, {key: value}, fixed numbers, translations)."""
    pe = pefile.PE(str(path))
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS)
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables += [(t.LangID, {k.decode(): v.decode() for k, v in t.entries.items()}) for t in info.StringTable]
        elif info.Key == b"VarFileInfo":
            translations += [v.entry for v in info.Var]
    pe.close()
    assert len(tables) == 1, tables
    return tables[0][0], tables[0][1], numbers, translations


def manifest(path):
    pe = pefile.PE(str(path))
    found = []
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id == 24:
            for n in t.directory.entries:
                for lang in n.directory.entries:
                    d = lang.data.struct
                    found.append((n.id, pe.get_data(d.OffsetToData, d.Size)))
    pe.close()
    assert [n for n, _ in found] == [1]
    return ET.fromstring(found[0][1])


def printed(path):
    return corvid_harness.print_launcher(path)[0]


# ---------------------------------------------------------------- version information

# (settings, the strings expected besides the shipped ones, the fixed numbers)
VERSION_CASES = [
    ({"FileVersion": "2.5.17.3"}, {"FileVersion": "2.5.17.3"}, (0x20005, 0x110003, 0x10000, 0)),
    ({"ProductVersion": "3"}, {"ProductVersion": "3"}, (0x10000, 0, 0x30000, 0)),
    ({"FileVersion": "65535.0.65535", "ProductVersion": "0.9"},
     {"FileVersion": "65535.0.65535", "ProductVersion": "0.9"}, (0xFFFF0000, 0xFFFF0000, 0x9, 0)),
    ({"ProductName": "Example App", "CompanyName": "Example Ltd.", "FileDescription": "The example application",
      "LegalCopyright": "\u00a9 2026 Example Ltd.", "OriginalFilename": "example.exe", "InternalName": "example"},
     {"ProductName": "Example App", "CompanyName": "Example Ltd.", "FileDescription": "The example application",
      "LegalCopyright": "\u00a9 2026 Example Ltd.", "OriginalFilename": "example.exe", "InternalName": "example"},
     (0x10000, 0, 0x10000, 0)),
    # Version strings are UTF-16: no code page limits them (pefile splits surrogate pairs, so none here).
    ({"ProductName": "\u03a9mega \u6f22\u5b57 \u2603", "CompanyName": ""},
     {"ProductName": "\u03a9mega \u6f22\u5b57 \u2603", "CompanyName": ""}, (0x10000, 0, 0x10000, 0)),
]


@pytest.mark.parametrize("build", WINDOWS)
@pytest.mark.parametrize("settings,strings,numbers", VERSION_CASES)
def test_version_keys_read_back_with_pefile(build, settings, strings, numbers, tmp_path):
    out = tmp_path / "app.exe"
    corvid_harness.pack(corvid_harness.launcher_path(build), out, settings=settings)
    table, values, fixed, translations = version_info(out)
    assert table == b"040904E4"
    assert values == {**SHIPPED_STRINGS, **strings}
    assert fixed == numbers
    assert translations == version_info(corvid_harness.launcher_path(build))[3]
    shown = printed(out)
    for key, value in {**SHIPPED_STRINGS, **strings}.items():
        assert shown[key] == value, key
    # Packing again with the same keys changes nothing; other keys keep them.
    again = tmp_path / "again.exe"
    corvid_harness.pack(out, again, settings=settings)
    assert again.read_bytes() == out.read_bytes()
    third = tmp_path / "third.exe"
    corvid_harness.pack(out, third, settings={"InternalName": "x", "JvmOptions": "-Xmx1g"})
    assert version_info(third)[1] == {**SHIPPED_STRINGS, **strings, "InternalName": "x"}
    assert version_info(third)[2] == numbers


@pytest.mark.parametrize("key", ["FileVersion", "ProductVersion"])
@pytest.mark.parametrize("value", ["1.0-SNAPSHOT", "1.2.3.4.5", "65536", "", "1..2", ".1", "1.", "v1", "-1",
                                   " 1.2", "1.2.3.99999"])
def test_a_version_that_is_not_four_dotted_numbers_is_refused(key, value, tmp_path):
    out = tmp_path / "app.exe"
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path("win64"), "--out", out, "--set",
                            f"{key}={value}")
    assert code == 1
    assert f"{key} value '{value}' is not a version of one to four dotted numbers" in err
    assert not out.exists()


def test_version_keys_from_a_config_file_and_their_errors(tmp_path):
    config = tmp_path / "app.ini"
    config.write_text("FileVersion=4.1\nCompanyName = \" Spaced \"\n", encoding="utf-8")
    out = tmp_path / "app.exe"
    corvid_harness.pack(corvid_harness.launcher_path("win32"), out, config=config,
                        settings={"FileVersion": "4.2"})
    _, values, fixed, _ = version_info(out)
    assert values["FileVersion"] == "4.2" and values["CompanyName"] == " Spaced "
    assert fixed[:2] == (0x40002, 0)
    config.write_text("ProductName=a\nProductName=b\n", encoding="utf-8")
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path("win32"), "--out", out, "--config", config)
    assert code == 1 and "ProductName is given twice" in err
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path("win32"), "--out", out, "--set",
                            "productname=x")
    assert code == 1 and "unknown key 'productname' (did you mean ProductName?)" in err


# ---------------------------------------------------------------- manifest

def manifest_values(root):
    level = root.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                      f"{ASM_V3}requestedExecutionLevel")
    settings = root.findall(f"{ASM_V3}application/{ASM_V3}windowsSettings")
    assert len(settings) <= 1
    dpi = settings[0].find(f"{DPI_NS}dpiAware") if settings else None
    long_path = settings[0].find(f"{LONG_PATH_NS}longPathAware") if settings else None
    return (level.get("level"), level.get("uiAccess"), None if dpi is None else dpi.text,
            None if long_path is None else long_path.text)


# (settings, (level, uiAccess, dpiAware text, longPathAware text), printed flags)
MANIFEST_CASES = [
    ({}, ("asInvoker", "false", None, None), ("asInvoker", "0", "0")),
    ({"ExecutionLevel": "highestAvailable"}, ("highestAvailable", "false", None, None),
     ("highestAvailable", "0", "0")),
    ({"ExecutionLevel": "requireAdministrator", "DpiAware": "1"}, ("requireAdministrator", "false", "true", None),
     ("requireAdministrator", "1", "0")),
    ({"LongPathAware": "1"}, ("asInvoker", "false", None, "true"), ("asInvoker", "0", "1")),
    ({"DpiAware": "1", "LongPathAware": "1", "ExecutionLevel": "asInvoker"}, ("asInvoker", "false", "true", "true"),
     ("asInvoker", "1", "1")),
    ({"DpiAware": "0", "LongPathAware": "0"}, ("asInvoker", "false", None, None), ("asInvoker", "0", "0")),
]


@pytest.mark.parametrize("build", WINDOWS)
@pytest.mark.parametrize("settings,expected,shown", MANIFEST_CASES)
def test_manifest_keys_read_back_with_an_xml_parser(build, settings, expected, shown, tmp_path):
    out = tmp_path / "app.exe"
    corvid_harness.pack(corvid_harness.launcher_path(build), out, settings=settings)
    root = manifest(out)
    assert root.tag == f"{ASM_V1}assembly"
    assert manifest_values(root) == expected
    # Everything else of the shipped manifest stays.
    assert root.find(f"{ASM_V1}assemblyIdentity").get("name") == "Corvid.Launcher"
    assert len(root.findall(".//{urn:schemas-microsoft-com:compatibility.v1}supportedOS")) == 4
    values = printed(out)
    assert (values["ExecutionLevel"], values["DpiAware"], values["LongPathAware"]) == shown


def test_flags_turned_off_again_read_false_and_the_rest_stays(tmp_path):
    on = tmp_path / "on.exe"
    corvid_harness.pack(corvid_harness.launcher_path("win64"), on,
                        settings={"DpiAware": "1", "LongPathAware": "1", "ExecutionLevel": "highestAvailable"})
    off = tmp_path / "off.exe"
    corvid_harness.pack(on, off, settings={"DpiAware": "0"})
    assert manifest_values(manifest(off)) == ("highestAvailable", "false", "false", "true")
    assert printed(off)["DpiAware"] == "0" and printed(off)["LongPathAware"] == "1"
    again = tmp_path / "again.exe"
    corvid_harness.pack(off, again, settings={"DpiAware": "0"})
    assert again.read_bytes() == off.read_bytes()


@pytest.mark.parametrize("setting,message", [
    ("ExecutionLevel=admin", "ExecutionLevel value 'admin' is not an execution level (asInvoker, "
                             "highestAvailable or requireAdministrator)"),
    ("ExecutionLevel=asinvoker", "ExecutionLevel value 'asinvoker' is not an execution level"),
    ("ExecutionLevel=", "ExecutionLevel value '' is not an execution level"),
    ("DpiAware=true", "DpiAware value 'true' is not a flag (0 or 1)"),
    ("LongPathAware=2", "LongPathAware value '2' is not a flag (0 or 1)"),
    ("ExecutionLevel=asInvoker\" uiAccess=\"true", "is not an execution level"),
])
def test_refused_manifest_values_name_the_value(setting, message, tmp_path):
    out = tmp_path / "app.exe"
    code, _, err = run_pack("--launcher", corvid_harness.launcher_path("win32"), "--out", out, "--set", setting)
    assert code == 1 and message in err, err
    assert not out.exists()


def test_the_linux_launcher_leaves_the_windows_keys_out_with_a_note(tmp_path):
    plain, keyed = tmp_path / "plain", tmp_path / "keyed"
    corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, plain, settings={"JvmOptions": "-Xmx1g"})
    result = corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, keyed,
                                 settings={"JvmOptions": "-Xmx1g", "FileVersion": "2.0", "DpiAware": "1"})
    assert keyed.read_bytes() == plain.read_bytes()
    assert "note: FileVersion applies to the Windows launchers only" in result.stderr
    assert "note: DpiAware applies to the Windows launchers only" in result.stderr
    assert "FileVersion" not in printed(keyed)
    # A bad value is refused there too, so one settings file suits both.
    code, _, err = run_pack("--launcher", corvid_harness.LINUX_LAUNCHER, "--out", keyed, "--set", "FileVersion=x")
    assert code == 1 and "FileVersion value 'x'" in err
