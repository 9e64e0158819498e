"""The splash screen in both Windows launchers over the test VM: the image
goes to the runtime's bin\\splashscreen.dll (a stand-in that records its
calls) once the VM library is loaded and before the VM is created, the VM's
options stay as they are without a splash (-splash: is the launcher's, the
VM refuses it), and a runtime without the library (the test VM's own
layout) or an image the library can't show leaves the run as it was."""
import shutil
import struct
import zlib

import pytest
from wine_support import console_launcher, read_record, record_options

HELLO = {"MainClass": "corvid.test.Hello"}
PNG_HEAD = "89504e470d0a1a0a"


def splash_library(build):
    from wine_support import vm_library
    return vm_library(build).parent / "splashscreen.dll"


def write_png(path, width=4, height=3):
    row = b"\x00" + b"\xff\x00\x00" * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))
    return path


def app_with_runtime(wine, build, app, settings, with_splash_library=True):
    exe = console_launcher(wine, build, app, {**HELLO, **settings}, private_runtime=True)
    if with_splash_library:
        shutil.copy2(splash_library(build), app / "JRE" / "bin" / "splashscreen.dll")
    return exe


def splash_calls(app):
    record = app / "testsplash.txt"
    return read_record(record) if record.exists() else []


def debug_lines(err):
    return [line for line in err.splitlines() if line.startswith("corvid: splash screen:")]


def options_without_splash(wine, build, folder, settings):
    """The options the test VM records for the same launcher without any splash."""
    plain = {key: value for key, value in settings.items() if key != "SplashImage"}
    if "JvmOptions" in plain:
        plain["JvmOptions"] = " ".join(w for w in plain["JvmOptions"].split() if not w.startswith("-splash:"))
    exe = app_with_runtime(wine, build, folder, plain, with_splash_library=False)
    assert wine.run(exe, cwd=folder).code == 0
    return record_options(folder / "testvm-options.txt")


# id, settings, the image written (relative to the app folder), the image the
# library is told of.
SHOWN_CASES = [
    ("splash-image", {"SplashImage": r"images\splash.png"}, r"images\splash.png", r"images\splash.png"),
    ("splash-option", {"SplashImage": r"images\splash.png", "JvmOptions": "-Xmx64m -splash:other.png"},
     "other.png", "other.png"),
]


@pytest.mark.parametrize("settings, written, named", [c[1:] for c in SHOWN_CASES], ids=[c[0] for c in SHOWN_CASES])
def test_the_image_goes_to_the_runtimes_splash_library_before_the_vm(wine, build, tmp_path, settings, written,
                                                                      named):
    app = tmp_path / "app"
    image = write_png(app / written.replace("\\", "/"))
    write_png(app / "images" / "splash.png", width=9)  # SplashImage, which -splash: comes before
    exe = app_with_runtime(wine, build, app, settings)
    r = wine.run(exe, cwd=app, env={"CORVID_DEBUG": "1"})
    assert r.code == 0, r.err
    full = wine.windows_path(app) + "\\" + named
    assert splash_calls(app) == ["init vm-loaded=1 vm-created=0", f"memory {image.stat().st_size} {PNG_HEAD}",
                                 f"names {full} | (null)"]
    assert debug_lines(r.err) == [f"corvid: splash screen: showing {full}"]
    assert (app / "tssvr.log").read_bytes() == b"Hello\r\n-debug\r\n"
    # The VM's options are those of the same launcher without a splash.
    assert record_options(app / "testvm-options.txt") == options_without_splash(wine, build, tmp_path / "plain",
                                                                                   settings)


# The splash library makes SplashScreen.getImageURL() of the name it is
# given, reading it in the ANSI code page as it reads java's arguments.
@pytest.mark.parametrize("folder", ["Caf\u00e9 cr\u00e8me", "\u0141\u00f3d\u017a \u65e5\u672c"],
                         ids=["in-code-page", "beyond-code-page"])
def test_the_library_is_told_the_images_name_in_the_code_page(wine, build, tmp_path, folder):
    app = tmp_path / "app"
    write_png(app / folder / "splash.png")
    exe = app_with_runtime(wine, build, app, {"SplashImage": folder + "\\splash.png"})
    r = wine.run(exe, cwd=app)
    assert r.code == 0, r.err
    names = [line for line in (app / "testsplash.txt").read_bytes().split(b"\n") if line.startswith(b"names ")]
    assert len(names) == 1, names
    told = names[0].rstrip(b"\r")[len(b"names "):].removesuffix(b" | (null)").decode("cp1252")
    full = wine.windows_path(app / folder / "splash.png")
    if folder.encode("cp1252", "ignore").decode("cp1252") == folder:
        assert told == full
    else:
        # Its short alias, which names the same file.
        assert "~" in told and "?" not in told
        assert told[:3] == full[:3] and told.lower().endswith("\\splash.png"), told


# id, files written, settings, whether the splash library is there, the calls
# it records, the debug line's beginning ({app} the app folder).
FAILURE_CASES = [
    ("no-splash-library", {"s.png": None}, {"SplashImage": "s.png"}, False, [],
     r"no splash library {app}\JRE\bin\splashscreen.dll ("),
    ("missing-image", {}, {"SplashImage": "gone.png"}, True,
     ["init vm-loaded=1 vm-created=0", r"names {app}\gone.png | (null)"], r"can't read {app}\gone.png: "),
    ("not-an-image", {"text.png": b"not an image"}, {"SplashImage": "text.png"}, True,
     ["init vm-loaded=1 vm-created=0", "memory 12 6e6f7420616e2069", r"names {app}\text.png | (null)"],
     r"{app}\text.png not shown: "),
    ("headless", {"s.png": None}, {"SplashImage": "s.png", "JvmOptions": "-Djava.awt.headless=true"}, True, [],
     r"not shown with java.awt.headless=true: {app}\s.png"),
]


@pytest.mark.parametrize("files, settings, library, calls, debug", [c[1:] for c in FAILURE_CASES],
                         ids=[c[0] for c in FAILURE_CASES])
def test_a_splash_that_cannot_be_shown_leaves_the_run_as_it_was(wine, build, tmp_path, files, settings, library,
                                                                calls, debug):
    app = tmp_path / "app"
    for name, data in files.items():
        if data is None:
            write_png(app / name)
        else:
            app.mkdir(parents=True, exist_ok=True)
            (app / name).write_bytes(data)
    exe = app_with_runtime(wine, build, app, settings, with_splash_library=library)
    r = wine.run(exe, cwd=app, env={"CORVID_DEBUG": "1"})
    assert r.code == 0, r.err
    where = wine.windows_path(app)
    assert splash_calls(app) == [call.format(app=where) for call in calls]
    found = debug_lines(r.err)
    assert len(found) == 1 and found[0].startswith("corvid: splash screen: " + debug.format(app=where)), r.err
    assert (app / "tssvr.log").read_bytes() == b"Hello\r\n-debug\r\n"
    assert record_options(app / "testvm-options.txt") == options_without_splash(wine, build, tmp_path / "plain",
                                                                                   settings)
    # Without CORVID_DEBUG nothing is said.
    quiet = wine.run(exe, cwd=app)
    assert (quiet.code, quiet.out, quiet.err) == (0, "", "")
