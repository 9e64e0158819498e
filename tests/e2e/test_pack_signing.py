"""corvid-pack --sign: Authenticode signing of packed Windows launchers
through osslsigncode, checked against a certificate authority made for the
test; failures leave OUT as it was."""
import os
import pathlib
import shutil
import signal
import subprocess
import time

import corvid_harness
import pytest

WINDOWS = ["win32", "win64"]
TOOL = shutil.which("osslsigncode")
OPENSSL = shutil.which("openssl")

pytestmark = pytest.mark.skipif(TOOL is None or OPENSSL is None,
                                reason="osslsigncode or openssl is not installed (scripts/setup installs them)")

SIGNING_EXTENSIONS = "[ext]\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n"


def openssl(*args, cwd):
    subprocess.run([OPENSSL, *args], cwd=cwd, check=True, capture_output=True)


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    """A CA, a code-signing certificate it issued, the signer's key under the
    password in pass.txt, and a second CA that issued nothing here."""
    d = tmp_path_factory.mktemp("pki")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "30", "-subj", "/CN=Corvid Test CA", cwd=d)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out", "other.pem",
            "-days", "30", "-subj", "/CN=Unrelated CA", cwd=d)
    (d / "ext.cnf").write_text(SIGNING_EXTENSIONS)
    openssl("req", "-newkey", "rsa:2048", "-keyout", "sign.key", "-passout", "pass:s3cret pass",
            "-out", "sign.csr", "-subj", "/CN=Corvid Test Signer", cwd=d)
    openssl("x509", "-req", "-in", "sign.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial", "7",
            "-out", "sign.pem", "-days", "30", "-extfile", "ext.cnf", "-extensions", "ext", cwd=d)
    # The same signer's key under a certificate that ended in 2020; only
    # `openssl ca` takes an end date in the past.
    (d / "ca.cnf").write_text("[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\n"
                              "default_md=sha256\npolicy=p\n[p]\ncommonName=supplied\n")
    (d / "index.txt").write_text("")
    (d / "serial").write_text("08\n")
    openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", "sign.csr",
            "-out", "expired.pem", "-startdate", "20200101000000Z", "-enddate", "20200201000000Z",
            "-extfile", "ext.cnf", "-extensions", "ext", cwd=d)
    (d / "pass.txt").write_text("s3cret pass\n")
    (d / "wrong.txt").write_text("not it\n")
    return d


def pack(*args, env=None):
    r = subprocess.run([str(corvid_harness.CORVID_PACK), *map(str, args)], capture_output=True, text=True,
                       env=env, timeout=60)
    return r.returncode, r.stderr


def sign_args(pki, **extra):
    args = ["--sign", pki / "sign.pem", "--key", pki / "sign.key", "--pass-file", pki / "pass.txt"]
    for option, value in extra.items():
        args += [f"--{option.replace('_', '-')}", value]
    return args


def verify(path, ca):
    r = subprocess.run([TOOL, "verify", "-CAfile", str(ca), "-in", str(path)], capture_output=True, text=True)
    return r.returncode == 0, r.stdout + r.stderr


def leftovers(folder, *keep):
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if p.name not in keep)


@pytest.mark.parametrize("build", WINDOWS)
def test_a_signed_launcher_verifies_and_keeps_its_settings(build, pki, tmp_path):
    settings = ["--set", "AppOptions=--from signed", "--set", "MsgServiceOnly=Signed Caf\u00e9"]
    plain, signed = tmp_path / "plain.exe", tmp_path / "signed.exe"
    src = corvid_harness.launcher_path(build)
    assert pack("--launcher", src, "--out", plain, *settings) == (0, "")
    code, err = pack("--launcher", src, "--out", signed, *settings, *sign_args(pki))
    assert (code, err) == (0, "")
    ok, said = verify(signed, pki / "ca.pem")
    assert ok, said
    assert not verify(signed, pki / "other.pem")[0], "verified against a CA that issued nothing"
    assert not verify(plain, pki / "ca.pem")[0]
    assert corvid_harness.print_launcher(signed) == corvid_harness.print_launcher(plain)
    assert leftovers(tmp_path, "plain.exe", "signed.exe") == []


@pytest.mark.parametrize("build", WINDOWS)
def test_a_changed_byte_breaks_the_signature(build, pki, tmp_path):
    signed = tmp_path / "signed.exe"
    assert pack("--launcher", corvid_harness.launcher_path(build), "--out", signed,
                "--set", "AppOptions=original", *sign_args(pki))[0] == 0
    data = bytearray(signed.read_bytes())
    at = data.find("original".encode("utf-16-le"))
    assert at > 0, "the packed slot text is not in the image"
    data[at] ^= 0x01
    tampered = tmp_path / "tampered.exe"
    tampered.write_bytes(bytes(data))
    ok, said = verify(tampered, pki / "ca.pem")
    assert not ok, said


def test_a_signed_launcher_packs_again_and_is_signed_anew(pki, tmp_path):
    first, second, unsigned = tmp_path / "first.exe", tmp_path / "second.exe", tmp_path / "unsigned.exe"
    assert pack("--launcher", corvid_harness.launcher_path("win64"), "--out", first,
                "--set", "AppOptions=first", *sign_args(pki))[0] == 0
    code, err = pack("--launcher", first, "--out", second, "--set", "AppOptions=second", *sign_args(pki))
    assert code == 0, err
    assert "removed the Authenticode signature" in err
    assert verify(second, pki / "ca.pem")[0]
    assert dict(corvid_harness.print_launcher(second)[0])["AppOptions"] == "second"
    code, err = pack("--launcher", second, "--out", unsigned, "--set", "AppOptions=third")
    assert code == 0 and "removed the Authenticode signature" in err
    ok, said = verify(unsigned, pki / "ca.pem")
    assert not ok and "signature" in said.lower()


def no_tool_path(tmp_path):
    """A PATH with what corvid-pack could need, but no osslsigncode."""
    bin_dir = tmp_path / "bin-without-signer"
    bin_dir.mkdir()
    return {**os.environ, "PATH": str(bin_dir)}


FAILURES = [
    # (id, sign options as a function of the pki folder, environment, expected part of the message)
    ("wrong-password", lambda p: sign_args(p) [:-1] + [p / "wrong.txt"], None, "Wrong password"),
    ("no-password-for-an-encrypted-key", lambda p: ["--sign", p / "sign.pem", "--key", p / "sign.key"], None,
     "Wrong password"),
    ("missing-key", lambda p: ["--sign", p / "sign.pem", "--key", p / "absent.key"], None,
     "--key: cannot read {pki}/absent.key: No such file or directory"),
    ("key-is-a-certificate", lambda p: ["--sign", p / "sign.pem", "--key", p / "ca.pem"], None,
     "Failed to"),
    ("missing-certificate", lambda p: ["--sign", p / "none.pem", "--key", p / "sign.key"], None,
     "--sign: cannot read {pki}/none.pem: No such file or directory"),
    ("missing-pass-file", lambda p: sign_args(p)[:-1] + [p / "none.txt"], None,
     "--pass-file: cannot read {pki}/none.txt"),
    ("tool-not-installed", lambda p: sign_args(p), no_tool_path, "osslsigncode was not found on PATH"),
    ("time-stamp-authority-unreachable", lambda p: sign_args(p, timestamp="http://127.0.0.1:9/"), None,
     "RFC 3161 timestamping failed"),
]


@pytest.mark.parametrize("build", WINDOWS)
@pytest.mark.parametrize("options,environment,expected", [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_a_failed_signing_leaves_out_untouched(build, pki, tmp_path, options, environment, expected):
    out = tmp_path / "app.exe"
    out.write_bytes(b"the application's previous launcher")
    env = environment(tmp_path) if environment else None
    code, err = pack("--launcher", corvid_harness.launcher_path(build), "--out", out,
                     "--set", "AppOptions=new", *options(pki), env=env)
    assert code == 1, err
    assert err.startswith("corvid-pack: --sign: ") and expected.format(pki=pki) in err, err
    assert ":error:" not in err, "the library's error stack reached the user"
    assert out.read_bytes() == b"the application's previous launcher"
    assert leftovers(tmp_path, "app.exe", "bin-without-signer") == []


def test_an_expired_certificate_signs_only_when_asked_to(pki, tmp_path):
    # It signed silently with exit code 0, and verification said "certificate has expired".
    out = tmp_path / "app.exe"
    out.write_bytes(b"the application's previous launcher")
    expired = ["--sign", pki / "expired.pem", "--key", pki / "sign.key", "--pass-file", pki / "pass.txt"]
    code, err = pack("--launcher", corvid_harness.launcher_path("win64"), "--out", out, *expired)
    assert (code, err) == (1, f"corvid-pack: --sign: the certificate in {pki / 'expired.pem'} expired on "
                              "2020-02-01T00:00:00 UTC, and a signature made with it doesn't verify; give "
                              "--allow-expired-certificate to sign with it all the same\n")
    assert out.read_bytes() == b"the application's previous launcher"
    assert leftovers(tmp_path, "app.exe") == []
    code, err = pack("--launcher", corvid_harness.launcher_path("win64"), "--out", out, *expired,
                     "--allow-expired-certificate")
    assert (code, err) == (0, "")
    ok, said = verify(out, pki / "ca.pem")
    assert not ok and "expired" in said, said


def waiting_tool_path(tmp_path):
    """A PATH whose osslsigncode tells its pid in tool.pid and then waits
    until it is ended: a signing that is under way when a signal comes."""
    bin_dir = tmp_path / "bin-waiting-signer"
    bin_dir.mkdir()
    tool = bin_dir / "osslsigncode"
    tool.write_text(f"#!/bin/sh\necho $$ > {tmp_path}/tool.pid.new\nmv {tmp_path}/tool.pid.new {tmp_path}/tool.pid\n"
                    "exec sleep 600\n")
    tool.chmod(0o755)
    return {**os.environ, "PATH": f"{bin_dir}:{os.environ['PATH']}"}


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=lambda s: s.name)
def test_a_signal_during_signing_leaves_nothing_beside_out(pki, tmp_path, sig):
    # A cancelled CI job left the unsigned image and two more files beside OUT.
    folder = tmp_path / "out"
    folder.mkdir()
    out = folder / "app.exe"
    out.write_bytes(b"the application's previous launcher")
    pack_run = subprocess.Popen([str(corvid_harness.CORVID_PACK), "--launcher", str(corvid_harness.launcher_path("win64")),
                                 "--out", str(out), *map(str, sign_args(pki))],
                                env=waiting_tool_path(tmp_path), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    pid_file = tmp_path / "tool.pid"
    deadline = time.monotonic() + 30
    while not pid_file.exists() and pack_run.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    assert pid_file.exists(), pack_run.communicate(timeout=30)
    assert leftovers(folder, "app.exe") != []  # the tool's files are there while it works
    tool_pid = int(pid_file.read_text())
    pack_run.send_signal(sig)
    pack_run.communicate(timeout=30)
    assert pack_run.returncode == -sig
    assert out.read_bytes() == b"the application's previous launcher"
    assert leftovers(folder, "app.exe") == []
    # The tool was ended and waited for, not left running.
    assert not pathlib.Path(f"/proc/{tool_pid}").exists()


@pytest.mark.parametrize("args,message", [
    (["--key", "k.pem"], "--key is an option of --sign CERT, which is not given"),
    (["--pass-file", "p.txt"], "--pass-file is an option of --sign CERT, which is not given"),
    (["--timestamp", "http://tsa.example/"], "--timestamp is an option of --sign CERT, which is not given"),
    (["--allow-expired-certificate"], "--allow-expired-certificate is an option of --sign CERT, which is not given"),
    (["--sign", "c.pem"], "--sign c.pem needs --key KEY, the certificate's private key"),
    (["--sign", "c.pem", "--sign", "d.pem", "--key", "k.pem"], "--sign is given twice"),
])
def test_sign_options_are_checked_before_anything_is_read(tmp_path, args, message):
    out = tmp_path / "app.exe"
    code, err = pack("--launcher", corvid_harness.launcher_path("win64"), "--out", out, *args)
    assert code == 2 and f"corvid-pack: {message}\n" in err, err
    assert not out.exists()


def test_a_linux_launcher_is_not_signed(pki, tmp_path):
    out = tmp_path / "app"
    code, err = pack("--launcher", corvid_harness.launcher_path("linux"), "--out", out, *sign_args(pki))
    assert code == 1 and "Authenticode signs Windows launchers only" in err, err
    assert not out.exists()


def test_print_takes_no_sign_option(pki):
    code, err = pack("--print", corvid_harness.launcher_path("win64"), *sign_args(pki))
    assert code == 2 and "--print takes no other option" in err
