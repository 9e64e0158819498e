"""Links each layer's library whole over only the layers below it and the
fakes, and fails on any undefined symbol. The layer libraries alone don't
keep calls in order: in a full link, an object of a higher layer that was
already pulled in answers a call from below unseen.

With --fixture it shows that the check holds: a hand-declared call from
base/ into app/ links in the full launcher and is refused here."""
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

UNDEFINED = re.compile(r"undefined reference to [`'](.+?)'")
# The fixture's call: a function of app/, declared by hand in base/.
FIXTURE_SOURCE = """namespace corvid {
void ResetLogStreams();
void CallIntoAppFromBase() { ResetLogStreams(); }
}  // namespace corvid
"""
FIXTURE_SYMBOL = "corvid::ResetLogStreams()"


def compile_source(setup, source, work):
    path = work / (source[0] + ".cpp")
    path.write_text(source[1], encoding="utf-8")
    obj = work / (source[0] + ".o")
    subprocess.run([setup["cxx"], *setup["cxx_flags"], "-c", str(path), "-o", str(obj)], check=True)
    return obj


def link(setup, main_object, whole, below, work):
    """The undefined symbols of linking whole over below, the fakes and the
    system libraries; empty when the link succeeds."""
    command = [setup["cxx"], *setup["link_flags"], str(main_object), "-Wl,--whole-archive", whole,
               "-Wl,--no-whole-archive", *setup["fakes"], *below, *setup["libs"], "-o", str(work / "layer")]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode == 0:
        return set(), ""
    undefined = set(UNDEFINED.findall(result.stderr))
    # A failure that names no symbol is a broken check, not a clean layer.
    return undefined or {"(link failed)"}, result.stderr


def archives(setup, names):
    return [setup["layers"][name]["archive"] for name in names]


def check_layers(setup, main_object, work):
    problems = 0
    for name, layer in setup["layers"].items():
        undefined, output = link(setup, main_object, layer["archive"], archives(setup, layer["below"]), work)
        if undefined:
            problems += 1
            print(f"{name}/ needs what no layer below it has:")
            for symbol in sorted(undefined):
                print(f"  {symbol}")
            if "(link failed)" in undefined:
                print(output)
    return problems


def check_fixture(setup, main_object, work):
    fixture = compile_source(setup, ("base_calls_app", FIXTURE_SOURCE), work)
    base = setup["layers"]["base"]
    archive = work / "libcorvid_base_fixture.a"
    shutil.copyfile(base["archive"], archive)
    subprocess.run([setup["ar"], "q", str(archive), str(fixture)], check=True)

    # The full launcher's link line: every layer above base pulls app/ in.
    launcher = setup["layers"]["launcher"]
    full = [setup["layers"][name]["archive"] for name in launcher["below"]]
    full = [str(archive) if path == base["archive"] else path for path in full]
    undefined, output = link(setup, main_object, launcher["archive"], full, work)
    if undefined:
        print("the full link refused the fixture, so it shows nothing:")
        print(output)
        return 1
    undefined, _ = link(setup, main_object, str(archive), archives(setup, base["below"]), work)
    if FIXTURE_SYMBOL not in undefined:
        print(f"base/ with a call into app/ was not refused for {FIXTURE_SYMBOL}: {sorted(undefined)}")
        return 1
    return 0


def main(arguments):
    setup = json.loads(pathlib.Path(arguments[0]).read_text(encoding="utf-8"))
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        main_object = compile_source(setup, ("main", "int main() { return 0; }\n"), work)
        if "--fixture" in arguments[1:]:
            return check_fixture(setup, main_object, work)
        return 1 if check_layers(setup, main_object, work) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
