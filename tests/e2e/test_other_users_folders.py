"""Root started with another user's environment (sudo -E, scripts that keep
HOME): the launcher makes nothing in that user's folders, which would then
be root's and break the user's own programs; it uses folders of root's own."""
import os
import pathlib
import shutil

import corvid_harness
import pytest
from console_support import LIBJVM, java_classes, settings_for  # noqa: F401

OTHER = 65534


def root_owned_inside(folder):
    return [str(p) for p in folder.rglob("*") if p.lstat().st_uid == 0]


@pytest.mark.parametrize("runtime_set", [True, False], ids=["runtime-folder", "no-runtime-folder"])
def test_root_with_a_users_home_runtime_and_temporary_folders_makes_nothing_there(java_classes, run_linux,
                                                                                    tmp_path, runtime_set):
    if os.geteuid() != 0:
        pytest.skip("needs root")
    classes, _ = java_classes
    folders = {}
    for name in ("home", "runtime", "tmp"):
        folders[name] = tmp_path / "user" / name
        folders[name].mkdir(parents=True, mode=0o700)
        os.chown(folders[name], OTHER, OTHER)
    packaged = tmp_path / "data.txt"
    packaged.write_text("packaged\n")
    app = tmp_path / "app"
    shutil.copytree(classes, app / "classes")
    # Each setting reaches one of the folders: the class-data cache and the
    # instance lock the cache or runtime folder, the packaged file the
    # temporary one (mode 2), the rotating log's pipe the temporary one.
    exe = corvid_harness.install_launcher("linux", app, packages=[packaged], settings=settings_for(
        "corvid.e2e.Args", AllowMultipleInstances="0", ExtractDirMode="2", StdOutMode="1", StdOutFile="out.log",
        LogRotateBytes="100000"))
    # Without a runtime folder the instance lock goes into the cache folder.
    env = {"HOME": str(folders["home"]), "XDG_RUNTIME_DIR": str(folders["runtime"]) if runtime_set else "",
           "TMPDIR": str(folders["tmp"]), "XDG_CACHE_HOME": ""}
    for _ in range(2):  # the second start finds what the first one made
        r = run_linux(exe, "one", cwd=app, env=env)
        assert r.code == 0, r.err
        assert r.err == ""
    assert (app / "out.log").read_text().splitlines()[:2] == ["count=1", "[one] 006f006e0065"]
    assert {name: root_owned_inside(folder) for name, folder in folders.items()} == {name: [] for name in folders}
    assert all(folder.stat().st_uid == OTHER for folder in folders.values())
