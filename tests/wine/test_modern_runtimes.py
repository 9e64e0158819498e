"""The search methods for today's runtimes under Wine: Java 9+ and vendor
registrations written with `wine reg add` in both registry views and in
HKCU, JAVA_HOME and PATH homes, each pointing at copies of the 32-bit and
64-bit test VM, and the CORVID_DEBUG diagnosis."""
import re
import shutil

import corvid_harness
import pytest

NO_JRE = "Unable to locate suitable Java Runtime Environment on this machine."
# Its last line without CORVID_DEBUG.
NO_JRE_HINT = "Set CORVID_DEBUG=1 to see where Java was looked for."
BITS = {"win32": 32, "win64": 64}
OTHER = {"win32": "win64", "win64": "win32"}
VIEW_OF = {32: "/reg:32", 64: "/reg:64"}


def documented_order():
    """The JvmSearchOrder the README recommends (its starting configuration
    repeats it; every line must give the same order)."""
    text = (corvid_harness.SOURCE_DIR / "README.md").read_text()
    found = re.findall(r"^JvmSearchOrder=(\d+)$", text, re.M)
    assert found and len(set(found)) == 1, found
    return found[0]


def vm_library(build):
    return corvid_harness.WIN_BUILDS[build] / "tests" / "testvm" / "testvm.dll"


def make_home(folder, build, version, layout="bin\\server"):
    """A runtime home: the test VM of build as its jvm.dll below layout, and a
    release file naming version (none when version is None)."""
    target = folder.joinpath(*layout.split("\\"))
    target.mkdir(parents=True, exist_ok=True)
    shutil.copy2(vm_library(build), target / "jvm.dll")
    if version is not None:
        (folder / "release").write_text(f'JAVA_VERSION="{version}"\nIMPLEMENTOR="test"\n')
    return folder


@pytest.fixture
def registry(wine):
    """Adds string values with `wine reg add`; every top key written goes again afterwards."""
    written = []

    def add(key, name, value, view=None):
        args = ["reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"]
        if view is not None:
            args.append(view)
        wine.cmd(*args)
        # The key below the vendor's or JavaSoft's own key: parents such as
        # HKCU\Software\Microsoft belong to the prefix.
        top = "\\".join(key.split("\\")[:4])
        if (top, view) not in written:
            written.append((top, view))

    yield add
    for top, view in written:
        args = ["reg", "delete", top, "/f"] + ([view] if view else [])
        wine.cmd(*args, check=False)


def launcher(wine, build, folder, **settings):
    base = {"MainClass": "corvid.test.Hello", "JvmPath": "", "StdOutMode": "0", "StdErrMode": "0",
            "JvmOptions": f"-Dtestvm.record={wine.windows_path(folder)}\\record.txt"}
    base.update(settings)
    return corvid_harness.install_launcher(build, folder, settings=base)


def debug_env(**extra):
    env = {"CORVID_DEBUG": "1"}
    env.update(extra)
    return env


def test_each_launcher_takes_the_java9_runtime_of_its_own_bitness(wine, build, registry, tmp_path):
    own = make_home(tmp_path / "jdk-own", build, "17.0.9")
    other = make_home(tmp_path / "jdk-other", OTHER[build], "21.0.1")
    # The other bitness is registered first and is newer.
    other_bits = BITS[OTHER[build]]
    registry(r"HKLM\Software\JavaSoft\JDK", "CurrentVersion", "21", VIEW_OF[other_bits])
    registry(r"HKLM\Software\JavaSoft\JDK\21", "JavaHome", wine.windows_path(other), VIEW_OF[other_bits])
    registry(r"HKLM\Software\JavaSoft\JDK\17", "JavaHome", wine.windows_path(own), VIEW_OF[BITS[build]])
    exe = launcher(wine, build, tmp_path / "app", JvmSearchOrder="6")
    r = wine.run(exe, "x", cwd=tmp_path, env=debug_env())
    assert r.code == 0, r.err
    assert r.out.splitlines() == ["Hello", "x"]
    own_lib = wine.windows_path(own) + "\\bin\\server\\jvm.dll"
    other_lib = wine.windows_path(other) + "\\bin\\server\\jvm.dll"
    assert (f"{other_lib} [HKLM ({other_bits}-bit view) Software\\JavaSoft\\JDK\\21]: passed over: wrong bitness "
            f"({other_bits}-bit library, {BITS[build]}-bit launcher)") in r.err
    assert f"corvid: method 6 takes {own_lib} (version 17.0.9" in r.err
    # The run used that library: the test VM records its options where told.
    assert (tmp_path / "app" / "record.txt").exists()

    # Without CORVID_DEBUG the same run says nothing of the search.
    r = wine.run(exe, cwd=tmp_path)
    assert (r.code, r.err) == (0, "")


@pytest.mark.parametrize("layout", ["hotspot-msi", "zulu"])
def test_vendor_registrations_in_hklm_and_hkcu(wine, build, registry, tmp_path, layout):
    machine = make_home(tmp_path / "machine", build, "17.0.2", layout="jre\\bin\\client")
    user = make_home(tmp_path / "user", build, None)
    view = VIEW_OF[BITS[build]]
    if layout == "hotspot-msi":
        registry(r"HKLM\Software\Eclipse Adoptium\JDK\17.0.2.8\hotspot\MSI", "Path",
                 wine.windows_path(machine) + "\\", view)
        # A per-user MSI install writes the same layout below HKCU.
        registry(r"HKCU\Software\Microsoft\JDK\21.0.1.12\hotspot\MSI", "Path", wine.windows_path(user))
    else:
        registry(r"HKLM\Software\Azul Systems\Zulu\zulu-17", "InstallationPath", wine.windows_path(machine), view)
        registry(r"HKCU\Software\Azul Systems\Zulu\zulu-21", "InstallationPath", wine.windows_path(user))
    exe = launcher(wine, build, tmp_path / "app", JvmSearchOrder="7")
    r = wine.run(exe, cwd=tmp_path, env=debug_env())
    assert r.code == 0, r.err
    # The user's runtime has no release file: its version is the registry name's, 21, the higher.
    user_lib = wine.windows_path(user) + "\\bin\\server\\jvm.dll"
    assert f"corvid: method 7 takes {user_lib} (version 21" in r.err

    # An upper bound of 17 takes the machine's runtime, found in the old layout.
    exe = launcher(wine, build, tmp_path / "app2", JvmSearchOrder="7", JavaMaxVersion="0x00110000")
    r = wine.run(exe, cwd=tmp_path, env=debug_env())
    assert r.code == 0, r.err
    assert f"takes {wine.windows_path(machine)}\\jre\\bin\\client\\jvm.dll (version 17.0.2" in r.err
    assert "passed over: too new (21" in r.err


def test_java_home_and_path_homes(wine, build, tmp_path):
    home = make_home(tmp_path / "home", build, "11.0.21")
    on_path = make_home(tmp_path / "onpath", build, "21.0.1")
    (on_path / "bin" / "java.exe").write_bytes(b"MZ")
    exe = launcher(wine, build, tmp_path / "app", JvmSearchOrder="89")
    env = debug_env(JAVA_HOME=f'"{wine.windows_path(home)}"', WINEPATH=wine.windows_path(on_path / "bin"))
    r = wine.run(exe, cwd=tmp_path, env=env)
    assert r.code == 0, r.err
    assert f"method 8 takes {wine.windows_path(home)}\\bin\\server\\jvm.dll (version 11.0.21" in r.err

    # JavaVersion 17 passes JAVA_HOME's 11 over; PATH's java leads to its home.
    exe = launcher(wine, build, tmp_path / "app2", JvmSearchOrder="89", JavaVersion="0x00110000")
    r = wine.run(exe, cwd=tmp_path, env=env)
    assert r.code == 0, r.err
    assert "passed over: too old (11.0.21, JavaVersion 0x00110000)" in r.err
    assert f"method 9 takes {wine.windows_path(on_path)}\\bin\\server\\jvm.dll (version 21.0.1" in r.err


def test_the_documented_order_finds_both_registration_kinds(wine, build, registry, tmp_path):
    order = documented_order()
    view = VIEW_OF[BITS[build]]
    java9 = make_home(tmp_path / "java9", build, "17")
    registry(r"HKLM\Software\JavaSoft\JRE\17", "JavaHome", wine.windows_path(java9), view)
    exe = launcher(wine, build, tmp_path / "app", JvmSearchOrder=order)
    r = wine.run(exe, cwd=tmp_path, env=debug_env())
    assert r.code == 0, r.err
    assert f"method 6 takes {wine.windows_path(java9)}\\bin\\server\\jvm.dll" in r.err

    wine.cmd("reg", "delete", r"HKLM\Software\JavaSoft\JRE", "/f", view)
    vendor = make_home(tmp_path / "vendor", build, "21.0.1")
    registry(r"HKLM\Software\Eclipse Adoptium\JRE\21.0.1.12\hotspot\MSI", "Path", wine.windows_path(vendor), view)
    r = wine.run(exe, cwd=tmp_path, env=debug_env())
    assert r.code == 0, r.err
    assert "method 6 found no suitable runtime" in r.err
    assert f"method 7 takes {wine.windows_path(vendor)}\\bin\\server\\jvm.dll" in r.err


def test_nothing_found_names_the_order_only_with_the_variable(wine, build, tmp_path):
    exe = launcher(wine, build, tmp_path / "app", JvmSearchOrder="06z")
    r = wine.run(exe, cwd=tmp_path)
    assert (r.code, r.out, r.err) == (255, "", NO_JRE + "\n" + NO_JRE_HINT + "\n")
    r = wine.run(exe, cwd=tmp_path, env=debug_env())
    assert r.code == 255
    lines = r.err.splitlines()
    assert lines[-2:] == [NO_JRE, 'corvid: search order tried: "06z" (0 JvmPath, 6 Java 9+ registrations)']
    assert "corvid: method 0: JvmPath" in lines
    assert "corvid: 'z' names no method: skipped" in lines


def test_a_library_without_jni_exports_is_passed_over(wine, build, registry, tmp_path):
    home = tmp_path / "nojni"
    (home / "bin" / "server").mkdir(parents=True)
    # A real DLL of the right bitness that is no VM: the launcher itself renamed.
    shutil.copy2(corvid_harness.launcher_path(build), home / "bin" / "server" / "jvm.dll")
    (home / "release").write_text('JAVA_VERSION="17"\n')
    registry(r"HKLM\Software\JavaSoft\JDK\17", "JavaHome", wine.windows_path(home), VIEW_OF[BITS[build]])
    exe = launcher(wine, build, tmp_path / "app", JvmSearchOrder="6")
    r = wine.run(exe, cwd=tmp_path, env=debug_env())
    assert r.code == 255
    assert "jvm.dll [HKLM (%d-bit view) Software\\JavaSoft\\JDK\\17]: passed over: no JNI exports" % BITS[build] in r.err
