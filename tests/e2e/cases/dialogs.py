"""The prompt dialogs, driven as a user would: password, replace, rename,
next volume (typed, or picked with Browse), licence, the folder browser of
the start dialog, and Cancel while extracting."""
import os
import random
import time

from harness.files import T_README, File, Folder, check_tree, listing, standard_payload, write_tree
from harness.registry import case, table
from harness.texts import (BROWSE, CHOOSE_DESTINATION, CLOSE, DEST_BOX, EXTRACTING, FILE_NAME, FILE_OPEN, FILE_TYPES,
                           FOLDER_PICKER, FOLDER_PICKER_TITLE, IDCANCEL, IDOK, NEXT_VOLUME, NEXT_VOLUME_PICKER, PASSWORD,
                           PASSWORD_EDIT, PASSWORD_NAME, RENAME, RENAME_NEW, RENAME_OLD, REPLACE, REPLACE_ALL,
                           REPLACE_CANCEL, REPLACE_NAME, REPLACE_NO, REPLACE_NONE, REPLACE_RENAME, REPLACE_YES, TEXT_AREA,
                           VOLUME_BROWSE, VOLUME_NAME)
from harness.wine import unescape, winpath

from .common import basic_installer, dest_switch

SECRET = "对话框 password"


# A refused password ends the archive; with nothing extracted before it
# that is a warning (1), which the final user-break code does not replace.
@table("dialogs.password", {"typed": dict(answer=IDOK, code=0), "cancelled": dict(answer=IDCANCEL, code=1)})
def password_prompt(ctx, row):
    exe, payload = basic_installer(ctx, options=["-p", SECRET])
    dest = ctx.work / "dest"
    process = ctx.start(exe, "-s2", dest_switch(dest))
    ctx.drv.wait(PASSWORD, timeout=20)
    name = ctx.drv.get(PASSWORD, PASSWORD_NAME)
    assert any(part in name for part in ("readme.txt", "说明.txt", "guide.txt", "locked.txt", "empty.dat")), name
    if row["answer"] == IDOK:
        ctx.shot("password-dialog")
        ctx.drv.set(PASSWORD, PASSWORD_EDIT, SECRET)
    ctx.drv.click(PASSWORD, row["answer"])
    # Asked once: every further encrypted file is opened with the same answer.
    code = ctx.finish(process, timeout=60)
    assert code == row["code"], f"exit code {code}"
    if row["code"] == 0:
        check_tree(dest, payload)


# The destination holds older a.txt, b.txt and c.txt. Each row: the answer
# to the question about each file (a missing file: no question expected
# after a standing answer), which files end up new, extra files, the code.
REPLACES = {
    "yes_and_no": dict(answers={"a.txt": REPLACE_YES, "b.txt": REPLACE_NO, "c.txt": REPLACE_YES},
                       new={"a.txt", "c.txt"}, code=0, shot=True),
    "yes_to_all": dict(answers={"*": REPLACE_ALL}, new={"a.txt", "b.txt", "c.txt"}, code=0),
    # Nothing extracted at all is a warning.
    "no_to_all": dict(answers={"*": REPLACE_NONE}, new=set(), code=1),
    "rename": dict(answers={"a.txt": REPLACE_RENAME, "b.txt": REPLACE_NO, "c.txt": REPLACE_NO}, new=set(),
                   renamed={"a.txt": "a-renamed.txt"}, code=0),
    "cancel": dict(answers={"*": REPLACE_CANCEL}, new=set(), code=255),
}


def wait_next_question(ctx, name, timeout=10.0):
    """Until the answered question is gone: the next one has the same
    title, so a changed file name also counts."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        code, out, _ = ctx.drv.call("get", REPLACE, str(REPLACE_NAME), timeout=0.2)
        if code != 0 or unescape(out.rstrip("\n")) != name:
            return
        time.sleep(0.1)
    raise AssertionError(f"the question about {name!r} stays")


@table("dialogs.replace", REPLACES)
def replace_prompt(ctx, row):
    names = ("a.txt", "b.txt", "c.txt")
    payload = Folder({n: File(f"new {n}\r\n") for n in names})
    old = {n: File(f"an older version of {n}\r\n", T_README) for n in names}
    exe, _ = basic_installer(ctx, payload=payload)
    dest = ctx.work / "dest"
    write_tree(dest, Folder(dict(old)))
    process = ctx.start(exe, "-s2", dest_switch(dest))
    asked = []
    while process.poll() is None:
        if not ctx.drv.exists(REPLACE, timeout=1.0):
            continue
        name = ctx.drv.get(REPLACE, REPLACE_NAME)
        asked.append(name)
        if row.get("shot") and len(asked) == 1:
            ctx.shot("replace-dialog")
        answer = row["answers"].get(name.rsplit("\\", 1)[-1], row["answers"].get("*"))
        assert answer, f"unexpected question about {name!r} (asked so far: {asked})"
        ctx.drv.click(REPLACE, answer)
        if answer == REPLACE_CANCEL:
            # The stop is a user break: the start dialog shows what was done
            # and waits to be closed.
            ctx.drv.wait_text(ctx.title, IDOK, lambda t: t == CLOSE, what="Close button")
            ctx.drv.click(ctx.title, IDOK)
            break
        if answer == REPLACE_RENAME:
            ctx.drv.wait(RENAME)
            current = ctx.drv.get(RENAME, RENAME_OLD)
            assert current.endswith("a.txt"), current
            ctx.drv.set(RENAME, RENAME_NEW, row["renamed"]["a.txt"])
            ctx.drv.click(RENAME, IDOK)
        wait_next_question(ctx, name)
    code = ctx.finish(process)
    assert code == row["code"], f"exit code {code}, questions {asked}"
    expected_questions = 1 if "*" in row["answers"] else len(names)
    assert len(asked) == expected_questions, asked
    want = {n: payload.entries[n] if n in row["new"] else old[n] for n in names}
    for source, target in row.get("renamed", {}).items():
        want[target] = payload.entries[source]
    check_tree(dest, Folder(want), times=False)


@case("dialogs.next_volume_found_elsewhere")
def next_volume(ctx):
    noise = random.Random(7).randbytes(300_000)
    payload = standard_payload({"noise.bin": File(noise)})
    # The first volume holds the module and 200 KiB of the archive.
    volume = ctx.module.stat().st_size // 1024 + 200
    basic_installer(ctx, payload=payload, options=["-m", "0", "-v", f"{volume}k"])
    first, second = ctx.work / "setup.part1.exe", ctx.work / "setup.part2.jox"
    assert first.exists() and second.exists() and not (ctx.work / "setup.part3.jox").exists(), listing(ctx.work)
    moved = ctx.work / "elsewhere" / "second volume.jox"
    moved.parent.mkdir()
    second.rename(moved)
    dest = ctx.work / "dest"
    process = ctx.start(first, "-s2", dest_switch(dest))
    ctx.drv.wait(NEXT_VOLUME, timeout=20)
    assert ctx.drv.get(NEXT_VOLUME, VOLUME_NAME) == winpath(second)
    ctx.shot("next-volume-dialog")
    ctx.drv.set(NEXT_VOLUME, VOLUME_NAME, winpath(moved))
    ctx.drv.click(NEXT_VOLUME, IDOK)
    assert ctx.finish(process) == 0
    check_tree(dest, payload)


# The common file dialog of Browse (kMsgNextVolume as its title), with the
# volume's own name as the first filter, picks the moved volume.
@case("dialogs.next_volume_browsed")
def next_volume_browsed(ctx):
    noise = random.Random(8).randbytes(300_000)
    payload = standard_payload({"noise.bin": File(noise)})
    volume = ctx.module.stat().st_size // 1024 + 200
    basic_installer(ctx, payload=payload, options=["-m", "0", "-v", f"{volume}k"])
    first, second = ctx.work / "setup.part1.exe", ctx.work / "setup.part2.jox"
    moved = ctx.work / "elsewhere" / "second volume.jox"
    moved.parent.mkdir()
    second.rename(moved)
    dest = ctx.work / "dest"
    process = ctx.start(first, "-s2", dest_switch(dest))
    ctx.drv.wait(NEXT_VOLUME, timeout=20)
    ctx.drv.click(NEXT_VOLUME, VOLUME_BROWSE)
    ctx.drv.wait(NEXT_VOLUME_PICKER, timeout=20)
    assert ctx.drv.get(NEXT_VOLUME_PICKER, FILE_TYPES) == second.name
    assert ctx.drv.get(NEXT_VOLUME_PICKER, FILE_NAME) == second.name
    ctx.shot("next-volume-file-dialog")
    ctx.drv.set(NEXT_VOLUME_PICKER, FILE_NAME, winpath(moved))
    ctx.drv.click(NEXT_VOLUME_PICKER, "text:" + FILE_OPEN)
    ctx.drv.gone(NEXT_VOLUME_PICKER, timeout=20)
    assert ctx.drv.get(NEXT_VOLUME, VOLUME_NAME) == winpath(moved)
    ctx.drv.click(NEXT_VOLUME, IDOK)
    assert ctx.finish(process) == 0
    check_tree(dest, payload)


# Browse of the start dialog opens the shell's folder picker with kMsgChooseFolder
# over the tree; Cancel there keeps the destination, OK takes the selected
# folder (the desktop, selected at first).
@case("dialogs.destination_browsed", timeout=150)
def destination_browsed(ctx):
    exe, _ = basic_installer(ctx)
    dest = ctx.work / "dest"
    process = ctx.start(exe, dest_switch(dest))
    ctx.drv.wait(ctx.title, timeout=40)
    for answer in (IDCANCEL, IDOK):
        ctx.drv.click(ctx.title, BROWSE)
        ctx.drv.wait(FOLDER_PICKER, timeout=20)
        assert ctx.drv.get(FOLDER_PICKER, FOLDER_PICKER_TITLE) == CHOOSE_DESTINATION
        if answer == IDOK:
            ctx.shot("folder-browser")
        ctx.drv.click(FOLDER_PICKER, answer)
        ctx.drv.gone(FOLDER_PICKER, timeout=20)
        chosen = ctx.drv.get(ctx.title, DEST_BOX)
        if answer == IDCANCEL:
            assert chosen == winpath(dest), chosen
    assert chosen.lower().endswith("\\desktop"), chosen
    ctx.drv.click(ctx.title, IDCANCEL)
    assert ctx.finish(process) == 255
    assert not dest.exists()


@table("dialogs.license", {"accepted": dict(answer=IDOK, code=0), "declined": dict(answer=IDCANCEL, code=255)},
       timeout=150)
def license_prompt(ctx, row):
    caption = f"E2E 许可 {ctx.name}"
    exe, payload = basic_installer(ctx, script=f"License={caption}\n{{\n请阅读并接受许可条款。\n}}\n")
    dest = ctx.work / "dest"
    process = ctx.start(exe, "-s2", dest_switch(dest))
    ctx.drv.wait(caption, timeout=40)
    ctx.drv.click(caption, row["answer"])
    assert ctx.finish(process) == row["code"]
    if row["code"] == 0:
        check_tree(dest, payload)
    else:
        assert not dest.exists()


@case("dialogs.cancel_while_extracting", timeout=150)
def cancel_while_extracting(ctx):
    # A large stored file keeps the extraction busy for a second or so; the
    # click waits for the log to name it. (Cancelled before any file was
    # extracted, the run would end with the warning that nothing was.)
    big = os.urandom(384 << 20)
    payload = Folder({"a-first.txt": File("written before the big one\r\n"), "big.bin": File(big)})
    exe, _ = basic_installer(ctx, payload=payload, options=["-m", "0"])
    del big
    dest = ctx.work / "dest"
    try:
        clicker = ctx.wine.start(ctx.windriver, "--of", ctx.title, "--timeout", "30000",
                                 "--after", str(TEXT_AREA), f"{EXTRACTING} big.bin",
                                 "click", ctx.title, str(IDCANCEL), log_name="clicker")
        time.sleep(0.5)
        process = ctx.start(exe, "-s2", dest_switch(dest))
        assert ctx.wine.finish(clicker) == 0
        code = ctx.finish(process)
        assert code != 0, "the extraction ended before the Cancel click arrived (make big.bin larger)"
        assert code == 255, f"exit code {code}"
        # No half-written file is left; what was complete before stays.
        for name in listing(dest):
            assert name in payload.entries and (dest / name).read_bytes() == payload.entries[name].data, name
        assert not (dest / "big.bin").exists()
    finally:
        exe.unlink(missing_ok=True)
        (ctx.work / "setup-payload" / "big.bin").unlink(missing_ok=True)
        (dest / "big.bin").unlink(missing_ok=True)
