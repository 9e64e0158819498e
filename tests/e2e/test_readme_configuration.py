"""The README's modern starting configuration, packed as it stands, runs a
Java main the way java runs it."""
import pathlib
import re
import subprocess
import zipfile

import corvid_harness
from console_support import java_classes  # noqa: F401


def readme_configuration():
    text = (corvid_harness.SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = text.split("## A modern starting configuration", 1)[1]
    m = re.search(r"```ini\n(.*?)```", section, re.S)
    assert m, "the README's starting configuration has no ini block"
    return m.group(1)


def test_the_readme_s_starting_configuration_runs_like_java(java_classes, run_linux, tmp_path):  # noqa: F811
    classes, _ = java_classes
    config = readme_configuration()
    assert "MainClass=com.example.Main" in config
    app = tmp_path / "app"
    (app / "lib").mkdir(parents=True)
    jar = app / "lib" / "app.jar"
    with zipfile.ZipFile(jar, "w") as z:
        z.write(classes / "com" / "example" / "Main.class", "com/example/Main.class")
    (tmp_path / "app.ini").write_text(config, encoding="utf-8")
    exe = app / "app"
    corvid_harness.pack(corvid_harness.LINUX_LAUNCHER, exe, config=tmp_path / "app.ini")
    start = tmp_path / "start"
    start.mkdir()

    for args in ([], ["one", "two words"]):
        r = run_linux(exe, *args, cwd=start)
        assert r.code == 0, r.err
        home = dict(line.split("=", 1) for line in r.out.splitlines() if "=" in line)["java.home"]
        assert int(dict(line.split("=", 1) for line in r.out.splitlines())["feature"]) >= 17
        java = subprocess.run([str(pathlib.Path(home) / "bin" / "java"), "-cp", str(jar), "com.example.Main", *args],
                              cwd=start, capture_output=True, text=True)
        # Same arguments (none without them), folder, runtime and heap limit,
        # both streams on the console.
        assert (r.code, r.out, r.err) == (java.returncode, java.stdout, java.stderr)
    assert sorted(p.name for p in start.iterdir()) == []
