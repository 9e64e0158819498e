"""What CORVID_DEBUG shows beyond the runtime search, with the Linux launcher
and the real VM: the INI file looked for and what it gave (or why nothing),
the class path, the VM options in order, the main class and the arguments."""
import os

import pytest
from console_support import LIBJVM, install_app, java_classes, lines  # noqa: F401

DEBUG = {"CORVID_DEBUG": "1"}


def debug_lines(err):
    return [line[len("corvid: "):] for line in err.splitlines() if line.startswith("corvid: ")]


def test_a_wrong_main_class_shows_the_class_path_the_options_and_the_arguments(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    exe = install_app(app, java_classes, "corvid.e2e.Missing", ClassPath="classes;lib/gone.jar",
                      JvmOptions="-Xshare:auto -Dfirst=1 -Dsecond=2", AppOptions="-v")
    r = run_linux(exe, "a b", "c", cwd=app, env=DEBUG)
    assert r.code == 255
    assert "Error locating class: corvid/e2e/Missing" in r.err
    shown = debug_lines(r.err)
    at = shown.index("class path (2 entries):")
    assert shown[at + 1:at + 3] == ["  1: classes", "  2: lib/gone.jar (not found)"]
    at = shown.index("VM options, in order (5):")
    assert shown[at + 1:at + 6] == ["  1: -Xshare:auto", "  2: -Dfirst=1", "  3: -Dsecond=2",
                                    "  4: -Djava.class.path=classes:lib/gone.jar",
                                    "  5: -Dsun.java.command=corvid.e2e.Missing a b c"]
    assert shown[-2:] == ["main class: corvid.e2e.Missing", 'arguments (2): "a b" "c"']
    # Without the variable, the report alone.
    r = run_linux(exe, cwd=app)
    assert (r.code, debug_lines(r.err)) == (255, [])


# id, INI file's text (None: no file; "folder": a folder in its place), IniFile, what the diagnosis says
INI_CASES = [
    ("none-named", None, "", ["INI file: none is read (IniFile is empty)"]),
    ("missing", None, "app.ini",
     ["INI file {app}/app.ini: missing; nothing is overridden and the packaged files are not extracted"]),
    ("folder", "folder", "app.ini",
     ["INI file {app}/app.ini: not a regular file; nothing is overridden and the packaged files are not extracted"]),
    ("wrong-section", "[Application]\nJvmOptions=-Xmx64m\n", "app.ini",
     ["INI file {app}/app.ini: it has no [Application Configuration] section (its sections: [Application]), "
      "so nothing is overridden"]),
    ("read", "; the user's own\n[Application Configuration]\nJvmOptions = -Xshare:auto -Dfrom.ini=1\n", "app.ini",
     ["INI file {app}/app.ini: JvmOptions=-Xshare:auto -Dfrom.ini=1 (overrides the packed value)"]),
]


@pytest.mark.parametrize("text,ini_file,says", [c[1:] for c in INI_CASES], ids=[c[0] for c in INI_CASES])
def test_the_ini_file_looked_for_and_what_it_gave(java_classes, run_linux, tmp_path, text, ini_file, says):
    app = tmp_path / "app"
    exe = install_app(app, java_classes, "corvid.e2e.Args", IniFile=ini_file, JvmOptions="-Xshare:auto")
    if text == "folder":
        (app / "app.ini").mkdir()
    elif text is not None:
        (app / "app.ini").write_text(text)
    r = run_linux(exe, cwd=tmp_path, env=DEBUG)
    assert r.code == 0, r.err
    shown = debug_lines(r.err)
    # The INI file is read first, before the runtime search.
    assert shown[:len(says)] == [s.format(app=app) for s in says]
    assert ("  2: -Dfrom.ini=1" in shown) == ("from.ini" in (text or ""))
    assert lines(r.out) == ["count=0"]
