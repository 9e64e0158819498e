"""Command-line forms of both Windows launchers with the shipped configuration."""
import corvid_harness
import pytest


def test_cleanup_child_form_exits_zero(wine, build, tmp_path):
    exe = corvid_harness.install_launcher(build, tmp_path / "app")
    # Windows process ids are multiples of 4: no process has the id 1234.
    r = wine.run(exe, "-cvremovetemporaryjarfiles", "1234", cwd=tmp_path, timeout=20)
    assert r.code == 0


@pytest.mark.parametrize("args", [
    ["-cvremovetemporaryjarfiles", "1234", "extra"],
    ["-CVREMOVETEMPORARYJARFILES", "1234"],
])
def test_near_misses_are_ordinary_runs(wine, build, tmp_path, args):
    exe = corvid_harness.install_launcher(build, tmp_path / "app")
    r = wine.run(exe, *args, cwd=tmp_path)
    # An ordinary run goes on to the runtime search, which finds nothing with
    # the shipped configuration here: -1.
    assert r.code == 255
    assert r.err == ("Unable to locate suitable Java Runtime Environment on this machine.\n"
                     "Set CORVID_DEBUG=1 to see where Java was looked for.\n")
