"""Shared helpers of the two end-to-end levels: where the builds are, packing
launchers with corvid-pack, and running them."""
import os
import pathlib
import re
import shutil
import subprocess

SOURCE_DIR = pathlib.Path(os.environ.get("CORVID_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
LINUX_BUILD = pathlib.Path(os.environ.get("CORVID_LINUX_BUILD", SOURCE_DIR / "build" / "linux"))
WIN_BUILDS = {
    "win32": pathlib.Path(os.environ.get("CORVID_WIN32_BUILD", SOURCE_DIR / "build" / "win32")),
    "win64": pathlib.Path(os.environ.get("CORVID_WIN64_BUILD", SOURCE_DIR / "build" / "win64")),
}
CORVID_PACK = pathlib.Path(os.environ.get("CORVID_PACK", LINUX_BUILD / "pack" / "corvid-pack"))
LINUX_LAUNCHER = LINUX_BUILD / "corvid"
# The lock file every running instance holds in an extraction folder of modes 1 and 2.
INSTANCES_LOCK = ".corvid-instances.lock"
# What the extraction keeps beside the files it wrote.
EXTRACTION_RECORD = ".corvid-extracted"


def launcher_path(build):
    """The built launcher of build 'linux', 'win32' or 'win64'."""
    if build == "linux":
        return LINUX_LAUNCHER
    return WIN_BUILDS[build] / "corvid.exe"


def pack(src, out, settings=None, packages=(), config=None, icon=None, check=True):
    """Runs corvid-pack: --set Field=Value for each item of settings."""
    cmd = [str(CORVID_PACK), "--launcher", str(src), "--out", str(out)]
    if config is not None:
        cmd += ["--config", str(config)]
    for key, value in (settings or {}).items():
        cmd += ["--set", f"{key}={value}"]
    for p in packages:
        cmd += ["--package", str(p)]
    if icon is not None:
        cmd += ["--icon", str(icon)]
    result = subprocess.run(cmd, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"corvid-pack failed ({result.returncode}): {result.stderr}")
    return result


def install_launcher(build, directory, name=None, settings=None, packages=()):
    """Puts a launcher of build into directory, configured with settings when
    given; returns its path."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    src = launcher_path(build)
    if name is None:
        name = "corvid" if build == "linux" else "corvid.exe"
    target = directory / name
    if settings or packages:
        pack(src, target, settings=settings, packages=packages)
    else:
        shutil.copy2(src, target)
    return target


def print_launcher(path):
    """What corvid-pack --print lists for a launcher: ({field: value},
    [(name, size, time)] of the packaged files)."""
    result = subprocess.run([str(CORVID_PACK), "--print", str(path)], capture_output=True)
    if result.returncode != 0:
        raise AssertionError(f"corvid-pack --print failed: {result.stderr.decode('utf-8', 'replace')}")
    values, packages = {}, []
    for line in result.stdout.decode("utf-8").splitlines():
        field, _, value = line.partition("=")
        if field == "Package":
            m = re.fullmatch(r"(.*) size=(\d+) time=(\S+)", value)
            packages.append((m.group(1), int(m.group(2)), m.group(3)))
        else:
            values[field] = value
    if int(values.pop("PackagedFiles")) != len(packages):
        raise AssertionError("corvid-pack --print: the file count does not match the list")
    return values, packages


SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                     "WARNING: ThreadSanitizer", "SUMMARY: UndefinedBehaviorSanitizer")


def check_no_sanitizer_report(stderr_text):
    """Fails when a sanitizer build of the launcher reported a fault."""
    for marker in SANITIZER_MARKERS:
        if marker in stderr_text:
            raise AssertionError(f"sanitizer report from the launcher:\n{stderr_text[-4000:]}")


BUNDLE_MAGIC = b"CORVIDB1"


def read_bundle(path):
    """(image bytes, {string id: bytes}, {block id: bytes}) of a Linux launcher
    made by corvid-pack (the appended bundle of os/posix/bundle_format.h)."""
    import struct
    data = pathlib.Path(path).read_bytes()
    if data[-8:] != BUNDLE_MAGIC:
        raise AssertionError(f"{path} carries no configuration bundle")
    offset, size = struct.unpack_from("<QQ", data, len(data) - 24)
    p = offset
    version, = struct.unpack_from("<I", data, p)
    assert version == 1, f"bundle version {version}"
    p += 4
    tables = []
    for _ in range(2):
        count, = struct.unpack_from("<I", data, p)
        p += 4
        entries = {}
        for _ in range(count):
            ident, length = struct.unpack_from("<II", data, p)
            p += 8
            entries[ident] = data[p:p + length]
            p += length
        tables.append(entries)
    assert p == offset + size
    return data[:offset], tables[0], tables[1]


def rewrite_bundle(path, strings=None, blocks=None):
    """Replaces string slots or data blocks of a packed Linux launcher with raw
    bytes that corvid-pack would refuse to write (damaged tables, stored texts
    that are not what the packer makes)."""
    import struct
    image, old_strings, old_blocks = read_bundle(path)
    old_strings.update({k: v.encode() if isinstance(v, str) else v for k, v in (strings or {}).items()})
    old_blocks.update(blocks or {})
    payload = struct.pack("<I", 1)
    for table in (old_strings, old_blocks):
        payload += struct.pack("<I", len(table))
        for ident, value in table.items():
            payload += struct.pack("<II", ident, len(value)) + value
    trailer = struct.pack("<QQ", len(image), len(payload)) + BUNDLE_MAGIC
    pathlib.Path(path).write_bytes(image + payload + trailer)


def judge_outcome(code, output, ran, expect):
    """The verdict of a hostile-input row: expect is "run" (a correct run),
    "report" (a clear report and a non-zero code) or "either". ran tells
    whether the application's own output shows a correct run."""
    reported = code != 0 and output.strip() != ""
    if expect == "run":
        assert ran, f"expected a correct run, got {code}:\n{output[-2000:]}"
    elif expect == "report":
        assert reported, f"expected a clear report, got {code}:\n{output[-2000:]}"
    else:
        assert ran or reported, f"neither a run nor a report ({code}):\n{output[-2000:]}"


def cache_file_in_use(name):
    """Whether a KEY.PID.KIND file of the class-data cache is still worked
    on: a start's list and request until its builder takes them, a
    builder's own files while the builder runs (one that died leaves them to
    the next prune)."""
    parts = name.split(".")
    if len(parts) != 3 or not parts[1].isdigit():
        return False
    if parts[2] in ("list", "request"):
        return True
    try:
        os.kill(int(parts[1]), 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True
