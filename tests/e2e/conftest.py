import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "harness"))
import corvid_harness  # noqa: E402


# The runtime folder the user's launchers would take their instance locks
# in, as it was before the suite replaced it.
USER_RUNTIME_DIR = os.environ.get("XDG_RUNTIME_DIR")


@pytest.fixture(scope="session", autouse=True)
def private_runtime_folder():
    """Every launcher of the suite (and of each parallel worker) takes its
    instance lock in a private runtime folder removed at the end, instead
    of leaving a lock file per main class in the user's."""
    folder = tempfile.mkdtemp(prefix="corvid-e2e-runtime-")  # mode 0700, as the launcher demands
    os.environ["XDG_RUNTIME_DIR"] = folder
    try:
        yield pathlib.Path(folder)
    finally:
        if USER_RUNTIME_DIR is None:
            os.environ.pop("XDG_RUNTIME_DIR", None)
        else:
            os.environ["XDG_RUNTIME_DIR"] = USER_RUNTIME_DIR
        shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(autouse=True)
def private_cache_folder(tmp_path_factory, monkeypatch):
    """Every test's launchers keep their class-data archives in a cache
    folder of the test, never in the user's; it lies outside tmp_path, which
    some tests watch for stray writes."""
    folder = tmp_path_factory.mktemp("xdg-cache")
    monkeypatch.setenv("XDG_CACHE_HOME", str(folder))
    yield folder
    # A class-data archive is tens of megabytes, one for nearly every test:
    # they go with the test. A builder still at work then finds no folder
    # and leaves nothing.
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(autouse=True)
def no_jdk_java_options(monkeypatch):
    """The launchers read JDK_JAVA_OPTIONS as java does; a value in the
    environment the suite runs in must not reach every test's runs."""
    monkeypatch.delenv("JDK_JAVA_OPTIONS", raising=False)


@pytest.fixture(scope="session")
def user_runtime_dir():
    """XDG_RUNTIME_DIR as the suite found it (None when unset)."""
    return USER_RUNTIME_DIR


class Run:
    def __init__(self, result):
        self.code = result.returncode
        self.out = result.stdout
        self.err = result.stderr


@pytest.fixture
def run_linux():
    """Runs a Linux launcher; returns exit code and both streams as text."""

    def run(exe, *args, cwd=None, env=None, timeout=120):
        full_env = os.environ.copy()
        full_env.setdefault("LANG", "C.UTF-8")
        if env:
            full_env.update(env)
        result = subprocess.run([str(exe), *args], cwd=cwd, env=full_env, capture_output=True,
                                timeout=timeout)
        completed = subprocess.CompletedProcess(result.args, result.returncode,
                                                result.stdout.decode("utf-8", "replace"),
                                                result.stderr.decode("utf-8", "replace"))
        corvid_harness.check_no_sanitizer_report(completed.stderr)
        return Run(completed)

    return run


@pytest.fixture
def tmpdir_env(tmp_path):
    """An environment whose temporary directory is a fresh folder of the test."""
    t = tmp_path / "tmp"
    t.mkdir()
    return {"TMPDIR": str(t)}
