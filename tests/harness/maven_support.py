"""Maven runs of the tests: offline, over a private local repository made of
links into Debian's (/usr/share/maven-repo), with corvid-maven-plugin
installed into it by scripts/install-maven-plugin, as a user installs it."""
import os
import pathlib
import shutil
import subprocess

import corvid_harness
import pytest

DEBIAN_REPO = pathlib.Path("/usr/share/maven-repo")
PLUGIN_DIR = corvid_harness.SOURCE_DIR / "maven" / "corvid-maven-plugin"
SAMPLE_DIR = corvid_harness.SOURCE_DIR / "examples" / "maven-sample"
INSTALL_SCRIPT = corvid_harness.SOURCE_DIR / "scripts" / "install-maven-plugin"
# What building the plugin and the sample needs of Debian's repository.
NEEDED = [
    "org/apache/maven/plugins/maven-plugin-plugin/3.7.1",
    "org/apache/maven/plugins/maven-install-plugin/3.1.0",
    "org/apache/maven/plugins/maven-compiler-plugin/3.10.1",
    "org/apache/maven/plugins/maven-jar-plugin/3.3.0",
    "org/apache/maven/maven-plugin-api/3.8.7",
    "commons-cli/commons-cli/1.5.0",
]
SETTINGS = """<settings>
  <localRepository>{repo}</localRepository>
  <offline>true</offline>
</settings>
"""


def missing_reason():
    """Why Maven can't run here (None when it can)."""
    if shutil.which("mvn") is None:
        return "Maven is not installed (mvn not on PATH): run scripts/setup"
    for folder in NEEDED:
        if not (DEBIAN_REPO / folder).is_dir():
            return f"Debian's Maven repository lacks {DEBIAN_REPO / folder}: run scripts/setup"
    return None


def prepared_maven(tmp_path_factory):
    """A Maven with the plugin installed for a test session, or a skip that says why not."""
    reason = missing_reason()
    if reason:
        pytest.skip(reason)
    return Maven(tmp_path_factory.mktemp("maven")).prepare()


class Maven:
    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.repo = self.folder / "repository"
        self.home = self.folder / "home"
        self.settings = self.folder / "settings.xml"

    def prepare(self):
        """The plugin installed the way a user installs it: scripts/install-maven-plugin."""
        self.repo.mkdir(parents=True)
        self.home.mkdir()
        self.settings.write_text(SETTINGS.format(repo=self.repo))
        r = subprocess.run([str(INSTALL_SCRIPT), str(self.repo)], env=self.environment(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=300)
        if r.returncode != 0:
            raise AssertionError("installing corvid-maven-plugin failed:\n" + r.stdout[-6000:])
        return self

    def environment(self, extra=None):
        env = os.environ.copy()
        env.pop("MAVEN_ARGS", None)
        env.update({"HOME": str(self.home), "LANG": "C.UTF-8", "MAVEN_OPTS": "-XX:TieredStopAtLevel=1"})
        env.update(extra or {})
        return env

    def run(self, project, *goals, work=None, properties=None, env=None, timeout=300):
        """mvn -o GOALS on a copy of project (in work); the output as text."""
        work = pathlib.Path(work)
        if not work.exists():
            shutil.copytree(project, work, ignore=shutil.ignore_patterns("target"))
        full_env = self.environment(env)
        command = ["mvn", "-o", "-B", "-s", str(self.settings),
                   f"-Dmaven.repo.local={self.repo}", "-Dstyle.color=never"]
        command += [f"-D{k}={v}" for k, v in (properties or {}).items()]
        command += list(goals)
        return subprocess.run(command, cwd=work, env=full_env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=timeout)


def corvid_home(folder, windows_build):
    """A folder as a Corvid distribution has it: corvid.exe of windows_build,
    the Linux launcher corvid and corvid-pack side by side."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for source, name in ((corvid_harness.launcher_path(windows_build), "corvid.exe"),
                         (corvid_harness.LINUX_LAUNCHER, "corvid"),
                         (corvid_harness.CORVID_PACK, "corvid-pack")):
        if not source.is_file():
            raise AssertionError(f"{source} is not built: run scripts/build linux win32 win64")
        shutil.copy2(source, folder / name)
    return folder
