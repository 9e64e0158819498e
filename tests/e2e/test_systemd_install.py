"""-install and -uninstall of the Linux launcher: the systemd unit written
for a table of configurations, each checked by systemd-analyze verify (which
also proves that ExecStart= reads back as the launcher's own path), the
unit's name for hostile service names against systemd-escape, a second
install, the removal and the removal of a unit that isn't there."""
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import corvid_harness
import pytest
import slots_def

SWITCH = "-startlauncherinservicemode"


SLOT_IDS = {field: ident for ident, field, _, _ in slots_def.shipped_slots()}


def launcher(folder, raw=None, **settings):
    """A launcher with the settings; raw slots (field: text) are stored as
    they are, past corvid-pack's checks, as another packer might have."""
    settings.setdefault("ServiceName", "Corvid Unit")
    exe = corvid_harness.install_launcher("linux", folder, settings=settings)
    if raw:
        corvid_harness.rewrite_bundle(exe, strings={SLOT_IDS[field]: text for field, text in raw.items()})
    return exe


def run(exe, switch, units, env=None):
    full_env = dict(os.environ, LANG="C.UTF-8", CORVID_SYSTEMD_DIR=str(units))
    full_env.update(env or {})
    return subprocess.run([str(exe), switch], env=full_env, capture_output=True, text=True, timeout=60)


def unit_file(units):
    files = [p for p in pathlib.Path(units).iterdir() if p.suffix == ".service"]
    assert len(files) == 1, files
    return files[0]


def escape(name):
    return subprocess.run(["systemd-escape", "--", name], capture_output=True, text=True,
                          check=True).stdout.rstrip("\n")


def verify(path, user, tmp_path):
    """systemd-analyze verify's complaints (empty when the unit is sound)."""
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    env = dict(os.environ, XDG_RUNTIME_DIR=str(runtime))
    command = ["systemd-analyze", *(["--user"] if user else []), "verify", "--man=no", str(path)]
    r = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
    return r.returncode, r.stderr.strip()


@pytest.fixture(scope="module")
def verify_works(tmp_path_factory):
    """systemd-analyze verify must be able to run and to refuse: a unit
    whose command doesn't exist fails it."""
    if shutil.which("systemd-analyze") is None:
        pytest.skip("systemd-analyze is not installed (scripts/setup installs systemd)")
    folder = tmp_path_factory.mktemp("broken")
    broken = folder / "broken.service"
    broken.write_text("[Service]\nExecStart=/nonexistent/program\n")
    code, complaint = verify(broken, False, folder)
    if code == 0 or "nonexistent" not in complaint:
        pytest.skip(f"systemd-analyze verify can't check units here: {code} {complaint}")


CONFIGURATIONS = [
    # (settings, the folder name of the launcher, lines expected in the unit)
    ({}, "app", ["Description=Corvid Unit", "Type=notify", "TimeoutStopSec=40", "KillMode=mixed",
                 "WantedBy=multi-user.target"]),
    ({"ServiceDescription": "Orders: 100% reliable, costs $5", "ServiceDependencies": "network-online.target;Tcpip"},
     "app", ["Description=Orders: 100%% reliable, costs $5", "After=network-online.target Tcpip.service",
             "Wants=network-online.target Tcpip.service"]),
    ({"ServiceManualStart": "1", "ServiceDependencies": ";;db.service;"}, "app", ["After=db.service"]),
    ({"ServiceSwitch": "--run as $SERVICE \"%i\""}, "with space, 100% $HOME é",
     ['ExecStart="{exe}" "--run as $$SERVICE \\"%%i\\""']),
    ({"raw": {"ServiceDescription": "two\nlines\r, trailing \\"}}, "app", ["Description=two lines , trailing"]),
    # Recovery and account: a real user of the machine (root is always there).
    ({"ServiceFailureActions": "restart/5000;restart/30000;none/0", "ServiceFailureResetSeconds": "3600",
      "ServiceAccount": "root", "ServiceDelayedStart": "1"}, "app",
     ["StartLimitIntervalSec=3600", "StartLimitBurst=3", "Restart=on-failure", "RestartSec=5000ms", "User=root"]),
    ({"ServiceFailureActions": "restart/0"}, "app", ["StartLimitIntervalSec=0", "Restart=on-failure", "RestartSec=0ms"]),
]


@pytest.mark.parametrize("settings, folder, expected", CONFIGURATIONS)
def test_the_unit_for_a_configuration_verifies(verify_works, tmp_path, settings, folder, expected):
    exe = launcher(tmp_path / folder, **settings)
    expected = [line.replace("{exe}", str(exe).replace("%", "%%").replace("é", "\\xc3\\xa9")) for line in expected]
    units = tmp_path / "units"
    r = run(exe, "-install", units)
    assert r.returncode == 0, r.stderr
    assert "Service installed: Corvid Unit" in r.stdout
    path = unit_file(units)
    text = path.read_text(encoding="utf-8", errors="surrogateescape")
    lines = text.splitlines()
    for line in expected:
        assert line in lines, text
    assert any(line.startswith('ExecStart="') for line in lines)
    if settings.get("ServiceManualStart") == "1":
        assert "[Install]" not in lines
    assert f"WorkingDirectory={exe.parent}".replace("%", "%%") in lines
    # verify checks that the command it reads back is an executable file:
    # only a correctly quoted path gets through.
    code, complaint = verify(path, False, tmp_path)
    assert (code, complaint) == (0, ""), text


@pytest.mark.parametrize("settings, message", [
    ({"ServiceAccount": "corvid-no-such-user"}, "ServiceAccount: there is no user 'corvid-no-such-user' on this system"),
    ({"ServiceAccount": "LocalService"}, "ServiceAccount: 'LocalService' is a Windows account"),
    ({"ServiceFailureActions": "restart/100;reboot/0"}, "ServiceFailureActions: reboot is a recovery of the Windows"),
    ({"ServiceFailureActions": "run/100"}, "ServiceFailureActions: 'run/100': run is not offered"),
])
def test_refused_recovery_or_account_writes_no_unit(tmp_path, settings, message):
    exe = launcher(tmp_path / "app", **settings)
    units = tmp_path / "units"
    r = run(exe, "-install", units)
    assert r.returncode == 255
    assert message in r.stderr
    assert "Service installed" not in r.stdout
    assert not units.exists() or list(units.iterdir()) == []


@pytest.mark.parametrize("folder", ["it's", 'say "hi"'])
def test_a_launcher_path_systemd_refuses_is_reported_and_writes_nothing(tmp_path, folder):
    exe = launcher(tmp_path / folder)
    units = tmp_path / "units"
    r = run(exe, "-install", units)
    assert r.returncode == 255
    assert f"systemd can't start a program whose path holds quotes, '\\' or control characters: {exe}" in r.stderr
    assert "Service installed" not in r.stdout
    assert not units.exists() or list(units.iterdir()) == []


@pytest.fixture
def shared_folder():
    """A folder another user can read (pytest's own are the owner's alone)."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="corvid-unit-"))
    os.chmod(folder, 0o755)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def test_install_as_a_user_writes_a_user_unit_into_the_users_folder(verify_works, tmp_path, shared_folder):
    home = shared_folder / "home"
    home.mkdir()
    app = shared_folder / "app"
    exe = launcher(app)
    # As root the unit would be the system's: the test becomes nobody.
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    if prefix:
        os.chown(home, 65534, 65534)
        for p in [app, *app.rglob("*")]:
            os.chmod(p, os.stat(p).st_mode | 0o055)
    env = {k: v for k, v in os.environ.items() if k not in ("CORVID_SYSTEMD_DIR", "XDG_CONFIG_HOME")}
    env.update(HOME=str(home), LANG="C.UTF-8")
    r = subprocess.run([*prefix, str(exe), "-install"], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    path = home / ".config" / "systemd" / "user" / "Corvid\\x20Unit.service"
    assert path.exists(), r.stdout
    assert "WantedBy=default.target" in path.read_text().splitlines()
    assert "systemctl --user daemon-reload" in r.stdout
    assert verify(path, True, tmp_path) == (0, "")


def test_install_twice_and_uninstall_twice(tmp_path):
    exe = launcher(tmp_path / "app")
    units = tmp_path / "units"
    first = run(exe, "-install", units)
    written = unit_file(units).read_text()
    second = run(exe, "-install", units)
    assert (first.returncode, second.returncode) == (0, 0)
    assert "Service installed: Corvid Unit" in first.stdout
    assert second.stderr.strip() == "Service is already installed: Corvid Unit"
    assert "Service installed" not in second.stdout
    assert unit_file(units).read_text() == written

    # A link an enable by hand made goes with the unit.
    wants = units / "multi-user.target.wants"
    wants.mkdir()
    (wants / "Corvid\\x20Unit.service").symlink_to(units / "Corvid\\x20Unit.service")
    removed = run(exe, "-uninstall", units)
    assert removed.returncode == 0, removed.stderr
    assert "Service uninstalled: Corvid Unit" in removed.stdout
    assert list(units.rglob("*.service")) == []

    missing = run(exe, "-uninstall", units)
    assert missing.returncode == 255
    assert "Service uninstalled" not in missing.stdout
    assert f"there is no unit file {units}/Corvid\\x20Unit.service" in missing.stderr


HOSTILE_NAMES = ["a/b", "my-app", "with spaces", "../../etc/evil", "-dash.", "Ünïcødé 名前", "quote\"d 'name' $X %n",
                 "tab\there", "x" * 300, "é" * 200]


@pytest.mark.parametrize("name", HOSTILE_NAMES, ids=range(len(HOSTILE_NAMES)))
def test_a_hostile_service_name_makes_a_safe_unit_name(verify_works, tmp_path, name):
    exe = launcher(tmp_path / "app", raw={"ServiceName": name})
    units = tmp_path / "units"
    r = run(exe, "-install", units)
    assert r.returncode == 0, r.stderr
    path = unit_file(units)
    assert path.parent == units
    unit = path.name
    assert len(unit.encode()) <= 255
    assert f"The service's unit: {units}/{unit}" in r.stdout
    # systemd-escape's form, but a '-' inside the name stays as it is
    escaped = escape(name)
    lead = "\\x2d" if escaped.startswith("\\x2d") else ""
    expected = lead + escaped[len(lead):].replace("\\x2d", "-") + ".service"
    if len(expected) <= 255:
        assert unit == expected
    else:
        # a readable start of the escaped name, never a cut escape, and a
        # hash of the whole name
        start, digits = unit[:-len(".service")].rsplit("-", 1)
        assert len(digits) == 16 and int(digits, 16) >= 0
        assert len(start) >= 200 and expected.startswith(start)
        assert re.fullmatch(r"(?:[A-Za-z0-9:_.-]|\\x[0-9a-f]{2})*", start)
    assert verify(path, False, tmp_path) == (0, "")
    assert run(exe, "-uninstall", units).returncode == 0
    assert list(units.iterdir()) == []


def test_long_names_that_share_a_start_get_units_of_their_own(tmp_path):
    names = ["y" * 299 + "1", "y" * 299 + "2"]
    units = tmp_path / "units"
    for i, name in enumerate(names):
        exe = launcher(tmp_path / f"app{i}", raw={"ServiceName": name})
        assert run(exe, "-install", units).returncode == 0
    assert len(list(units.iterdir())) == 2
