"""The installer when its destination fails it: a destination drive that
fills up in the middle of a file. (A read-only destination, a folder in the
way of a file and Cancel in the middle of an entry are in silent.py and
dialogs.py.)"""
import contextlib
import os
import subprocess

from harness.files import File, Folder
from harness.registry import Skip, case
from harness.texts import CLOSE, ERROR, IDCANCEL, IDOK, TEXT_AREA

from .common import basic_installer, dest_switch, message_text

WRITE_ERROR = "写入错误"  # kMsgWriteError: "文件 %s 写入错误。磁盘可能已满"


@contextlib.contextmanager
def small_drive(target, size="2m"):
    """A tmpfs of `size` on target for the block: a destination that fills."""
    if os.geteuid() != 0:
        raise Skip("mounting a tmpfs needs root")
    target.mkdir(parents=True, exist_ok=True)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(target)],
                            capture_output=True)
    if result.returncode != 0:
        raise Skip(f"mount -t tmpfs is not possible here: {result.stderr.decode(errors='replace').strip()}")
    try:
        yield target
    finally:
        subprocess.run(["umount", "-l", str(target)], capture_output=True)


@case("faults.disk_full_exits_5", timeout=180)
def disk_full(ctx):
    # 6 MiB that do not compress onto a 2 MiB drive: the write fails inside
    # big.bin, after a-first.txt is complete.
    payload = Folder({"a-first.txt": File("written before the big one\r\n"), "big.bin": File(os.urandom(6 << 20))})
    exe, _ = basic_installer(ctx, payload=payload, options=["-m", "0"])
    with small_drive(ctx.work / "small") as drive:
        dest = drive / "app"
        process = ctx.start(exe, "-s", dest_switch(dest))
        # The write error asks Retry or Cancel; Cancel ends the installation.
        text = message_text(ctx, ERROR, timeout=60)
        assert WRITE_ERROR in text and "big.bin" in text, text
        ctx.shot("write-error")
        ctx.drv.click(ERROR, IDCANCEL)
        ctx.drv.gone(ERROR)
        # The start dialog shows the log and closes on its Close button.
        ctx.drv.wait_text(ctx.title, IDOK, lambda t: t == CLOSE, timeout=30, what="Close button")
        log = ctx.drv.get(ctx.title, TEXT_AREA)
        assert WRITE_ERROR in log and "big.bin" in log, log
        ctx.drv.click(ctx.title, IDOK)
        assert ctx.finish(process) == 5
        assert (dest / "a-first.txt").read_bytes() == payload.entries["a-first.txt"].data
        assert not (dest / "big.bin").exists(), "the partial file is left"
        assert sorted(os.listdir(dest)) == ["a-first.txt"], os.listdir(dest)
