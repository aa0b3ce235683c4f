"""Payload trees, installers built with the host jox, and checks of what an
installer left behind."""
import calendar
import contextlib
import os
import shutil
import subprocess
from pathlib import Path

# Even seconds: a DOS time holds them exactly.
T_README = calendar.timegm((2021, 3, 4, 5, 6, 8))
T_GUIDE = calendar.timegm((2019, 11, 30, 23, 58, 2))
T_NOTE = calendar.timegm((2022, 7, 1, 12, 0, 0))
T_DOCS = calendar.timegm((2020, 1, 2, 3, 4, 6))


class File:
    """A payload file; program=True for one the installer starts, which
    reads it (so its access time is not the archived one)."""

    def __init__(self, data, mtime=T_NOTE, readonly=False, program=False):
        self.data = data.encode("utf-8") if isinstance(data, str) else bytes(data)
        self.mtime = mtime
        self.readonly = readonly
        self.program = program


class Folder:
    def __init__(self, entries=None, mtime=None):
        self.entries = entries or {}
        self.mtime = mtime


def standard_payload(extra=None) -> Folder:
    """The payload most cases install: text, an empty file, a read-only
    file, a non-ASCII name, a folder with a time of its own."""
    guide = "".join(f"Line {i}: the quick brown fox jumps over the lazy dog.\r\n" for i in range(400))
    entries = {
        "readme.txt": File("Quillo e2e payload\r\n", T_README),
        "说明.txt": File("安装说明：这是测试文件。\r\n", T_NOTE),
        "empty.dat": File(b"", T_NOTE),
        "docs": Folder({
            "guide.txt": File(guide, T_GUIDE),
            "locked.txt": File("read-only\r\n", T_NOTE, readonly=True),
        }, mtime=T_DOCS),
    }
    entries.update(extra or {})
    return Folder(entries)


def write_tree(root: Path, tree: Folder):
    root.mkdir(parents=True, exist_ok=True)
    for name, item in tree.entries.items():
        path = root / name
        if isinstance(item, Folder):
            write_tree(path, item)
        else:
            path.write_bytes(item.data)
            os.utime(path, (item.mtime, item.mtime))
            if item.readonly:
                path.chmod(0o444)
    # Folder times last: writing the entries changes them.
    if tree.mtime is not None:
        os.utime(root, (tree.mtime, tree.mtime))


def listing(root: Path) -> list:
    """Every path below root, relative, folders with a trailing "/"."""
    names = []
    for base, folders, files in os.walk(root):
        rel = Path(base).relative_to(root)
        names += [str(rel / f) + "/" for f in folders] + [str(rel / f) for f in files]
    return sorted(n[2:] if n.startswith("./") else n for n in names)


def tree_names(tree: Folder, prefix="") -> list:
    names = []
    for name, item in tree.entries.items():
        if isinstance(item, Folder):
            names.append(prefix + name + "/")
            names += tree_names(item, prefix + name + "/")
        else:
            names.append(prefix + name)
    return sorted(names)


def check_tree(root: Path, tree: Folder, exact=True, times=True):
    """The installed tree has the payload's names, contents, modification
    times (files and folders), access times (files) and read-only attributes.
    Wine keeps no creation time (it reads back as the modification time)."""
    assert root.is_dir(), f"{root} was not created"
    problems = []
    if exact:
        have, want = listing(root), tree_names(tree)
        if have != want:
            problems.append(f"names differ: extra {sorted(set(have) - set(want))}, "
                            f"missing {sorted(set(want) - set(have))}")
    _check_entries(root, tree, problems, times)
    assert not problems, "installed tree differs:\n  " + "\n  ".join(problems)


def _check_entries(root: Path, tree: Folder, problems: list, times: bool):
    for name, item in tree.entries.items():
        path = root / name
        if not path.exists():
            continue
        st = path.stat()
        if isinstance(item, Folder):
            _check_entries(path, item, problems, times)
            if times and item.mtime is not None and abs(st.st_mtime - item.mtime) > 1:
                problems.append(f"{name}/: modified {st.st_mtime:.0f}, want {item.mtime}")
            continue
        if path.read_bytes() != item.data:
            problems.append(f"{name}: contents differ")
        if times and abs(st.st_mtime - item.mtime) > 1:
            problems.append(f"{name}: modified {st.st_mtime:.0f}, want {item.mtime}")
        # The payload's access time equals its modification time; it was
        # read before any check here touched the file.
        if times and not item.program and abs(st.st_atime - item.mtime) > 1:
            problems.append(f"{name}: accessed {st.st_atime:.0f}, want {item.mtime}")
        readonly = not (st.st_mode & 0o222)
        if readonly != item.readonly:
            problems.append(f"{name}: read-only {readonly}, want {item.readonly}")


def script_bytes(text: str) -> bytes:
    """An install script as users write it: CR LF lines in code page 936."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("gbk")


def make_installer(ctx, name: str, payload: Folder, script=None, messages=None, options=(), payload_dir=None) -> Path:
    """Writes the payload and builds NAME.exe with `jox sfx`; returns its path."""
    source = payload_dir or ctx.work / f"{name}-payload"
    if payload is not None:
        if source.exists():
            force_remove(source)
        write_tree(source, payload)
    # -f: a case may build the same installer name again.
    command = [str(ctx.jox), "sfx", "-f", "-o", str(ctx.work / f"{name}.exe"), "--module", str(ctx.module)]
    if script is not None:
        (ctx.work / f"{name}-script.txt").write_bytes(script_bytes(script))
        command += ["--script", str(ctx.work / f"{name}-script.txt")]
    if messages is not None:
        data = messages if isinstance(messages, bytes) else messages.encode("gbk")
        (ctx.work / f"{name}-messages.txt").write_bytes(data)
        command += ["--messages", str(ctx.work / f"{name}-messages.txt")]
    command += list(options) + [str(source) + "/"]
    result = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
    assert result.returncode == 0, f"jox sfx failed ({result.returncode}): {result.stderr.decode(errors='replace')}"
    return ctx.work / f"{name}.exe"


def force_remove(path: Path):
    if path.is_symlink() or path.is_file():
        path.unlink()
    elif path.exists():
        for base, folders, _ in os.walk(path):
            for f in folders:
                os.chmod(os.path.join(base, f), 0o755)
        shutil.rmtree(path)


@contextlib.contextmanager
def bind_mount(source: Path, target: Path, readonly=True):
    """Mounts source on target (read-only by default) for the block: the
    one way to make a folder that Wine cannot write into even as root."""
    from .registry import Skip
    if os.geteuid() != 0:
        raise Skip("a read-only bind mount needs root")
    source.mkdir(parents=True, exist_ok=True)
    target.mkdir(parents=True, exist_ok=True)
    result = subprocess.run(["mount", "--bind", str(source), str(target)], capture_output=True)
    if result.returncode != 0:
        raise Skip(f"mount --bind is not possible here: {result.stderr.decode(errors='replace').strip()}")
    try:
        if readonly:
            result = subprocess.run(["mount", "-o", "remount,bind,ro", str(target)], capture_output=True)
            if result.returncode != 0:
                raise Skip(f"a read-only remount is not possible here: {result.stderr.decode(errors='replace').strip()}")
        yield target
    finally:
        subprocess.run(["umount", "-l", str(target)], capture_output=True)


def release_mounts(folder: Path):
    """Unmounts what a killed earlier run of a case left mounted in its folder."""
    try:
        lines = Path("/proc/self/mounts").read_text().splitlines()
    except OSError:
        return
    inside = [line.split()[1].replace("\\040", " ") for line in lines if len(line.split()) > 1]
    for target in sorted((t for t in inside if t.startswith(str(folder) + "/")), key=len, reverse=True):
        subprocess.run(["umount", "-l", target], capture_output=True)


def archive_offset(installer: Path) -> int:
    """Where the archive starts: the module's marker search ends there."""
    data = installer.read_bytes()
    marker = b"Jox!\x1a\x07\x00"
    at = data.rfind(marker)
    assert at > 0, "no archive marker in the installer"
    return at


def damage_stored(installer: Path, needle: bytes):
    """Flips one byte inside a stored (-m 0) file's data: its CRC then fails."""
    data = bytearray(installer.read_bytes())
    at = data.find(needle, archive_offset(installer))
    assert at > 0, "the stored data was not found in the installer"
    data[at + len(needle) // 2] ^= 0x20
    installer.write_bytes(bytes(data))
