"""Unattended installs (-u): no window at all, the answers of -o+ and -o-,
every log line in the -log= file as UTF-8, and the exit codes."""
import time

from harness.files import T_README, File, Folder, bind_mount, check_tree, damage_stored, write_tree
from harness.registry import case, table
from harness.texts import CRC_FAILED, EXTRACTING, NOT_ACCESSIBLE
from harness.wine import winpath

from .common import basic_installer, dest_switch

PASSWORD = "无人 secret"
# Overwrite=0 asks about every existing file, and the licence would wait
# for its Accept button: -u must answer both without a window.
REINSTALL_SCRIPT = "Overwrite=0\nLicense\n{\nThe licence of the unattended case.\n}\n"
LOG_NAME = "安装日志.log"


def run_unseen(ctx, exe, *switches, timeout=60.0):
    """Runs the installer while watching the case's screen: every visible
    window of its process is collected until it ends by itself. Returns the
    exit code and the windows seen."""
    process = ctx.start(exe, *switches)
    seen = set()
    deadline = time.monotonic() + timeout
    while process.poll() is None and time.monotonic() < deadline:
        seen.update(ctx.drv.windows())
    if process.poll() is None:
        ctx.shot("still-running")
        windows = ctx.drv.windows()
        ctx.wine.kill(process)
        raise AssertionError(f"the unattended installer did not end; windows: {windows}")
    return ctx.finish(process, timeout=10), seen


def read_log(path) -> list:
    """The log file's lines; it must be UTF-8 (a strict decode)."""
    assert path.is_file(), f"no log file {path}"
    text = path.read_bytes().decode("utf-8")
    assert text.endswith("\r\n"), repr(text[-40:])
    return text[:-2].split("\r\n")


def extracted_names(lines) -> set:
    """The names the log says were extracted, with "/" between folders."""
    return {line.split(" ", 1)[1].replace("\\", "/") for line in lines if line.startswith(EXTRACTING + " ")}


FILES = {"readme.txt", "说明.txt", "empty.dat", "docs/guide.txt", "docs/locked.txt"}
# Older versions of these are in the destination before the reinstall.
OLD = {"readme.txt", "说明.txt", "docs/guide.txt"}
# Each row: the switches besides -u, which of the old files end up new.
REINSTALLS = {
    "replace_all": dict(switches=["-o+"], new=OLD),
    "keep_all": dict(switches=["-o-"], new=set()),
    # Without -o the replace question takes its default button, Yes.
    "default_answer": dict(switches=[], new=OLD),
}


def older(name) -> File:
    return File(f"an older {name}\r\n", T_README)


@table("unattended.reinstall", REINSTALLS)
def reinstall(ctx, row):
    exe, payload = basic_installer(ctx, script=REINSTALL_SCRIPT)
    dest = ctx.work / "dest"
    kept = OLD - row["new"]
    write_tree(dest, Folder({"readme.txt": older("readme.txt"), "说明.txt": older("说明.txt"),
                             "docs": Folder({"guide.txt": older("docs/guide.txt")})}))
    log = ctx.work / LOG_NAME
    code, seen = run_unseen(ctx, exe, "-u", *row["switches"], dest_switch(dest), "-log=" + winpath(log))
    assert code == 0, f"exit code {code}"
    assert not seen, f"windows appeared: {seen}"

    docs = payload.entries["docs"]
    want = Folder({name: older(name) if name in kept else item
                   for name, item in payload.entries.items() if name != "docs"})
    want.entries["docs"] = Folder({name: older("docs/" + name) if "docs/" + name in kept else item
                                   for name, item in docs.entries.items()})
    check_tree(dest, want, times=False)

    # Every file is listed by its name in the archive (as the log window
    # shows it, before the answer about an existing file).
    lines = read_log(log)
    listed = extracted_names(lines)
    assert FILES <= listed, f"missing {FILES - listed} in {lines}"


# Each row: the options of jox sfx. Without -p nobody can give the password:
# the run ends with the cancel code at once, without a window.
PASSWORDS = {
    "encrypted_files": dict(options=["-p", PASSWORD]),
    "encrypted_headers": dict(options=["-p", PASSWORD, "--encrypt-headers"]),
}


@table("unattended.missing_password", PASSWORDS)
def missing_password(ctx, row):
    exe, _ = basic_installer(ctx, options=row["options"])
    dest = ctx.work / "dest"
    log = ctx.work / LOG_NAME
    code, seen = run_unseen(ctx, exe, "-u", dest_switch(dest), "-log=" + winpath(log), timeout=40)
    assert code == 255, f"exit code {code}"
    assert not seen, f"windows appeared: {seen}"
    lines = read_log(log)
    assert any("的密码错误" in line for line in lines), lines
    files = [p for p in dest.rglob("*") if p.is_file()] if dest.exists() else []
    assert files == [], files


@case("unattended.errors_end_without_summary")
def errors_without_summary(ctx):
    # Damaged data: the log says which file, no summary box waits, code 3.
    exe, payload = basic_installer(ctx, options=["-m", "0"])
    damage_stored(exe, b"Line 200: the quick brown fox")
    dest = ctx.work / "dest"
    log = ctx.work / "errors.log"
    code, seen = run_unseen(ctx, exe, "/U", dest_switch(dest), "/LOG=" + winpath(log))
    assert code == 3, f"exit code {code}"
    assert not seen, f"windows appeared: {seen}"
    lines = read_log(log)
    assert any(CRC_FAILED in line and "guide.txt" in line for line in lines), lines
    assert (dest / "readme.txt").read_bytes() == payload.entries["readme.txt"].data


@case("unattended.inaccessible_destination_exits_1")
def inaccessible_destination(ctx):
    # Access denied: no elevated copy is asked for (a hand-over would end
    # this copy with 0), no message box; the log says it.
    exe, _ = basic_installer(ctx)
    log = ctx.work / "denied.log"
    with bind_mount(ctx.work / "ro-source", ctx.work / "readonly") as readonly:
        dest = readonly / "app"
        code, seen = run_unseen(ctx, exe, "-u", dest_switch(dest), "-log=" + winpath(log))
        assert code == 1, f"exit code {code}"
        assert not seen, f"windows appeared: {seen}"
        assert not dest.exists()
        lines = read_log(log)
        assert f'"{winpath(dest)}" {NOT_ACCESSIBLE}' in lines, lines


@case("unattended.log_without_u")
def log_without_unattended(ctx):
    # -log= works for any run: here -s, whose clean install shows no window.
    exe, payload = basic_installer(ctx)
    dest = ctx.work / "dest"
    log = ctx.work / "plain.log"
    log.write_text("left from an earlier run\r\n")
    assert ctx.run(exe, "-s", dest_switch(dest), "-log=" + winpath(log)) == 0
    check_tree(dest, payload)
    lines = read_log(log)
    assert "left from an earlier run" not in lines, lines
    assert FILES <= extracted_names(lines), lines
