"""The MSI corvid-pack --image --msi builds with wixl, for both Windows
builds: msiinfo reads its tables back; Wine's msiexec installs it under
Program Files, where the launcher's own -install registers the service
(quoted ImagePath, event-log source) and the installer starts it over the
test VM as runtime; msiexec /x stops and removes it and leaves no file or
registry key behind."""
import shutil
import subprocess

import pytest

import corvid_harness
from service_support import registry_values

SERVICE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\"
EVENT_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
MANUFACTURER = "Corvid Tests"
PRODUCT = "Corvid MSI App"


def msi_table(msi, table):
    """The rows of one table as tuples of texts (msiinfo export)."""
    text = subprocess.run(["msiinfo", "export", str(msi), table], capture_output=True, text=True, check=True).stdout
    return [tuple(line.split("\t")) for line in text.splitlines()[3:]]


def reg_view(build):
    return "/reg:64" if build == "win64" else "/reg:32"


def key_exists(wine, key, build):
    return wine.cmd("reg", "query", key, reg_view(build), check=False).code == 0


def make_msi(build, tmp_path, wine, *extra):
    """An image of both launchers of build (the test VM as its runtime's
    jvm.dll) configured as a service, and its MSI."""
    if shutil.which("wixl") is None or shutil.which("msiinfo") is None:
        pytest.fail("wixl and msitools are not installed: run scripts/setup")
    runtime = tmp_path / "runtime-given" / "bin" / "server"
    runtime.mkdir(parents=True)
    shutil.copy2(corvid_harness.WIN_BUILDS[build] / "tests" / "testvm" / "testvm.dll", runtime / "jvm.dll")
    jar = tmp_path / "app.jar"
    jar.write_bytes(b"PK\x05\x06" + bytes(18))  # an empty zip: the test VM reads no classes
    service = f"CorvidMsi{build}"
    record = tmp_path / "record.txt"
    out = tmp_path / f"{service}.msi"
    build_dir = corvid_harness.WIN_BUILDS[build]
    r = subprocess.run([
        str(corvid_harness.CORVID_PACK), "--image", str(tmp_path / "image" / service),
        "--launcher", str(build_dir / "corvid.exe"), "--launcher", str(build_dir / "corvidw.exe"),
        "--jar", str(jar), "--runtime", str(tmp_path / "runtime-given"),
        "--set", "MainClass=corvid.test.Idle", "--set", f"ServiceName={service}",
        "--set", "ServiceDescription=Corvid MSI test service", "--set", "StdOutMode=0", "--set", "StdErrMode=0",
        "--set", f"JvmOptions=-Dtestvm.record={wine.windows_path(record)}",
        "--set", "FileVersion=2.5.7.1", "--set", "ProductVersion=2.5.7", "--set", f"CompanyName={MANUFACTURER}",
        "--set", f"ProductName={PRODUCT}", "--set", "FileDescription=The MSI test application",
        "--msi", str(out), *extra], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return out, service, record


def remove_large_files(tmp_path):
    shutil.rmtree(tmp_path / "image", ignore_errors=True)
    for made in tmp_path.glob("*.msi"):
        made.unlink()


@pytest.fixture
def msi(build, tmp_path, wine):
    try:
        yield make_msi(build, tmp_path, wine)
    finally:
        remove_large_files(tmp_path)


def test_sign_signs_the_package_and_its_launchers(build, tmp_path, wine):
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(tmp_path / "k.pem"),
                    "-out", str(tmp_path / "c.pem"), "-days", "2", "-subj", "/CN=Corvid MSI Test"],
                   capture_output=True, check=True)
    out, service, _ = make_msi(build, tmp_path, wine, "--sign", str(tmp_path / "c.pem"), "--key",
                               str(tmp_path / "k.pem"))
    image = tmp_path / "image" / service
    signed_files = (out, image / f"{service}.exe", image / f"{service}w.exe")
    results = [subprocess.run(["osslsigncode", "verify", "-in", str(signed), "-CAfile", str(tmp_path / "c.pem")],
                              capture_output=True, text=True) for signed in signed_files]
    remove_large_files(tmp_path)
    for signed, r in zip(signed_files, results):
        assert r.returncode == 0 and "Signature verification: ok" in r.stdout, (signed, r.stdout, r.stderr)


def test_the_tables_read_back(build, msi):
    out, service, _ = msi
    wide = build == "win64"
    properties = dict(msi_table(out, "Property"))
    assert (properties["ProductName"], properties["ProductVersion"], properties["Manufacturer"]) == \
        (PRODUCT, "2.5.7", MANUFACTURER)
    summary = subprocess.run(["msiinfo", "suminfo", str(out)], capture_output=True, text=True, check=True).stdout
    assert ("Template: x64;1033" if wide else "Template: Intel;1033") in summary
    directories = {row[0]: row for row in msi_table(out, "Directory")}
    assert directories["INSTALLDIR"][1] == ("ProgramFiles64Folder" if wide else "ProgramFilesFolder")
    # Every component of a 64-bit package is a 64-bit one (msidbComponentAttributes64bit).
    assert all((int(row[3]) & 256 != 0) == wide for row in msi_table(out, "Component"))
    files = {row[0]: row[2] for row in msi_table(out, "File")}
    assert files["fLauncher"] == f"{service}.exe" and files["fWindowed"] == f"{service}w.exe"
    assert msi_table(out, "ServiceControl") == [("ServiceControl", service, "163", "", "1", "c1")]
    assert [row[:4] for row in msi_table(out, "CustomAction")] == [("RegisterService", "3090", "fLauncher",
                                                                    "-install")]
    order = {row[0]: int(row[2]) for row in msi_table(out, "InstallExecuteSequence")}
    assert order["InstallFiles"] < order["WriteRegistryValues"] < order["RegisterService"] < order["StartServices"]
    registry = {row[3]: row[4] for row in msi_table(out, "Registry") if row[2].startswith("SYSTEM")}
    assert registry == {"EventMessageFile": "[#fLauncher]", "TypesSupported": "#7"}
    shortcuts = msi_table(out, "Shortcut")
    assert [(row[1], row[2], row[4]) for row in shortcuts] == [("ProgramMenuFolder", PRODUCT, "[#fWindowed]")]


def test_install_runs_the_service_and_uninstall_leaves_nothing(wine, build, msi, services):
    out, service, record = msi
    services.names.append(service)  # stopped and deleted at the end, should the uninstall fail
    folder = "Program Files" if build == "win64" else "Program Files (x86)"
    installed = wine.prefix / "drive_c" / folder / service
    r = wine.cmd("msiexec", "/i", wine.windows_path(out), "/qn", timeout=180, check=False)
    assert r.code == 0, r.err
    assert sorted(p.name for p in installed.iterdir()) == sorted(["lib", "runtime", f"{service}.exe",
                                                                 f"{service}w.exe"])
    exe = f"C:\\{folder}\\{service}\\{service}.exe"
    values = registry_values(wine, SERVICE_KEY + service)
    assert values["ImagePath"] == ("REG_SZ", f'"{exe}" -startlauncherinservicemode')
    assert values["Description"][1] == "Corvid MSI test service"
    if build == "win64":
        assert "WOW64" not in values  # a 64-bit service, registered from the 64-bit package
    assert [p.name for p in (wine.prefix / "drive_c").rglob("*.lnk") if PRODUCT in p.name] == [f"{PRODUCT}.lnk"]
    assert registry_values(wine, EVENT_KEY + service) == {"EventMessageFile": ("REG_EXPAND_SZ", exe),
                                                          "TypesSupported": ("REG_DWORD", "0x7")}
    # Started by the installer, on the image's own runtime.
    services.wait_for(service, 4)
    assert f"library C:\\{folder}\\{service}\\runtime\\bin\\server\\jvm.dll" in record.read_text()
    assert services.sc("stop", service).code == 0
    services.wait_for(service, 1)
    assert services.sc("start", service).code == 0
    services.wait_for(service, 4)
    # Stopped before the uninstall: a launcher that has reported STOPPED may
    # still be ending, and a file it holds then stays behind under Wine.
    assert services.sc("stop", service).code == 0
    services.wait_for(service, 1)

    r = wine.cmd("msiexec", "/x", wine.windows_path(out), "/qn", timeout=180, check=False)
    assert r.code == 0, r.err
    assert services.status(service) is None
    assert not installed.exists()
    for key in (SERVICE_KEY + service, EVENT_KEY + service, f"HKLM\\Software\\{MANUFACTURER}\\{PRODUCT}"):
        assert not key_exists(wine, key, build), key
    uninstall = wine.cmd("reg", "query", UNINSTALL_KEY, "/s", reg_view(build), check=False).out
    assert PRODUCT not in uninstall
    assert [p for p in (wine.prefix / "drive_c").rglob("*.lnk") if PRODUCT in p.name] == []

