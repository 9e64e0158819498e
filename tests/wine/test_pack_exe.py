"""corvid-pack.exe, the Windows build of corvid-pack, under Wine: the same
bytes and the same --print output as the Linux corvid-pack for a table of
inputs, paths with blanks and characters beyond ASCII, and a program that
needs no DLL beside it."""
import os
import pathlib
import shutil
import subprocess
import zipfile

import corvid_harness
import pefile
import pytest

TIME_NS = 1_600_000_000_123_456_789
LAUNCHERS = {"win32": "corvid32.exe", "win64": "corvid64.exe", "linux": "corvid"}


def tool(build):
    return corvid_harness.WIN_BUILDS[build] / "pack" / "corvid-pack.exe"


@pytest.fixture(params=["win32", "win64"])
def pack_build(request):
    return request.param


@pytest.fixture
def inputs(tmp_path):
    """The inputs of every case, in a folder whose name has a blank and a
    character beyond code page 1252."""
    root = tmp_path / "in dir \u2603"
    (root / "lib dir").mkdir(parents=True)
    (root / "launchers").mkdir()
    (root / "icons").mkdir()
    for build, name in LAUNCHERS.items():
        shutil.copy2(corvid_harness.launcher_path(build), root / "launchers" / name)
    jar = root / "lib dir" / "app \u00fc.jar"
    with zipfile.ZipFile(jar, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: com.example.Main\r\n\r\n")
        z.writestr("com/example/Main.class", b"\xca\xfe\xba\xbe" * 64)
    notes = root / "lib dir" / "notes \u20ac.txt"
    notes.write_bytes(b"notes\r\n" * 100)
    shutil.copy2(corvid_harness.SOURCE_DIR / "resources" / "corvid.ico", root / "icons" / "app \u00e9.ico")
    (root / "app.ini").write_text(
        "; settings of the example\n[Application]\nMainClass=com.example.Main\nClassPath=lib\\app.jar;lib\\util.jar\n"
        "MsgNoJre=\"  Please install Java 17.  \"\nFileVersion=2.4.1\nCompanyName=Example \u00c9ditions\n",
        encoding="utf-8")
    for p in (jar, notes):
        os.utime(p, ns=(TIME_NS, TIME_NS))
    (root / "out linux").mkdir()
    (root / "out win").mkdir()
    return root


# (name, arguments after --launcher and --out, the launchers it applies to)
CASES = [
    ("settings", ["--set", "MainClass=com.example.Main", "--set", "JvmOptions=-Xmx1g -Dname=\u00fc",
                  "--set", "ExtractDirMode=1", "--set", "ServiceDescription=Caf\u00e9 \u20ac"], LAUNCHERS),
    ("config and properties", ["--config", "app.ini", "--set", "ProductName=\u03a9mega \u6f22\u5b57",
                               "--set", "ExecutionLevel=highestAvailable", "--set", "DpiAware=1",
                               "--set", "LongPathAware=1", "--set", "ProductVersion=7.1"], LAUNCHERS),
    ("packages and icon", ["--package", "lib dir/app \u00fc.jar", "--package", "lib dir/notes \u20ac.txt",
                           "--icon", "icons/app \u00e9.ico"], ["win32", "win64"]),
    ("packages", ["--package", "lib dir/app \u00fc.jar", "--package", "lib dir\\notes \u20ac.txt"], ["linux"]),
    ("main jar", ["--main-jar", "lib dir/app \u00fc.jar", "--set", "ClassPath=more.jar"], LAUNCHERS),
]


def run_linux_pack(args, cwd):
    return subprocess.run([str(corvid_harness.CORVID_PACK), *args], cwd=cwd, capture_output=True)


def run_windows_pack(wine, build, args, cwd):
    return subprocess.run(["wine", str(tool(build)), *args], cwd=cwd, env=wine.env, capture_output=True,
                          timeout=120)


def linux_form(args):
    # Linux reads "\" as part of a name: the Windows run gets it, Linux "/".
    return [a.replace("lib dir\\", "lib dir/") for a in args]


@pytest.mark.parametrize("name,args,launchers", CASES, ids=[c[0] for c in CASES])
def test_both_hosts_write_the_same_bytes_and_print_the_same(wine, pack_build, inputs, name, args, launchers):
    for launcher in launchers:
        out = f"{launcher} {name} \u00e9.out"
        common = ["--launcher", f"launchers/{LAUNCHERS[launcher]}"]
        linux = run_linux_pack(common + ["--out", f"out linux/{out}"] + linux_form(args), inputs)
        assert linux.returncode == 0, linux.stderr.decode()
        windows = run_windows_pack(wine, pack_build, common + ["--out", f"out win/{out}"] + args, inputs)
        assert windows.returncode == 0, windows.stderr.decode("utf-8", "replace")
        assert windows.stderr == linux.stderr  # the same notes, byte for byte
        produced = (inputs / "out win" / out).read_bytes()
        assert produced == (inputs / "out linux" / out).read_bytes(), launcher
        printed_linux = run_linux_pack(["--print", f"out linux/{out}"], inputs)
        printed_windows = run_windows_pack(wine, pack_build, ["--print", f"out win/{out}"], inputs)
        assert printed_linux.returncode == printed_windows.returncode == 0
        assert printed_windows.stdout == printed_linux.stdout
        assert b"\r" not in printed_windows.stdout


def test_absolute_windows_paths_with_blanks_and_any_character(wine, pack_build, inputs):
    args = ["--package", "lib dir/app \u00fc.jar", "--package", "lib dir/notes \u20ac.txt", "--set",
            "MainClass=com.example.Main", "--set", "FileDescription=\u2603"]
    linux = run_linux_pack(["--launcher", str(inputs / "launchers" / "corvid64.exe"), "--out",
                            str(inputs / "out linux" / "abs.exe")]
                           + [str(inputs / a) if a.startswith("lib dir") else a for a in args], "/")
    assert linux.returncode == 0, linux.stderr.decode()
    windows = run_windows_pack(wine, pack_build,
                               ["--launcher", wine.windows_path(inputs / "launchers" / "corvid64.exe"), "--out",
                                wine.windows_path(inputs / "out win" / "abs \u6f22.exe")]
                               + [wine.windows_path(inputs / a) if a.startswith("lib dir") else a for a in args],
                               inputs.parent)
    assert windows.returncode == 0, windows.stderr.decode("utf-8", "replace")
    assert (inputs / "out win" / "abs \u6f22.exe").read_bytes() == (inputs / "out linux" / "abs.exe").read_bytes()
    # Packing over an existing output replaces it whole.
    windows = run_windows_pack(wine, pack_build,
                               ["--launcher", wine.windows_path(inputs / "out win" / "abs \u6f22.exe"), "--out",
                                wine.windows_path(inputs / "out win" / "abs \u6f22.exe"), "--set", "InternalName=i"],
                               inputs.parent)
    assert windows.returncode == 0, windows.stderr.decode("utf-8", "replace")
    assert sorted(p.name for p in (inputs / "out win").iterdir()) == ["abs \u6f22.exe"]
    assert corvid_harness.print_launcher(inputs / "out win" / "abs \u6f22.exe")[0]["InternalName"] == "i"


@pytest.mark.parametrize("args,message", [
    (["--set", "FileVersion=1.x"], b"FileVersion value '1.x' is not a version"),
    (["--set", "ExecutionLevel=root"], b"ExecutionLevel value 'root' is not an execution level"),
    (["--set", "MainClass=a b"], b"MainClass (scrambled) value 'a b' contains a blank"),
    (["--set", "Nothing=1"], b"unknown key 'Nothing'"),
    (["--package", "lib dir/notes \u20ac.txt", "--package", "lib dir/NOTES \u20ac.TXT"], b"given twice"),
])
def test_refusals_are_the_same_on_both_hosts(wine, pack_build, inputs, args, message):
    if len(args) == 4:
        shutil.copy2(inputs / "lib dir" / "notes \u20ac.txt", inputs / "lib dir" / "NOTES \u20ac.TXT")
    common = ["--launcher", "launchers/corvid32.exe", "--out", "refused.exe", "--set", "MainClass=a.B"]
    linux = run_linux_pack(common + args, inputs)
    windows = run_windows_pack(wine, pack_build, common + args, inputs)
    assert linux.returncode == windows.returncode == 1
    assert message in linux.stderr
    assert windows.stderr == linux.stderr
    assert not (inputs / "refused.exe").exists()


def test_corvid_pack_exe_needs_no_dll_beside_it(pack_build):
    pe = pefile.PE(str(tool(pack_build)))
    dlls = sorted(e.dll.decode().lower() for e in pe.DIRECTORY_ENTRY_IMPORT)
    assert pe.OPTIONAL_HEADER.Subsystem == 3  # console
    assert pe.FILE_HEADER.Machine == {"win32": 0x14C, "win64": 0x8664}[pack_build]
    pe.close()
    assert set(dlls) <= {"kernel32.dll", "msvcrt.dll"}, dlls


# (OUT relative to the folder, a user's file already beside it)
SIGNED_OUTS = [
    ("Zo\u00eb.exe", None),
    ("sub \u5e94\u7528/app.exe", None),
    # Named as corvid-pack's scratch folder and as its files were: kept.
    ("Zo\u00eb.exe", "Zo\u00eb.exe.corvid-pack-0"),
    ("Zo\u00eb.exe", "Zo\u00eb.exe.corvid-pack-signing-output-0.tmp"),
]


@pytest.mark.parametrize("out_name,users_file", SIGNED_OUTS,
                         ids=["name-beyond-ascii", "folder-beyond-ascii", "users-folder-name", "users-file-name"])
def test_signing_with_names_beyond_ascii_leaves_only_out(wine, pack_build, tmp_path, out_name, users_file):
    # The tool's files were opened in the ANSI code page: the tool got an
    # input that didn't exist, "sub 应用" couldn't hold them, and a user's
    # file of the same name was overwritten and deleted.
    signer = tmp_path / "bin"
    signer.mkdir()
    shutil.copy2(corvid_harness.WIN_BUILDS[pack_build] / "tests" / "sign_stand_in" / "sign_stand_in.exe",
                 signer / "osslsigncode.exe")
    (tmp_path / "cert.pem").write_text("certificate\n")
    (tmp_path / "key.pem").write_text("key\n")
    out = tmp_path / out_name
    out.parent.mkdir(exist_ok=True)
    if users_file:
        (out.parent / users_file).write_bytes(b"the user's own")
    shutil.copy2(corvid_harness.launcher_path("win32"), tmp_path / "corvid.exe")
    env = dict(wine.env, WINEPATH=wine.windows_path(signer))
    common = ["--launcher", "corvid.exe", "--set", "MainClass=a.B"]
    plain = subprocess.run(["wine", str(tool(pack_build)), *common, "--out", "plain.exe"], cwd=tmp_path, env=env,
                           capture_output=True, timeout=120)
    assert plain.returncode == 0, plain.stderr
    r = subprocess.run(["wine", str(tool(pack_build)), *common, "--out", out_name.replace("/", "\\"),
                        "--sign", "cert.pem", "--key", "key.pem"], cwd=tmp_path, env=env, capture_output=True,
                       timeout=120)
    assert (r.returncode, r.stderr.decode("utf-8", "replace")) == (0, "")
    assert out.read_bytes() == (tmp_path / "plain.exe").read_bytes() + b"stand-in signature"
    beside = sorted(p.name for p in out.parent.iterdir() if p.name.startswith(out.name))
    assert beside == sorted([out.name] + ([users_file] if users_file else []))
    if users_file:
        assert (out.parent / users_file).read_bytes() == b"the user's own"
