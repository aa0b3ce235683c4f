"""An installer with the shipped English translation (jox sfx --messages en):
every dialog the installation can reach, each read back in English, every
text measured against its control (nothing clipped), and photographed."""
import random
import re

from harness.files import File, Folder, check_tree, damage_stored, make_installer, write_tree
from harness.registry import case
from harness.texts import (BROWSE, EN_CHOOSE_DESTINATION, EN_CLOSE, EN_ERROR, EN_EXTRACTING, EN_INTRO,
                           EN_NEXT_VOLUME, EN_PASSWORD, EN_RENAME, EN_REPLACE, EN_SOME_DAMAGED, EN_START_CAPTION,
                           FOLDER_PICKER, FOLDER_PICKER_TITLE, IDCANCEL, IDOK, PASSWORD_EDIT, RENAME_NEW, REPLACE_NAME,
                           REPLACE_RENAME, REPLACE_TIMES, TEXT_AREA, VOLUME_NAME)
from harness.wine import Driver, winpath

from .common import dest_switch

ENGLISH = ["--messages", "en"]
# Any character of the CJK blocks or of the full-width forms.
CJK = re.compile(r"[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef]")


def payload(extra=None) -> Folder:
    """Names in ASCII: the log lines that name them stay English too."""
    entries = {"readme.txt": File("English e2e payload\r\n"),
               "docs": Folder({"guide.txt": File("Line of the guide.\r\n" * 200)})}
    entries.update(extra or {})
    return Folder(entries)


def installer(ctx, script=None, options=(), tree=None, name="setup"):
    tree = tree or payload()
    text = f"Title={ctx.title}\n" + (script or "") if script is not None else None
    return make_installer(ctx, name, tree, text, options=ENGLISH + list(options)), tree


def check_english(ctx, title, drv=None, system=()):
    """Every text of the window is English (system: controls whose text the
    system formats, such as dates) and fits its control."""
    drv = drv or ctx.drv
    texts = {c.id: c.text for c in drv.controls(title).values() if c.id not in system}
    chinese = [t for t in [title, *texts.values()] if CJK.search(t)]
    assert not chinese, f"{title!r} still shows Chinese: {chinese}"
    fits = drv.fits(title)
    assert any(f.what != "caption" for f in fits), f"nothing measured in {title!r}"
    clipped = [f for f in fits if not f.fits]
    assert not clipped, f"clipped in {title!r}: {clipped}"


@case("english.start_dialog", timeout=180)
def start_dialog(ctx):
    # No Title: the module's own caption, translated; no Text: the intro
    # text of the string table.
    exe, _ = installer(ctx, script=None)
    drv = Driver(ctx.wine, ctx.windriver, of=EN_START_CAPTION)
    process = ctx.start(exe, dest_switch(ctx.work / "dest"))
    drv.wait(EN_START_CAPTION, timeout=40)
    # The HTML viewer's plain-text fallback comes after its wait.
    drv.wait_text(EN_START_CAPTION, TEXT_AREA, lambda t: EN_INTRO in t, timeout=60, what="intro text")
    check_english(ctx, EN_START_CAPTION, drv)
    ctx.shot("start-dialog")
    drv.click(EN_START_CAPTION, BROWSE)
    drv.wait(FOLDER_PICKER, timeout=20)
    assert drv.get(FOLDER_PICKER, FOLDER_PICKER_TITLE) == EN_CHOOSE_DESTINATION
    ctx.shot("folder-browser")
    drv.click(FOLDER_PICKER, IDCANCEL)
    drv.gone(FOLDER_PICKER, timeout=20)
    drv.click(EN_START_CAPTION, IDCANCEL)
    assert ctx.finish(process) == 255


@case("english.license", timeout=180)
def license_dialog(ctx):
    caption = f"Licence of {ctx.name}"
    exe, _ = installer(ctx, script=f"License={caption}\n{{\nPlease read and accept the terms.\n}}\n")
    process = ctx.start(exe, "-s2", dest_switch(ctx.work / "dest"))
    ctx.drv.wait(caption, timeout=40)
    ctx.drv.wait_text(caption, IDOK, lambda t: t == "&Accept", what="Accept button")
    check_english(ctx, caption)
    ctx.shot("license-dialog")
    ctx.drv.click(caption, IDCANCEL)
    assert ctx.finish(process) == 255


@case("english.password", timeout=150)
def password_dialog(ctx):
    exe, tree = installer(ctx, script="", options=["-p", "english secret"])
    dest = ctx.work / "dest"
    process = ctx.start(exe, "-s2", dest_switch(dest))
    ctx.drv.wait(EN_PASSWORD, timeout=30)
    check_english(ctx, EN_PASSWORD)
    ctx.shot("password-dialog")
    ctx.drv.set(EN_PASSWORD, PASSWORD_EDIT, "english secret")
    ctx.drv.click(EN_PASSWORD, IDOK)
    assert ctx.finish(process, timeout=60) == 0
    check_tree(dest, tree, times=False)


# The replace question stops the extraction half-way: the start dialog
# behind it shows the progress and the log of what was extracted so far.
@case("english.replace_rename_and_progress", timeout=180)
def replace_and_progress(ctx):
    tree = payload({"a-large.bin": File(random.Random(3).randbytes(3 << 20)), "z-last.txt": File("new\r\n")})
    exe, _ = installer(ctx, script="", tree=tree, options=["-m", "0"])
    dest = ctx.work / "dest"
    write_tree(dest, Folder({"z-last.txt": File("old\r\n")}))
    process = ctx.start(exe, "-s2", dest_switch(dest))
    ctx.drv.wait(EN_REPLACE, timeout=40)
    assert ctx.drv.get(EN_REPLACE, REPLACE_NAME).endswith("z-last.txt")
    log = ctx.drv.get(ctx.title, TEXT_AREA)
    assert f"{EN_EXTRACTING} a-large.bin" in log, log
    check_english(ctx, ctx.title)
    check_english(ctx, EN_REPLACE, system=REPLACE_TIMES)
    ctx.shot("replace-dialog-over-progress")
    ctx.drv.click(EN_REPLACE, REPLACE_RENAME)
    ctx.drv.wait(EN_RENAME, timeout=20)
    check_english(ctx, EN_RENAME)
    ctx.shot("rename-dialog")
    ctx.drv.set(EN_RENAME, RENAME_NEW, "z-renamed.txt")
    ctx.drv.click(EN_RENAME, IDOK)
    assert ctx.finish(process) == 0
    assert (dest / "z-renamed.txt").read_bytes() == b"new\r\n"
    assert (dest / "z-last.txt").read_bytes() == b"old\r\n"


@case("english.next_volume", timeout=150)
def next_volume(ctx):
    tree = payload({"noise.bin": File(random.Random(9).randbytes(300_000))})
    volume = ctx.module.stat().st_size // 1024 + 200
    installer(ctx, script="", tree=tree, options=["-m", "0", "-v", f"{volume}k"])
    first, second = ctx.work / "setup.part1.exe", ctx.work / "setup.part2.jox"
    moved = ctx.work / "elsewhere" / "second.jox"
    moved.parent.mkdir()
    second.rename(moved)
    dest = ctx.work / "dest"
    process = ctx.start(first, "-s2", dest_switch(dest))
    ctx.drv.wait(EN_NEXT_VOLUME, timeout=30)
    check_english(ctx, EN_NEXT_VOLUME)
    ctx.shot("next-volume-dialog")
    ctx.drv.set(EN_NEXT_VOLUME, VOLUME_NAME, winpath(moved))
    ctx.drv.click(EN_NEXT_VOLUME, IDOK)
    assert ctx.finish(process) == 0
    check_tree(dest, tree, times=False)


# Damaged data: the summary box at the end, and the start dialog with its
# log and the Install button turned into Close.
@case("english.summary_after_errors", timeout=150)
def summary(ctx):
    tree = payload({"damaged.txt": File("this stored text is damaged in the installer\r\n" * 4)})
    exe, _ = installer(ctx, script="", tree=tree, options=["-m", "0"])
    damage_stored(exe, b"this stored text is damaged in the installer")
    process = ctx.start(exe, "-s2", dest_switch(ctx.work / "dest"))
    ctx.drv.wait(EN_ERROR, timeout=60)
    text = "\n".join(ctx.drv.texts(EN_ERROR))
    assert EN_SOME_DAMAGED in text, text
    # Its OK button is the system's own, in the system's language.
    check_english(ctx, EN_ERROR, system=(IDOK,))
    ctx.shot("summary-box")
    ctx.drv.click(EN_ERROR, IDOK)
    ctx.drv.gone(EN_ERROR)
    ctx.drv.wait_text(ctx.title, IDOK, lambda t: t == EN_CLOSE, what="Close button")
    log = ctx.drv.get(ctx.title, TEXT_AREA)
    assert "CRC failed in" in log and "damaged.txt" in log, log
    check_english(ctx, ctx.title)
    ctx.shot("start-dialog-after-errors")
    ctx.drv.click(ctx.title, IDOK)
    assert ctx.finish(process) == 3
