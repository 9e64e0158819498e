"""Finding and loading the runtime, and the class path handed to it, with
the Linux launcher and the real OpenJDK VM."""
import os
import subprocess

import pytest
from console_support import LIBJVM, JAVA_HOME, install_app, java_classes, lines, make_archive, values  # noqa: F401

NO_JRE = "Unable to locate suitable Java Runtime Environment on this machine.\nSet CORVID_DEBUG=1 to see where Java was looked for.\n"


@pytest.mark.parametrize("value", [str(JAVA_HOME), f'"{JAVA_HOME}"'], ids=["bare", "quoted"])
def test_java_home_search(java_classes, run_linux, tmp_path, value):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Args", JvmSearchOrder="5", JvmPath="")
    r = run_linux(exe, "x", cwd=tmp_path, env={"JAVA_HOME": value})
    assert r.code == 0, r.err
    # The candidate is reported first, then the application runs on it.
    assert lines(r.out) == [str(LIBJVM), "count=1", "[x] 0078"]


def test_java_home_candidate_is_reported_even_when_missing(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Args", JvmSearchOrder="5", JvmPath="")
    r = run_linux(exe, cwd=tmp_path, env={"JAVA_HOME": str(tmp_path / "nojdk")})
    assert (r.code, r.out, r.err) == (255, f"{tmp_path}/nojdk/lib/server/libjvm.so\n", NO_JRE)


@pytest.mark.parametrize("order, jvm_path", [
    ("01234", "missing/libjvm.so"),
    ("xyz", str(LIBJVM)),
    ("5", str(LIBJVM)),
], ids=["nothing-found", "no-method-digits", "java-home-unset"])
def test_no_runtime(java_classes, tmp_path, order, jvm_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Args", JvmSearchOrder=order, JvmPath=jvm_path)
    env = {k: v for k, v in os.environ.items() if k != "JAVA_HOME"}
    r = subprocess.run([str(exe)], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert (r.returncode, r.stdout, r.stderr) == (255, "", NO_JRE)


def test_private_runtime_entries_are_tried_in_order_with_backslashes(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    (app / "rt").mkdir(parents=True)
    # HotSpot finds its home from the real path of the library.
    (app / "rt" / "libjvm.so").symlink_to(LIBJVM)
    exe = install_app(app, java_classes, "corvid.e2e.Args", JvmPath="missing\\libjvm.so;rt\\libjvm.so")
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 0, r.err
    assert lines(r.out) == ["count=0"]


def test_a_file_that_is_not_a_library(java_classes, run_linux, tmp_path):
    app = tmp_path / "app"
    app.mkdir()
    (app / "fake.so").write_text("not a library\n")
    exe = install_app(app, java_classes, "corvid.e2e.Args", JvmPath="fake.so")
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 255
    assert r.err.startswith("Unable to load JVM: fake.so\n\nReason: ")
    # The system's reason names the file and what is wrong with it.
    assert "fake.so" in r.err.split("Reason: ", 1)[1]


@pytest.mark.parametrize("exports", [[], ["JNI_CreateJavaVM"]], ids=["none", "create-only"])
def test_a_library_without_the_jni_entry_points(java_classes, run_linux, tmp_path, exports):
    app = tmp_path / "app"
    app.mkdir()
    source = tmp_path / "lib.c"
    body = "int unrelated(void) { return 1; }\n" + "".join(f"int {name}(void) {{ return -1; }}\n" for name in exports)
    source.write_text(body)
    subprocess.run(["c++", "-x", "c", "-shared", "-fPIC", "-o", str(app / "libnojni.so"), str(source)], check=True)
    exe = install_app(app, java_classes, "corvid.e2e.Args", JvmPath="libnojni.so")
    r = run_linux(exe, cwd=tmp_path)
    assert (r.code, r.err) == (255, "Unable to locate JNI interfaces in libnojni.so\n")


def test_a_vm_that_refuses_its_options(java_classes, run_linux, tmp_path):
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Args", JvmOptions="-Xno-such-option")
    r = run_linux(exe, cwd=tmp_path)
    assert r.code == 255
    # The VM says why; the launcher names the library it used.
    assert "Unrecognized option: -Xno-such-option" in r.err
    assert r.err.endswith(f"Unable to create JVM instance using {LIBJVM}\n")
    assert r.out == ""


def test_directory_entries_bring_the_archives_below_them(java_classes, run_linux, tmp_path):
    _, helpers = java_classes
    app = tmp_path / "app"
    make_archive(app / "lib" / "sub" / "deep" / "helper.jar", helpers, ["Deep"])
    make_archive(app / "lib" / "Z.ZIP", helpers, ["Zipped"])
    (app / "lib" / "notes.txt").write_text("not an archive")
    exe = install_app(app, java_classes, "corvid.e2e.UsesHelper", ClassPath="classes;lib\\")
    r = run_linux(exe, "corvid.e2e.helper.Deep", "corvid.e2e.helper.Zipped", cwd=tmp_path)
    assert r.code == 0, r.err
    assert lines(r.out) == [f"corvid.e2e.helper.Deep from {app}/lib/sub/deep/helper.jar",
                            f"corvid.e2e.helper.Zipped from {app}/lib/Z.ZIP"]


def test_a_link_back_up_does_not_loop(java_classes, run_linux, tmp_path):
    _, helpers = java_classes
    app = tmp_path / "app"
    make_archive(app / "lib" / "helper.jar", helpers, ["Deep"])
    (app / "lib" / "again").symlink_to("..", target_is_directory=True)
    (app / "lib" / "self").symlink_to(".", target_is_directory=True)
    exe = install_app(app, java_classes, "corvid.e2e.Where", ClassPath="classes;lib")
    r = run_linux(exe, "java.class.path", cwd=app)
    assert r.code == 0, r.err
    # lib/again leads back to the app folder and lib/self to lib: each is
    # entered once, and the walk ends.
    assert values(r.out)["java.class.path"] == "classes:lib:lib/helper.jar"


def test_environment_references_are_expanded(java_classes, run_linux, tmp_path):
    _, helpers = java_classes
    libs = tmp_path / "shared libs"
    make_archive(libs / "helper.jar", helpers, ["Deep"])
    exe = install_app(tmp_path / "app", java_classes, "corvid.e2e.Where",
                      ClassPath="%SHARED_LIBS%\\helper.jar;classes",
                      JvmOptions="-Dprobe.value=%PROBE% -Dprobe.home=[%JAVA_HOME%] -Dprobe.unset=[%NOT_SET%]")
    r = run_linux(exe, "probe.value", "probe.home", "probe.unset", "java.class.path", cwd=tmp_path / "app",
                  env={"SHARED_LIBS": f'"{libs}"', "PROBE": '"quoted"', "JAVA_HOME": str(JAVA_HOME)})
    assert r.code == 0, r.err
    v = values(r.out)
    assert v["probe.value"] == "quoted"
    # JAVA_HOME names the runtime home read from the registry, which Linux
    # does not have.
    assert v["probe.home"] == "[]"
    assert v["probe.unset"] == "[]"
    # The quoted path with its space stays one class path entry.
    assert v["java.class.path"] == f"{libs}/helper.jar:classes"


@pytest.mark.parametrize("started_in", ["own-folder", "elsewhere"])
def test_a_class_path_folder_with_a_quote_and_a_blank_works_as_with_java(java_classes, run_linux, tmp_path,
                                                                           started_in):
    _, helpers = java_classes
    app = tmp_path / "app"
    folder = 'R "c lib'
    make_archive(app / folder / "helper.jar", helpers, ["Deep"])
    exe = install_app(app, java_classes, "corvid.e2e.UsesHelper", ClassPath=f"classes;{folder}")
    start = app if started_in == "own-folder" else tmp_path
    r = run_linux(exe, "corvid.e2e.helper.Deep", cwd=start)
    assert (r.code, r.err) == (0, "")
    j = subprocess.run([str(JAVA_HOME / "bin" / "java"), "-cp", f"classes:{folder}:{folder}/helper.jar",
                        "corvid.e2e.UsesHelper", "corvid.e2e.helper.Deep"], cwd=app, capture_output=True, text=True)
    assert (j.returncode, j.stderr) == (0, "")
    assert r.out == j.stdout


def test_class_path_entries_made_absolute_are_normalised(java_classes, run_linux, tmp_path):
    _, helpers = java_classes
    app = tmp_path / "app"
    make_archive(app / "lib" / "helper.jar", helpers, ["Deep"])
    exe = install_app(app, java_classes, "corvid.e2e.Where",
                      ClassPath=f"{app}/./probe.jar;{app}//lib/;./classes;lib/../classes//")
    # Started elsewhere, every entry is resolved in the launcher's folder.
    r = run_linux(exe, "java.class.path", cwd=tmp_path)
    assert r.code == 0, r.err
    assert values(r.out)["java.class.path"] == (f"{app}/probe.jar:{app}/lib:{app}/lib/helper.jar:"
                                                f"{app}/classes:{app}/classes")


def test_a_folder_holding_the_class_path_separator_is_reported(java_classes, run_linux, tmp_path):
    app = tmp_path / "R:D" / "app"
    exe = install_app(app, java_classes, "corvid.e2e.Where", ClassPath="classes")
    # In its own folder the entry stays relative and holds no separator.
    r = run_linux(exe, "java.class.path", cwd=app)
    assert r.code == 0, r.err
    assert values(r.out)["java.class.path"] == "classes"
    # From elsewhere it names the folder, which the VM would read as two
    # entries: no VM is started on a class path it would misread.
    r = run_linux(exe, "java.class.path", cwd=tmp_path)
    assert (r.code, r.out) == (255, "")
    assert r.err == (f"Error accessing file/directory: {app}/classes (the VM would split it at \":\", "
                     "the class path separator)\n")
