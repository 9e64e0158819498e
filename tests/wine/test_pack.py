"""Windows launchers configured by corvid-pack, run under Wine: LoadStringW
and FindResourceW see what was packed."""
import shutil
import struct

import corvid_harness
import pytest

# The payloads are no real jars: the main class given keeps their manifests unread.
SERVICE_ONLY = {"ServiceName": "CorvidPackTest", "ServiceOnly": "1", "MainClass": "a.B"}


def make_icon():
    image = b"\x89PNG\r\n\x1a\n not decoded by anyone"
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22) + image


@pytest.mark.parametrize("text,expected", [
    ("custom text", b"custom text"),
    # Output to a pipe is UTF-8, whatever the code page.
    ("Caf\u00e9 \u20ac5 \u2013 %s done 100%%", "Caf\u00e9 \u20ac5 \u2013  done 100%".encode()),
    ("".join(chr(ord("a") + i % 26) for i in range(8000)),
     "".join(chr(ord("a") + i % 26) for i in range(8000)).encode()),
], ids=["ascii", "code-page-1252", "longer-than-first-buffer"])
def test_packed_service_only_text_is_reported(wine, build, tmp_path, text, expected):
    exe = corvid_harness.install_launcher(build, tmp_path / "app",
                                          settings={**SERVICE_ONLY, "MsgServiceOnly": text})
    r = wine.run(exe, cwd=tmp_path)
    assert r.code == 0
    assert r.out.encode("latin-1") == expected + b"\n"
    assert r.err == ""


def test_service_only_without_service_name_is_no_refusal(wine, build, tmp_path):
    exe = corvid_harness.install_launcher(build, tmp_path / "app",
                                          settings={"ServiceOnly": "1", "MsgServiceOnly": "refused here"})
    r = wine.run(exe, cwd=tmp_path)
    assert r.code == 255
    assert "refused here" not in r.out + r.err


def test_repacked_icon_changed_and_unsigned_launchers_still_run(wine, build, tmp_path):
    first = tmp_path / "first.exe"
    corvid_harness.pack(corvid_harness.launcher_path(build), first,
                        settings={**SERVICE_ONLY, "MsgServiceOnly": "first"})
    ico = tmp_path / "app.ico"
    ico.write_bytes(make_icon())
    app = tmp_path / "app"
    app.mkdir()
    second = app / "second.exe"
    corvid_harness.pack(first, second, settings={"MsgServiceOnly": "second"}, icon=ico)
    r = wine.run(second, cwd=tmp_path)
    assert (r.code, r.out) == (0, "second\n")


def test_packaged_table_is_found_by_find_resource(wine, build, tmp_path):
    jar = tmp_path / "payload.jar"
    jar.write_bytes(b"PK\3\4 payload")
    exe = corvid_harness.install_launcher(build, tmp_path / "app", packages=[jar],
                                          settings={**SERVICE_ONLY, "MsgServiceOnly": "after extraction",
                                                    "ExtractDirMode": "0"})
    r = wine.run(exe, cwd=tmp_path)
    # Extraction runs before the refusal and is silent for an empty table: it
    # either wrote the packed bytes or reported why it could not.
    assert r.code == 0 and r.out.endswith("after extraction\n")
    extracted = tmp_path / "app" / "payload.jar"
    if extracted.exists():
        assert extracted.read_bytes() == jar.read_bytes()
    else:
        assert r.err != ""


def test_packed_configuration_reaches_the_test_vm(wine, build, tmp_path):
    app = tmp_path / "app"
    app.mkdir()
    shutil.copy2(corvid_harness.WIN_BUILDS[build] / "tests" / "testvm" / "testvm.dll", app)
    class_path = ("classes;" + ";".join(f"lib\\entry{i:05d}.jar" for i in range(2000)))[:30000]
    exe = corvid_harness.install_launcher(build, app, settings={
        "MainClass": "corvid.test.Hello", "JvmPath": "testvm.dll", "JvmSearchOrder": "0",
        "ClassPath": class_path, "JvmOptions": "-Dpacked.by=corvid-pack", "AppOptions": "first second",
        "StdOutMode": "0", "StdErrMode": "0"})
    # Started in its own folder, the launcher hands the class path over unchanged.
    r = wine.run(exe, cwd=app)
    assert r.code == 0, r.err
    assert r.out == "Hello\nfirst\nsecond\n"
    record = (app / "testvm-options.txt").read_text("latin-1").splitlines()
    assert "option -Dpacked.by=corvid-pack" in record
    assert f"option -Djava.class.path={class_path}" in record
    assert "main corvid/test/Hello call 1 on main with 2 arguments" in record


# The table hands its names on as UTF-8 (a first-form name of code page 1252
# converted), and the backend's W file calls take them so.
def test_a_packaged_name_in_code_page_1252_is_extracted_under_its_name(wine, build, tmp_path):
    jar = tmp_path / "caf\u00e9 \u20ac.jar"
    jar.write_bytes(b"PK\3\4 euro")
    exe = corvid_harness.install_launcher(build, tmp_path / "app", packages=[jar],
                                          settings={**SERVICE_ONLY, "MsgServiceOnly": "done", "ExtractDirMode": "0"})
    r = wine.run(exe, cwd=tmp_path)
    assert (r.code, r.out, r.err) == (0, "done\n", "")
    assert (tmp_path / "app" / jar.name).read_bytes() == jar.read_bytes()
