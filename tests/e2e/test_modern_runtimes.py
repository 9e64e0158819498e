"""The search methods for today's runtimes on Linux: the JDKs installed under
/usr/lib/jvm, JAVA_HOME and java on PATH, found and run with the real VM.
The machine may hold more JDKs than a fresh one (which has OpenJDK 17 only):
the expected runtime is worked out from what is installed."""
import os
import pathlib
import re
import shutil

import pytest
from console_support import JAVA_HOME, install_app, lines, values  # noqa: F401
from console_support import java_classes  # noqa: F401

NO_JRE = "Unable to locate suitable Java Runtime Environment on this machine."
# Its last line without CORVID_DEBUG.
NO_JRE_HINT = "Set CORVID_DEBUG=1 to see where Java was looked for."
JVM_FOLDER = pathlib.Path("/usr/lib/jvm")


def release_version(home):
    try:
        text = (home / "release").read_text(errors="replace")
    except OSError:
        return None
    m = re.search(r'^JAVA_VERSION="?([^"\n]*)"?\s*$', text, re.M)
    return m.group(1) if m else None


def version_key(text):
    numbers = [int(n) for n in re.findall(r"\d+", text)[:4]]
    if len(numbers) > 1 and numbers[0] == 1:
        numbers = numbers[1:]
    return numbers + [0] * (4 - len(numbers))


def is_64bit_elf(path):
    with open(path, "rb") as f:
        head = f.read(5)
    return head[:4] == b"\x7fELF" and head[4] == 2


def installed_homes():
    """{real home: version} of the homes under /usr/lib/jvm the launcher can use."""
    homes = {}
    for entry in sorted(JVM_FOLDER.iterdir()):
        if not entry.is_dir():
            continue
        home = entry.resolve()
        lib = home / "lib" / "server" / "libjvm.so"
        version = release_version(home)
        if lib.exists() and version and is_64bit_elf(lib):
            homes[home] = version
    return homes


def highest(homes):
    return max(homes, key=lambda h: version_key(homes[h]))


def run_where(run_linux, exe, tmp_path, env):
    r = run_linux(exe, "java.home", "java.version", cwd=tmp_path, env=env)
    return r, values(r.out)


def test_installed_runtimes_are_found_and_the_highest_runs(java_classes, run_linux, tmp_path):
    homes = installed_homes()
    assert JAVA_HOME.resolve() in homes, homes
    best = highest(homes)
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Where", JvmSearchOrder="7", JvmPath="")
    r, v = run_where(run_linux, exe, tmp_path, {"CORVID_DEBUG": "1"})
    assert r.code == 0, r.err
    assert v["java.home"] == str(best)
    assert v["java.version"] == homes[best]
    lib = best / "lib" / "server" / "libjvm.so"
    assert f"corvid: method 7 takes {lib} (version {homes[best]}, the highest acceptable)" in r.err
    # Every usable home was judged acceptable on the way.
    for home, version in homes.items():
        judged = re.escape(f"corvid:   {home}/lib/server/libjvm.so [") + r"[^\]]*\]: acceptable, version "
        assert re.search(judged + re.escape(version) + "\n", r.err), (home, r.err)


def test_bounds_pick_the_installed_jdk17(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Where", JvmSearchOrder="7", JvmPath="",
                      JavaVersion="0x00110000", JavaMaxVersion="0x00110000")
    r, v = run_where(run_linux, exe, tmp_path, {"CORVID_DEBUG": "1"})
    assert r.code == 0, r.err
    assert v["java.home"] == str(JAVA_HOME.resolve())
    assert v["java.version"].startswith("17.")
    others = [h for h, ver in installed_homes().items() if version_key(ver)[0] > 17]
    for home in others:
        assert f"{home}/lib/server/libjvm.so [" in r.err
    assert len(re.findall(r"passed over: too new \(", r.err)) >= len(others)


def test_java_home_with_the_new_layouts(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Where", JvmSearchOrder="8", JvmPath="")
    r, v = run_where(run_linux, exe, tmp_path, {"JAVA_HOME": f'"{JAVA_HOME}"'})
    assert r.code == 0, r.err
    assert v["java.home"] == str(JAVA_HOME.resolve())
    # Unlike method 5, method 8 prints nothing without CORVID_DEBUG.
    assert r.err == ""
    assert not any(line.endswith("libjvm.so") for line in lines(r.out))


def test_java_on_path_leads_through_links_to_its_home(java_classes, run_linux, tmp_path):
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "java").symlink_to(JAVA_HOME / "bin" / "java")
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Where", JvmSearchOrder="9", JvmPath="")
    r, v = run_where(run_linux, exe, tmp_path, {"PATH": f"{tmp_path}/empty:{tools}:/usr/bin", "CORVID_DEBUG": "1"})
    assert r.code == 0, r.err
    assert v["java.home"] == str(JAVA_HOME.resolve())
    assert f"first java on PATH: {tools}/java -> {JAVA_HOME.resolve()}/bin/java" in r.err


def test_the_system_java_on_path(java_classes, run_linux, tmp_path):
    system_java = shutil.which("java", path="/usr/bin")
    if system_java is None:
        pytest.skip("no java in /usr/bin")
    home = pathlib.Path(os.path.realpath(system_java)).parent.parent
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Where", JvmSearchOrder="9", JvmPath="")
    r, v = run_where(run_linux, exe, tmp_path, {"PATH": "/usr/bin:/bin"})
    assert r.code == 0, r.err
    assert v["java.home"] == str(home)


def test_nothing_new_enough_explains_itself(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Where", JvmSearchOrder="6789", JvmPath="",
                      JavaVersion="0x00630000")
    env = {"JAVA_HOME": str(JAVA_HOME), "PATH": f"{JAVA_HOME}/bin:/usr/bin"}
    r = run_linux(exe, cwd=tmp_path, env=env)
    assert (r.code, r.out, r.err) == (255, "", NO_JRE + "\n" + NO_JRE_HINT + "\n")
    r = run_linux(exe, cwd=tmp_path, env=dict(env, CORVID_DEBUG="1"))
    assert r.code == 255
    err = r.err.splitlines()
    assert err[-2:] == [NO_JRE, 'corvid: search order tried: "6789" (6 Java 9+ registrations, 7 vendor '
                        'registrations and installed runtimes, 8 JAVA_HOME, 9 java on PATH)']
    assert f"corvid:   {JAVA_HOME}/lib/server/libjvm.so [JAVA_HOME]: passed over: too old (" in r.err
    for digit in "6789":
        assert f"corvid: method {digit} found no suitable runtime" in err
