"""Shared pieces of the console-run tests: the Java programs of tests/java
compiled once per session, and launchers configured to run them on the
machine's JDK."""
import os
import pathlib
import shutil
import subprocess
import zipfile

import corvid_harness
import pytest

JAVA_HOME = pathlib.Path(os.environ.get("CORVID_TEST_JAVA_HOME", "/usr/lib/jvm/java-17-openjdk-amd64"))
LIBJVM = JAVA_HOME / "lib" / "server" / "libjvm.so"
JAVA_SOURCES = corvid_harness.SOURCE_DIR / "tests" / "java"
HELPER_PACKAGE = pathlib.Path("corvid") / "e2e" / "helper"
MODULAR_SOURCES = JAVA_SOURCES / "modular"


@pytest.fixture(scope="session")
def java_classes(tmp_path_factory):
    """The compiled test programs (the helper package left out: it goes into
    archives) and the helper classes on their own."""
    if not LIBJVM.exists():
        pytest.fail(f"no JDK at {JAVA_HOME}: run scripts/setup")
    out = tmp_path_factory.mktemp("java-classes")
    # The modular application is compiled on its own, as modules.
    sources = sorted(str(p) for p in JAVA_SOURCES.rglob("*.java") if MODULAR_SOURCES not in p.parents)
    subprocess.run([str(JAVA_HOME / "bin" / "javac"), "-encoding", "UTF-8", "-d", str(out / "all"), *sources],
                   check=True)
    helpers = out / "helpers"
    shutil.move(str(out / "all" / HELPER_PACKAGE), str(helpers))
    return out / "all", helpers


def make_archive(path, helpers, names):
    """An archive at path holding the named helper classes."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        for name in names:
            z.write(helpers / f"{name}.class", str(HELPER_PACKAGE / f"{name}.class"))
    return path


def settings_for(main_class, **overrides):
    """A configuration that runs main_class with the classes copied beside
    the launcher, on the JDK's libjvm.so, with both streams on the console."""
    settings = {
        "MainClass": main_class,
        "ClassPath": "classes",
        "JvmSearchOrder": "0",
        "JvmPath": str(LIBJVM),
        "JvmOptions": "-Xshare:auto -XX:TieredStopAtLevel=1",
        "AppOptions": "",
        "StdOutMode": "0",
        "StdErrMode": "0",
    }
    settings.update(overrides)
    return settings


def install_app(directory, java_classes, main_class, **overrides):
    """A launcher in directory configured for main_class, with the compiled
    programs in directory/classes; returns the launcher's path."""
    directory = pathlib.Path(directory)
    classes, _ = java_classes
    if not (directory / "classes").exists():
        shutil.copytree(classes, directory / "classes")
    return corvid_harness.install_launcher("linux", directory, settings=settings_for(main_class, **overrides))


def lines(text):
    return [line for line in text.splitlines() if line]


def values(text):
    """key=value lines as a dictionary."""
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
