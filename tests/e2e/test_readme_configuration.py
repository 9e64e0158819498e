"""The README's modern configuration (the quick start's settings file),
packed as it stands but for the application's own main class and jar, runs a
Java main the way java runs it in the launcher's folder."""
import pathlib
import re
import subprocess
import zipfile

import corvid_harness
from console_support import java_classes  # noqa: F401


def readme_configuration():
    text = (corvid_harness.SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = text.split("## Quick start", 1)[1]
    m = re.search(r"^cat > greeter.cfg <<'EOF'\n(.*?)^EOF$", section, re.S | re.M)
    assert m, "the README's quick start writes no greeter.cfg"
    config = m.group(1)
    assert "MainClass=corvid.demo.Greeter\n" in config and "ClassPath=lib\\greeter.jar\n" in config
    return config.replace("MainClass=corvid.demo.Greeter", "MainClass=com.example.Main").replace(
        "ClassPath=lib\\greeter.jar", "ClassPath=lib\\app.jar")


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
        java = subprocess.run([str(pathlib.Path(home) / "bin" / "java"), "-cp", "lib/app.jar", "com.example.Main",
                               *args], cwd=app, capture_output=True, text=True)
        # Same arguments (none without them), folder (the launcher's own,
        # UseStartDirectory=0), runtime and heap limit, both streams on the
        # console.
        err = r.err
        if not args:
            # The first start on Java 25 trains the class-data cache in a
            # child VM that names its options on standard error (the README's
            # known limit); every later start prints exactly what java prints.
            err = "".join(line for line in err.splitlines(True)
                          if not line.startswith("Picked up JAVA_TOOL_OPTIONS: "))
        assert (r.code, r.out, err) == (java.returncode, java.stdout, java.stderr)
    assert sorted(p.name for p in start.iterdir()) == []
