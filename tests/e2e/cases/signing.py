"""A signed installer (docs/user-guide.md, "Signing an installer"): signed
with osslsigncode and a throwaway certificate made here, the signature
verifies against the throwaway authority, jox still lists and tests the
file, and the installer finds its archive and installs under Wine with the
certificate table after the archive."""
import shutil
import struct
import subprocess

from harness.files import check_tree
from harness.registry import Skip, case

from .common import basic_installer, dest_switch, pe_checksums


def run(*command, cwd):
    result = subprocess.run(list(command), cwd=cwd, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            timeout=120)
    assert result.returncode == 0, f"{command[0]} failed ({result.returncode}): {result.stdout}{result.stderr}"
    return result.stdout


def throwaway_certificate(work):
    """A certificate authority and a code-signing certificate it issued."""
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "2", "-subj", "/CN=E2E throwaway authority", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign", cwd=work)
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
        "-subj", "/CN=E2E signer", cwd=work)
    (work / "signer.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                     "extendedKeyUsage=codeSigning\n")
    run("openssl", "x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "signer.pem", "-days", "2", "-extfile", "signer.ext", cwd=work)


def certificate_table(path):
    """Offset and size of the certificate table (data directory 4), in the file."""
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    offset, size = struct.unpack_from("<II", data, pe + 24 + 96 + 4 * 8)
    return offset, size, len(data)


@case("signing.signed_installer_installs", timeout=180)
def signed_installer_installs(ctx):
    if not shutil.which("osslsigncode") or not shutil.which("openssl"):
        raise Skip("osslsigncode or openssl is not installed (scripts/bootstrap.sh installs them)")
    throwaway_certificate(ctx.work)
    exe, payload = basic_installer(ctx, options=["--version-info", "ProductName=E2E signed"])
    signed = ctx.work / "setup-signed.exe"
    run("osslsigncode", "sign", "-certs", "signer.pem", "-key", "signer.key", "-n", "E2E signed installer",
        "-in", exe.name, "-out", signed.name, cwd=ctx.work)
    verified = run("osslsigncode", "verify", "-CAfile", "ca.pem", "-in", signed.name, cwd=ctx.work)
    assert "Signature verification: ok" in verified, verified
    # The signature went after the archive, at the end of the file.
    offset, size, length = certificate_table(signed)
    assert offset >= exe.stat().st_size and offset + size == length, (offset, size, length, exe.stat().st_size)
    stored, computed = pe_checksums(signed)
    assert stored == computed, (hex(stored), hex(computed))
    for command in (["list", str(signed)], ["test", str(signed)]):
        result = subprocess.run([str(ctx.jox)] + command, capture_output=True, text=True, timeout=60)
        assert result.returncode == 0, f"jox {command[0]}: {result.stdout}{result.stderr}"
    dest = ctx.work / "dest"
    assert ctx.run(signed, "-s", dest_switch(dest)) == 0
    check_tree(dest, payload)
