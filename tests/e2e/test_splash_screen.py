"""The splash screen on the real VM under Xvfb: SplashImage (beside the
launcher or packaged) and -splash: in JvmOptions show the JDK's own splash
screen, which java.awt.SplashScreen finds and which SplashScreen.close() or
the first window takes off the screen, all as with `java -splash:`; the runs
that can't show one go on without it, as java does."""
import os
import pathlib
import shutil
import struct
import subprocess
import zlib

import corvid_harness
import pytest
from console_support import JAVA_HOME, install_app, java_classes, settings_for  # noqa: F401

JAVA = JAVA_HOME / "bin" / "java"
SPLASH_LIBRARY = JAVA_HOME / "lib" / "libsplashscreen.so"
PROBE = "corvid.e2e.SplashProbe"
SHOWN_AND_GONE = ["splash=shown", "size=40x30", "drawn=true", "gone=true", "after=none"]


def write_png(path, width=40, height=30, rgb=(255, 0, 0)):
    """A plain red PNG (8-bit RGB, no filter), made here so no binary file is kept."""
    row = b"\x00" + bytes(rgb) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height))
                     + chunk(b"IEND", b""))
    return path


@pytest.fixture(scope="module")
def display():
    """A private Xvfb display for the module's runs; skipped without Xvfb or
    without the runtime's splash library (a headless runtime)."""
    if shutil.which("Xvfb") is None:
        pytest.skip("Xvfb is not installed (Debian package xvfb; scripts/setup installs it)")
    if not SPLASH_LIBRARY.exists():
        pytest.skip(f"the runtime at {JAVA_HOME} has no splash screen library (a headless runtime)")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                               "640x480x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.kill()
        pytest.skip("Xvfb did not start")
    try:
        yield f":{number}"
    finally:
        server.terminate()
        server.wait(timeout=10)


def lines(text):
    return [line for line in text.splitlines() if line]


def run_both(run_linux, exe, java_args, display, cwd, *args, env=None):
    """The launcher and `java JAVA_ARGS -cp classes SplashProbe ARGS`, both in cwd."""
    full = {"DISPLAY": display, "CORVID_DEBUG": "1", **(env or {})}
    r = run_linux(exe, *args, cwd=cwd, env=full)
    java = subprocess.run([str(JAVA), *java_args, "-cp", "classes", PROBE, *args], cwd=cwd, capture_output=True,
                          text=True, timeout=120, env={**os.environ, "LANG": "C.UTF-8", **full})
    return r, java


def splash_lines(err):
    return [line for line in lines(err) if line.startswith("corvid: splash screen:")]


@pytest.mark.parametrize("how", ["close", "window"])
def test_splash_image_is_shown_and_closed_as_with_java_splash(java_classes, run_linux, tmp_path, display, how):
    app = tmp_path / "app"
    image = write_png(app / "images" / "splash.png")
    exe = install_app(app, java_classes, PROBE, SplashImage="images/splash.png", AppOptions=how)
    r, java = run_both(run_linux, exe, ["-splash:images/splash.png"], display, app, how)
    assert (r.code, java.returncode) == (0, 0), r.err + java.stderr
    assert lines(r.out) == lines(java.stdout)
    assert lines(r.out) == [SHOWN_AND_GONE[0], f"url=file:{image}", *SHOWN_AND_GONE[1:]]
    assert splash_lines(r.err) == [f"corvid: splash screen: showing {image}"]


def test_splash_image_is_found_beside_the_launcher_from_any_folder(java_classes, run_linux, tmp_path, display):
    app = tmp_path / "app"
    image = write_png(app / "splash.png")
    exe = install_app(app, java_classes, PROBE, SplashImage="splash.png", WorkingDirectory="",
                      UseStartDirectory="1")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    r = run_linux(exe, "close", cwd=elsewhere, env={"DISPLAY": display})
    assert r.code == 0, r.err
    assert lines(r.out) == [SHOWN_AND_GONE[0], f"url=file:{image}", *SHOWN_AND_GONE[1:]]


def test_without_splash_image_there_is_none_as_with_java(java_classes, run_linux, tmp_path, display):
    app = tmp_path / "app"
    exe = install_app(app, java_classes, PROBE)
    r, java = run_both(run_linux, exe, [], display, app)
    assert lines(r.out) == lines(java.stdout) == ["splash=none"]
    assert (r.code, splash_lines(r.err)) == (0, [])


def test_splash_option_in_jvm_options_is_the_java_commands(java_classes, run_linux, tmp_path, display):
    # The VM refuses -splash:; the java command takes it itself, before
    # SplashImage (as its command line comes before a manifest's image).
    app = tmp_path / "app"
    image = write_png(app / "from-option.png")
    write_png(app / "from-slot.png", width=20, height=10)
    exe = install_app(app, java_classes, PROBE, SplashImage="from-slot.png",
                      JvmOptions="-Xshare:auto -splash:from-option.png")
    r, java = run_both(run_linux, exe, ["-splash:from-option.png"], display, app)
    assert (r.code, lines(r.out)) == (0, lines(java.stdout)), r.err
    assert lines(r.out) == [SHOWN_AND_GONE[0], f"url=file:{image}", *SHOWN_AND_GONE[1:]]
    # An empty -splash: asks for none, SplashImage included.
    exe = install_app(app, java_classes, PROBE, SplashImage="from-slot.png", JvmOptions="-Xshare:auto -splash:")
    r = run_linux(exe, cwd=app, env={"DISPLAY": display})
    assert (r.code, lines(r.out)) == (0, ["splash=none"]), r.err


def test_packaged_splash_image_is_shown_from_the_extraction_folder(java_classes, run_linux, tmp_path, display):
    app = tmp_path / "app"
    source = write_png(tmp_path / "packaged" / "splash.png")
    settings = settings_for(PROBE, SplashImage="splash.png", ExtractDirMode="1", AppOptions="close")
    shutil.copytree(java_classes[0], app / "classes")
    exe = corvid_harness.install_launcher("linux", app, settings=settings, packages=[source])
    r = run_linux(exe, cwd=app, env={"DISPLAY": display})
    assert r.code == 0, r.err
    extracted = next(app.glob("*/splash.png"))
    assert extracted.read_bytes() == source.read_bytes()
    assert lines(r.out) == [SHOWN_AND_GONE[0], f"url=file:{extracted}", *SHOWN_AND_GONE[1:]]


def runtime_without_splash_library(folder):
    """A runtime home of links to the JDK's files, less its splash library."""
    lib = folder / "lib"
    lib.mkdir(parents=True)
    for item in (JAVA_HOME / "lib").iterdir():
        if item.name != SPLASH_LIBRARY.name:
            (lib / item.name).symlink_to(item)
    return lib / "server" / "libjvm.so"


# id, files written beside the launcher, extra settings, java's options or None
# when java has no counterpart, and the debug line's beginning.
FAILURE_CASES = [
    ("missing-image", {}, {"SplashImage": "gone.png"}, ["-splash:gone.png"], "can't read {app}/gone.png: "),
    ("not-an-image", {"text.png": b"not an image"}, {"SplashImage": "text.png"}, ["-splash:text.png"],
     "{app}/text.png not shown: "),
    ("empty-image", {"empty.png": b""}, {"SplashImage": "empty.png"}, ["-splash:empty.png"],
     "{app}/empty.png not shown: "),
    ("headless", {"s.png": None}, {"SplashImage": "s.png", "JvmOptions": "-Djava.awt.headless=true"},
     ["-Djava.awt.headless=true", "-splash:s.png"], "not shown with java.awt.headless=true: {app}/s.png"),
    ("no-splash-library", {"s.png": None}, {"SplashImage": "s.png", "JvmPath": "{runtime}"}, None,
     "no splash library {home}/lib/libsplashscreen.so ("),
]


@pytest.mark.parametrize("files, settings, java_args, debug", [c[1:] for c in FAILURE_CASES],
                         ids=[c[0] for c in FAILURE_CASES])
def test_a_splash_that_cannot_be_shown_leaves_the_run_as_java_does(java_classes, run_linux, tmp_path, display,
                                                                     files, settings, java_args, debug):
    app = tmp_path / "app"
    for name, data in files.items():
        if data is None:
            write_png(app / name)
        else:
            app.mkdir(parents=True, exist_ok=True)
            (app / name).write_bytes(data)
    runtime = runtime_without_splash_library(tmp_path / "home")
    filled = {key: value.format(runtime=runtime) for key, value in settings.items()}
    exe = install_app(app, java_classes, PROBE, **filled)
    if java_args is None:
        r = run_linux(exe, cwd=app, env={"DISPLAY": display, "CORVID_DEBUG": "1"})
    else:
        r, java = run_both(run_linux, exe, java_args, display, app)
        assert lines(r.out) == lines(java.stdout), java.stderr
    expected = "splash=headless" if "headless" in settings.get("JvmOptions", "") else "splash=none"
    assert (r.code, lines(r.out)) == (0, [expected]), r.err
    found = splash_lines(r.err)
    assert len(found) == 1, r.err
    assert found[0].startswith("corvid: splash screen: " + debug.format(app=app, home=tmp_path / "home"))
    # Without CORVID_DEBUG the run says nothing about it.
    quiet = run_linux(exe, cwd=app, env={"DISPLAY": display})
    assert (quiet.code, quiet.out, quiet.err) == (0, r.out, "")


def test_without_a_display_the_run_goes_on_as_with_java(java_classes, run_linux, tmp_path, display):
    app = tmp_path / "app"
    image = write_png(app / "s.png")
    exe = install_app(app, java_classes, PROBE, SplashImage="s.png")
    env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    r = subprocess.run([str(exe)], cwd=app, capture_output=True, text=True, timeout=120,
                       env={**env, "LANG": "C.UTF-8", "CORVID_DEBUG": "1"})
    java = subprocess.run([str(JAVA), "-splash:s.png", "-cp", "classes", PROBE], cwd=app, capture_output=True,
                          text=True, timeout=120, env={**env, "LANG": "C.UTF-8"})
    assert (r.returncode, lines(r.stdout)) == (java.returncode, lines(java.stdout)) == (0, ["splash=headless"])
    assert splash_lines(r.stderr) == [f"corvid: splash screen: {image} not shown: no display, or not a PNG, GIF or "
                                      "JPEG image the library can read"]
