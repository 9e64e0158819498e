"""Installing and removing the service with both Windows launchers: the
registration as the service control manager and the registry hold it."""
import re
import struct

import pefile
import pytest

import corvid_harness
from service_support import registry_values

EVENT_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
SERVICE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\"


@pytest.mark.parametrize("interactive,manual,service_type,start_type", [
    ("0", "0", "0x10", "0x2"),
    ("1", "1", "0x110", "0x3"),
])
def test_install_registers_service_event_source_and_description(wine, services, interactive, manual,
                                                                 service_type, start_type):
    name, exe = services.launcher("Inst" + interactive + manual, folder="my app", settings={
        "ServiceDescription": "Corvid test service",
        "ServiceDependencies": "RpcSs;EventLog",
        "ServiceInteractive": interactive,
        "ServiceManualStart": manual,
    })
    r = services.install(exe)
    assert r.out == f"Service installed: {name}\n"
    assert r.err == ""

    path = wine.windows_path(exe)
    service = registry_values(wine, SERVICE_KEY + name)
    assert service["ImagePath"][1] == f'"{path}" -startlauncherinservicemode'
    assert service["DisplayName"] == ("REG_SZ", name)
    assert service["Type"] == ("REG_DWORD", service_type)
    assert service["Start"] == ("REG_DWORD", start_type)
    assert service["ErrorControl"] == ("REG_DWORD", "0x1")
    assert service["ObjectName"][1] == "LocalSystem"
    # Wine 8's service manager keeps only the first name of the list intact
    # (its own sc stores garbage after the first NUL too); the exact bytes we
    # pass are checked by the unit tests.
    assert service["DependOnService"][0] == "REG_MULTI_SZ"
    assert service["DependOnService"][1].startswith("RpcSs")
    # The manager's own form: it reads nothing else back at its next start.
    assert service["Description"] == ("REG_SZ", "Corvid test service")

    source = registry_values(wine, EVENT_KEY + name)
    assert source["EventMessageFile"] == ("REG_EXPAND_SZ", path)
    assert source["TypesSupported"] == ("REG_DWORD", "0x7")


def test_a_described_service_starts_and_uninstalls_after_the_service_manager_restarts(wine, services):
    # A description the manager doesn't store itself made Wine's manager skip
    # the whole service once it had restarted: net start found no service,
    # -uninstall said it doesn't exist and left the key behind.
    name, exe = services.launcher("Reboot", settings={
        "ServiceDescription": "Corvid after a restart", "ServiceManualStart": "1"})
    services.install(exe)
    wine.restart()
    r = wine.cmd("net", "start", name, check=False)
    assert r.code == 0, (r.out, r.err)
    services.wait_for(name, 4)
    services.sc("stop", name)
    services.wait_for(name, 1)
    assert registry_values(wine, SERVICE_KEY + name)["Description"] == ("REG_SZ", "Corvid after a restart")
    r = wine.run(exe, "-uninstall", timeout=60)
    assert (r.code, r.out, r.err) == (0, f"Service uninstalled: {name}\n", "")
    assert wine.cmd("reg", "query", SERVICE_KEY + name, check=False).code != 0


def test_a_path_the_service_manager_would_expand_is_installed_by_its_short_alias(wine, services):
    # The manager expanded the variable in the image path, and the start
    # failed. Wine's services.exe has SystemRoot in its environment (not
    # OS, which Windows' manager also expands).
    name, exe = services.launcher("Percent", folder="Tools %SystemRoot% edition", settings={
        "ServiceManualStart": "1", "JvmOptions": "-Dtestvm.record=record.txt -Dtestvm.scripts=."})
    services.install(exe)
    r = services.sc("start", name)
    assert r.code == 0, (r.out, r.err)
    services.wait_for(name, 4)
    assert (exe.parent / "record.txt").exists()
    services.sc("stop", name)
    services.wait_for(name, 1)
    image = registry_values(wine, SERVICE_KEY + name)["ImagePath"][1]
    message_file = registry_values(wine, EVENT_KEY + name)["EventMessageFile"][1]
    assert "%" not in message_file
    assert image == f'"{message_file}" -startlauncherinservicemode'


def test_event_message_file_carries_the_message_table(build):
    pe = pefile.PE(str(corvid_harness.launcher_path(build)))
    table = next(e for e in pe.DIRECTORY_ENTRY_RESOURCE.entries
                 if e.id == pefile.RESOURCE_TYPE["RT_MESSAGETABLE"])
    data = table.directory.entries[0].directory.entries[0].data.struct
    blob = pe.get_data(data.OffsetToData, data.Size)
    assert table.directory.entries[0].id == 1
    assert len(blob) == 52
    assert b"%1\r\n" in blob


def test_second_install_then_uninstall(wine, services):
    name, exe = services.launcher("Again")
    services.install(exe)
    r = wine.run(exe, "-install")
    assert r.code == 0
    assert r.out == ""
    assert r.err == f"Service is already installed: {name}\n"
    assert "Description" not in registry_values(wine, SERVICE_KEY + name)

    r = wine.run(exe, "-uninstall")
    assert (r.code, r.out, r.err) == (0, f"Service uninstalled: {name}\n", "")
    assert services.sc("query", name).code != 0
    # The event source stays registered for the entries already logged.
    assert "EventMessageFile" in registry_values(wine, EVENT_KEY + name)

    r = wine.run(exe, "-uninstall")
    assert r.code == 255
    assert r.out == ""
    assert r.err.strip() != ""  # the system's reason: the service doesn't exist


def test_service_switch_by_hand_prints_nothing(wine, services):
    name, exe = services.launcher("Hand")
    r = wine.run(exe, "-startlauncherinservicemode", timeout=60)
    assert (r.code, r.out, r.err) == (0, "", "")


def write_service_name(exe, stored, name):
    """Puts name into the ServiceName slot of a packed launcher in place of
    stored, which corvid-pack wrote; corvid-pack itself refuses such names.
    The slot is the first of the 16 strings of its block, so it can grow
    into the 15 empty strings after it, which nothing reads."""
    data = exe.read_bytes()
    empty = 15 - (len(name) - len(stored))
    assert 0 <= empty <= 15
    old = struct.pack("<H", len(stored)) + stored.encode("utf-16-le") + b"\0\0" * 15
    new = struct.pack("<H", len(name)) + name.encode("utf-16-le") + b"\0\0" * empty
    assert data.count(old) == 1
    exe.write_bytes(data.replace(old, new))


def bad_service_name(kind, build):
    """(the name corvid-pack stores, the name written over it) for a kind of
    bad name; each carries the build's name, as the prefix is shared."""
    if kind in ("\\", "/"):
        return f"Corvid_Sep{build}", f"Corvid{kind}Sep{build}"
    stored = f"CorvidLong{build}".ljust(181, "L")
    return stored, stored + "L" * (int(kind) - 181)


@pytest.mark.parametrize("kind, problem", [
    ("\\", "contains '\\', which a service name can't hold"),
    ("/", "contains '/', which a service name can't hold"),
    ("182", "is 182 characters long; a service name holds at most 181"),
    ("196", "is 196 characters long; a service name holds at most 181"),
], ids=["backslash", "slash", "182-characters", "196-characters"])
def test_install_refuses_a_name_the_service_manager_cant_take(wine, services, build, kind, problem):
    # Before, the slashes printed nothing and ended with 0, and the long names
    # were installed, as Wine takes them; on Windows their event-source key
    # would be too long.
    stored, bad = bad_service_name(kind, build)
    _, exe = services.launcher("BadName", settings={"ServiceName": stored})
    services.names.append(bad)
    write_service_name(exe, stored, bad)
    r = wine.run(exe, "-install", timeout=60)
    assert (r.code, r.out) == (255, "")
    assert r.err.startswith(f"Internal error RC000009 in service name '{bad}' {problem}\n\nReason: "), r.err
    assert services.sc("query", bad).code != 0
    assert wine.cmd("reg", "query", EVENT_KEY + bad, check=False).code != 0


def test_longest_service_name_installs_with_its_event_source(wine, services, build):
    name = ("CorvidLongest" + build).ljust(181, "n")
    _, exe = services.launcher("Longest", settings={"ServiceName": name})
    services.names.append(name)
    r = services.install(exe)
    assert r.out == f"Service installed: {name}\n"
    assert registry_values(wine, EVENT_KEY + name)["TypesSupported"] == ("REG_DWORD", "0x7")
    r = wine.run(exe, "-uninstall", timeout=60)
    assert (r.code, r.out) == (0, f"Service uninstalled: {name}\n")


def test_install_passes_the_system_s_own_local_machine_root(wine, services, build):
    # Wine takes any handle whose low 32 bits name HKEY_LOCAL_MACHINE; Windows
    # compares the whole handle. So the handle the launcher passes is read
    # from Wine's relay trace of the two registry calls it makes: on win64 it
    # must be the headers' sign-extended value, not a zero-extended
    # 0x80000002.
    relay = "HKCU\\Software\\Wine\\Debug"
    wine.cmd("reg", "add", relay, "/v", "RelayInclude", "/t", "REG_SZ",
             "/d", "advapi32.RegCreateKeyExW;advapi32.RegOpenKeyExW", "/f")
    try:
        name, exe = services.launcher("Root", settings={"ServiceDescription": "root check"})
        r = wine.run(exe, "-install", env={"WINEDEBUG": "+relay"}, timeout=120)
    finally:
        wine.cmd("reg", "delete", relay, "/v", "RelayInclude", "/f", check=False)
    assert f"Service installed: {name}" in r.out, r.err[-2000:]
    calls = re.findall(r"Call advapi32\.(RegCreateKeyExW|RegOpenKeyExW)\(([0-9a-f]+),[0-9a-f]+ L\"([^\"]*)\"",
                       r.err)
    ours = [(fn, root) for fn, root, path in calls if name in path]
    # The event source is created, then opened for each of its values.
    assert {fn for fn, _ in ours} == {"RegCreateKeyExW", "RegOpenKeyExW"}, calls
    expected = "ffffffff80000002" if build == "win64" else "80000002"
    assert all(root == expected for _, root in ours), ours
