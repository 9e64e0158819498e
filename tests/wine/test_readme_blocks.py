"""The README's command blocks that need Windows run under Wine, as written,
in a workspace laid out like the clone they speak of (see
tests/harness/readme_blocks.py); the Linux blocks a recipe goes on from run
first. A Wine block without a case, or a case without its block, fails."""
import os
import re
import subprocess

import readme_blocks
from readme_blocks import show

LEVEL = "wine"
ALL = {b.name: b for b in readme_blocks.read_blocks()[0] if b.name}


def check_windows_prompt(ws, r):
    assert r.returncode == 0, show(r)
    printed = dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line)
    assert (printed["ProductName"], printed["FileVersion"], printed["DpiAware"]) == ("My App", "2.1.0", "1"), show(r)
    assert (printed["MainClass"], printed["JvmSearchOrder"]) == ("corvid.demo.Greeter", "067891")
    assert (ws.root / "dist" / "My App" / "My App.exe").is_file()


def check_wine_service(ws, r):
    assert r.returncode == 0, show(r)
    assert "Service installed: GreeterService" in r.stdout, show(r)
    assert re.search(r"SERVICE_NAME: GreeterService\n\s*TYPE\s*: 10\s+WIN32_OWN_PROCESS", r.stdout), show(r)
    assert re.search(r"ImagePath\s+REG_SZ\s+\"Z:\\.*\\dist\\win64\\greeterd\.exe\" -startlauncherinservicemode",
                     r.stdout), show(r)
    assert "Service uninstalled: GreeterService" in r.stdout, show(r)


# name: (the blocks that run before it, check)
CASES = {
    "windows-prompt": (("quick-start",), check_windows_prompt),
    "wine-service": (("quick-start", "windows-launchers", "windows-service"), check_wine_service),
}


def test_every_wine_block_has_its_case():
    assert sorted(readme_blocks.blocks_of(LEVEL)) == sorted(CASES)


def run_case(name, ws, env):
    before, check = CASES[name]
    for earlier in before:
        ws.run_checked(ALL[earlier])
    check(ws, ws.run(readme_blocks.blocks_of(LEVEL)[name], env=env))


def test_the_windows_prompt_block_runs_as_written(wine, tmp_path):
    run_case("windows-prompt", readme_blocks.Workspace(tmp_path / "clone"), wine.env)


def test_the_wine_service_block_runs_as_written(tmp_path):
    # The block makes a prefix of its own in the workspace's HOME and stops
    # its server at the end; a block that fails before that leaves it to us.
    ws = readme_blocks.Workspace(tmp_path / "clone")
    try:
        run_case("wine-service", ws, {"WINEDEBUG": "-all"})
    finally:
        prefix = ws.home / ".wine-corvid"
        if prefix.is_dir():
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(prefix)))
