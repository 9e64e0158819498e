"""Every command block of the README runs as written, in a workspace laid
out like the clone it speaks of (see tests/harness/readme_blocks.py). One
case per block: the blocks a recipe goes on from run first, then the block,
then what it promises is checked. A command block without a case, or a case
without its block, fails."""
import pathlib
import re
import time

import corvid_harness
import maven_support
import pytest
import readme_blocks
from readme_blocks import show

LEVEL = "e2e"
ALL = {b.name: b for b in readme_blocks.read_blocks()[0] if b.name}


def lines_of(text):
    """The lines of a block's output, without the colour codes Maven sends."""
    return [re.sub(r"\x1b\[[0-9;]*m", "", line).rstrip() for line in text.splitlines()]


def greeter_output(text):
    """The greeter's lines: from its greeting on, after what the build printed."""
    out = lines_of(text)
    start = max(i for i, line in enumerate(out) if line.startswith("Hello, "))
    return out[start:]


# Java 25's first start trains the class-data cache in a child VM, which
# names its options on standard error ("The class-data cache", known limits).
def without_training_note(text):
    return [line for line in text.splitlines() if not line.startswith("Picked up JAVA_TOOL_OPTIONS: ")]


def check_two_commands(ws, block):
    # The second line is the suite's own command, which CI runs (.ci/run):
    # running it here would run this test again. The first runs as written.
    lines = block.text.splitlines()
    assert [line.split()[0] for line in lines] == ["scripts/demo", "scripts/test"]
    ci = (corvid_harness.SOURCE_DIR / ".ci" / "run").read_text()
    assert re.search(r"^exec scripts/test$", ci, re.M), ci
    r = ws.run(readme_blocks.Block("sh", LEVEL, block.name, lines[0] + "\n", block.line))
    assert r.returncode == 0, show(r)
    assert "Hello, Corvid and demo!" in r.stdout, show(r)


def check_quick_start(ws, r):
    assert r.returncode == 0, show(r)
    dist = ws.root / "dist"
    out = greeter_output(r.stdout)
    assert out[0] == "Hello, Corvid!", show(r)
    assert f"Started by   {dist / 'greeter'}" in out, show(r)
    # UseStartDirectory=0: the launcher's folder, from wherever it starts.
    assert f"Working in   {dist}" in out, show(r)
    assert r.stderr.splitlines() == [], show(r)
    elsewhere = ws.root / "elsewhere"
    elsewhere.mkdir()
    again = readme_blocks.Block("sh", LEVEL, "again", "cd elsewhere && ../dist/greeter\n", 0)
    first = ws.run(again, env={"CORVID_DEBUG": "1"})
    assert first.returncode == 0, show(first)
    # Started from another folder it still works in its own; once the
    # builder the first start left has published the archive, a later start
    # maps it.
    said = [line for line in first.stderr.splitlines() if "class-data cache: " in line]
    assert len(said) == 1 and (" listing " in said[0] or " using " in said[0]), show(first)
    archive = pathlib.Path(re.search(r"(?:listing the loaded classes for|using) (\S+\.jsa)", said[0]).group(1))
    deadline = time.monotonic() + 90
    while not archive.exists():
        assert time.monotonic() < deadline, show(first)
        time.sleep(0.05)
    later = ws.run(again, env={"CORVID_DEBUG": "1"})
    assert later.returncode == 0, show(later)
    assert any(f"class-data cache: using {archive} " in line for line in later.stderr.splitlines()), show(later)


def check_windows_launchers(ws, r):
    assert r.returncode == 0, show(r)
    printed = dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line)
    assert (printed["ProductName"], printed["CompanyName"], printed["FileVersion"]) == \
        ("Greeter", "Example Ltd.", "1.2.0"), show(r)
    assert (printed["MainClass"], printed["JvmSearchOrder"], printed["UseStartDirectory"]) == \
        ("corvid.demo.Greeter", "067891", "0")
    assert "Package=greeter.jar size=" in r.stdout
    values, packages = corvid_harness.print_launcher(ws.root / "dist" / "win32" / "greeterw.exe")
    assert values["ProductName"] == "Greeter" and [p[0] for p in packages] == ["greeter.jar"]


def check_signing(ws, r):
    assert r.returncode == 0, show(r)
    assert "Signature verification: ok" in r.stdout, show(r)
    assert corvid_harness.print_launcher(ws.root / "dist" / "win64" / "greeter.exe")[0]["ProductName"] == "Greeter"


def check_packaged_jars(ws, r):
    assert r.returncode == 0, show(r)
    out = greeter_output(r.stdout)
    assert out[0] == "Hello, Packaged!", show(r)
    # The jar came out of the launcher, into a folder beside it (which the
    # cleanup child empties once the launcher has ended).
    path = next(line for line in out if line.startswith("Class path")).split(None, 2)[2]
    jar = (ws.root / "dist" / path).resolve()
    assert jar.name == "greeter.jar" and jar.parent.parent == ws.root / "dist", path


def check_maven(ws, r):
    assert r.returncode == 0, show(r)
    assert lines_of(r.stdout)[-2:] == ["Hello, Maven!", "version: 1.2.3-SNAPSHOT"], show(r)
    target = ws.root / "examples" / "maven-sample" / "target"
    assert corvid_harness.print_launcher(target / "maven-sample.exe")[0]["MainClass"] == "com.example.sample.Main"


def check_linux_service(ws, r):
    assert r.returncode == 0, show(r)
    assert greeter_output(r.stdout)[0] == "Hello, service!", show(r)


def check_windows_service(ws, r):
    assert r.returncode == 0, show(r)
    values, packages = corvid_harness.print_launcher(ws.root / "dist" / "win64" / "greeterd.exe")
    assert (values["ServiceName"], values["ServiceAppOptions"], values["StdOutFile"]) == \
        ("GreeterService", "service", "greeterd.log")
    assert [p[0] for p in packages] == ["greeter.jar"]


def check_debug(ws, r):
    assert r.returncode == 0, show(r)
    assert greeter_output(r.stdout)[0] == "Hello, world!", show(r)
    debug = without_training_note(r.stderr)
    assert debug and all(line.startswith("corvid: ") for line in debug), show(r)
    assert any(line.startswith("corvid: method 7") for line in debug), show(r)
    assert any("class-data cache" in line for line in debug), show(r)


def check_shipping(ws, r):
    assert r.returncode == 0, show(r)
    assert greeter_output(r.stdout)[0] == "Hello, Shipped!", show(r)
    moved = ws.root / "moved-greeter"
    # The image carries its runtime and finds it beside the launcher.
    assert (moved / "runtime" / "lib" / "server" / "libjvm.so").is_file()
    assert (moved / "lib" / "greeter.jar").is_file()
    assert f"Started by   {moved / 'greeter'}" in r.stdout, show(r)
    for package in ("greeter.tar.gz", "greeter_1.0.0_amd64.deb"):
        assert (ws.root / "ship" / package).stat().st_size > 0


# name: (the blocks that run before it, the folders the block builds in, check)
CASES = {
    "two-commands": ((), (), None),
    "quick-start": ((), (), check_quick_start),
    "windows-launchers": (("quick-start",), (), check_windows_launchers),
    "signing": (("quick-start", "windows-launchers"), (), check_signing),
    "packaged-jars": (("quick-start",), (), check_packaged_jars),
    "maven": (("quick-start",), ("maven", "examples"), check_maven),
    "linux-service": (("quick-start",), (), check_linux_service),
    "windows-service": (("quick-start", "windows-launchers"), (), check_windows_service),
    "debug": (("quick-start",), (), check_debug),
    "shipping": (("quick-start",), (), check_shipping),
}


def test_every_block_is_tagged_and_every_command_block_has_its_case():
    _, problems = readme_blocks.read_blocks()
    assert problems == []
    assert sorted(readme_blocks.blocks_of(LEVEL)) == sorted(CASES)


@pytest.mark.parametrize("name", sorted(CASES))
def test_the_readme_block_runs_as_written(name, tmp_path):
    before, copies, check = CASES[name]
    if name == "maven" and maven_support.missing_reason():
        pytest.skip(maven_support.missing_reason())
    block = readme_blocks.blocks_of(LEVEL)[name]
    ws = readme_blocks.Workspace(tmp_path / "clone", copies=copies)
    for earlier in before:
        ws.run_checked(ALL[earlier])
    if check is None:
        check_two_commands(ws, block)
        return
    check(ws, ws.run(block))
