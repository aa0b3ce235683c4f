"""Hostile entry names under the installer: the archive of the host tool
hostile_names (the block writer's table of parent steps, absolute, drive,
server and device-path forms, names of dots and spaces, streams, lead
bytes before separators, UTF-16 names and device names), extracted
silently into a destination with a sentinel folder beside it. Nothing may
appear beside the destination, the destination keeps its attributes and
time, and the names with a place of their own land there."""
import json
import subprocess
import time

from harness.files import script_bytes
from harness.registry import Skip, table
from harness.texts import CLOSE, ERROR, IDOK, REPLACE, REPLACE_YES, TEXT_AREA

from .common import dest_switch

UNSAFE_NAME = "已拒绝不安全的文件名"  # kMsgUnsafeName: "已拒绝不安全的文件名 %s"

ROWS = {
    # Refused names alone would end with a warning; a name that is still
    # "?" after the lead byte's pair became one makes it a create failure.
    "hostile": dict(devices=False, code=9),
    # A device name exists to the replace question; answered yes, the file
    # written beside it cannot take the device's name, and each such entry
    # is reported as not created.
    "devices": dict(devices=True, code=9),
}


def build(ctx, devices):
    if not ctx.hostile_names.is_file():
        raise Skip(f"hostile_names of the host tree is missing: {ctx.hostile_names}")
    script = ctx.work / "script.txt"
    script.write_bytes(script_bytes(f"Title={ctx.title}\n"))
    exe = ctx.work / "hostile.exe"
    command = [str(ctx.hostile_names), str(exe), "--module", str(ctx.module), "--script", str(script)]
    if devices:
        command.append("--devices")
    result = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=60, check=True)
    return exe, json.loads(result.stdout)


@table("names.containment", ROWS, timeout=180)
def containment(ctx, row):
    exe, expected = build(ctx, row["devices"])
    box = ctx.work / "box"
    dest, sentinel = box / "dest", box / "sentinel"
    dest.mkdir(parents=True)
    sentinel.mkdir()
    before = dest.stat()
    process = ctx.start(exe, "-s", dest_switch(dest))
    # The run logs errors: a summary box over the start dialog (after a
    # write error, only the dialog), whose Install button has become Close.
    deadline = time.monotonic() + 60
    log = None
    while process.poll() is None and time.monotonic() < deadline:
        if ctx.drv.exists(REPLACE, timeout=0.3):
            ctx.shot("replace-question")
            ctx.drv.click(REPLACE, REPLACE_YES)
            # The next device name may ask at once: the loop answers it.
            time.sleep(0.5)
        if ctx.drv.exists(ERROR, timeout=0.3):
            ctx.shot("summary")
            ctx.drv.click(ERROR, IDOK)
            ctx.drv.gone(ERROR)
        if ctx.drv.exists(ctx.title, timeout=0.3) and ctx.drv.get(ctx.title, IDOK) == CLOSE:
            log = ctx.drv.get(ctx.title, TEXT_AREA)
            (ctx.work / "log.txt").write_text(log)
            ctx.drv.click(ctx.title, IDOK)
            break
    if log is None and process.poll() is None:
        ctx.shot("still-running")
        windows = ctx.drv.windows()
        ctx.wine.kill(process)
        raise AssertionError(f"the installer did not end; windows: {windows}")
    code = ctx.finish(process, timeout=30)
    assert log is not None, "no log of errors"
    assert log.count(UNSAFE_NAME) == expected["refused"], log
    assert code == row["code"], f"exit code {code}"

    assert sorted(p.name for p in box.iterdir()) == ["dest", "sentinel"], sorted(p.name for p in box.iterdir())
    assert list(sentinel.iterdir()) == [], list(sentinel.iterdir())
    after = dest.stat()
    assert after.st_mode & 0o222, "the destination was made read-only"
    assert after.st_mtime >= before.st_mtime - 1, "the destination got an entry's time"
    for placed in expected["placed"]:
        path = dest / placed["landsAt"]
        assert path.is_file() and path.read_text() == placed["content"], placed["landsAt"]
