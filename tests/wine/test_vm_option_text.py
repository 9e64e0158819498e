"""Options reach the VM in the ANSI code page, as HotSpot reads them (1252 in
the test prefix; the test VM decodes them from CP_ACP). A name the code page
holds arrives through it unchanged; one it can't hold arrives as the short
alias of the same file (class path) or through System.setProperty (a
property), never as mojibake."""
import subprocess

import pytest
from wine_support import console_launcher, reached_paths, read_record, record_options

SCRIPT = "property corvid.name\n"

# id, class path folder, property value, whether code page 1252 holds both.
CASES = [
    ("in-1252", "José lib", "Café crème", True),
    ("outside-1252", "Łódź 日本語 lib", "日本語 Łódź", False),
]


def holds_1252(text):
    try:
        text.encode("cp1252")
        return True
    except UnicodeEncodeError:
        return False


@pytest.mark.parametrize("folder,value,in_code_page", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_class_path_and_property_arrive_as_the_vm_reads_them(wine, build, tmp_path, folder, value, in_code_page):
    lib = tmp_path / folder
    lib.mkdir()
    (lib / "app.jar").write_bytes(b"PK\3\4")
    vm = tmp_path / "vm"
    vm.mkdir()
    (vm / "corvid.uni.Show.testvm").write_text(SCRIPT, encoding="utf-8")
    record = vm / "record.txt"
    app = tmp_path / "app"
    jar = wine.windows_path(lib / "app.jar")
    exe = console_launcher(wine, build, app, {
        "MainClass": "corvid.uni.Show", "ClassPath": jar, "StdOutMode": "0", "StdErrMode": "0",
        "JvmOptions": f"-Dtestvm.scripts={wine.windows_path(vm)} -Dtestvm.record={wine.windows_path(record)} "
                      f"\"-Dcorvid.name={value}\""})
    result = subprocess.run(["wine", str(exe)], cwd=app, env=dict(wine.env, CORVID_DEBUG="1"),
                            capture_output=True, timeout=120)
    out, err = result.stdout.decode("utf-8"), result.stderr.decode("utf-8")
    assert result.returncode == 0, err
    # What the script printed: the property as Java holds it, either way.
    assert out.replace("\r\n", "\n") == f"corvid.name={value}\n", err
    lines = read_record(record)
    options = record_options(record)
    class_path = [o for o in options if o.startswith("-Djava.class.path=")]
    assert len(class_path) == 1, options
    entry = class_path[0][len("-Djava.class.path="):]
    if in_code_page:
        assert entry == jar
        assert f"-Dcorvid.name={value}" in options
        assert not any(line.startswith("setProperty corvid.name=") for line in lines), lines
    else:
        # The short alias, which the code page holds, names the very file.
        assert holds_1252(entry) and "?" not in entry, entry
        assert f"path {entry} names {jar}" in lines, lines
        assert reached_paths(record, "-Djava.class.path=") == jar
        assert not any(o.startswith("-Dcorvid.name=") for o in options), options
        assert f"setProperty corvid.name={value}" in lines, lines
        created = lines.index("created")
        assert created < lines.index(f"setProperty corvid.name={value}")
