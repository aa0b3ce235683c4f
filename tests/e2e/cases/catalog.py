"""The message block (jox sfx --messages): translations, dialog scaling and
right-to-left layout, each read back from the window and photographed."""
import zlib

from harness.files import make_installer, standard_payload
from harness.registry import case
from harness.texts import DEST_BOX, ERROR, IDCANCEL, IDOK, PICTURE, PROGRESS, START_CAPTION, TEXT_AREA
from harness.wine import Driver, winpath

from .common import dest_switch, message_text

WS_EX_LAYOUTRTL = 0x00400000


def key(kind, context, text) -> str:
    """The key of a text: the CRC-32 of kind, context and text in code page 936."""
    return f"{zlib.crc32((kind + context + text).encode('gbk')):08x}"


def messages(entries) -> bytes:
    lines = ["***messages** written by the e2e tests", "; comment lines and blank lines are ignored", ""]
    lines += [f'{key(*k)}="{v}"' for k, v in entries.items()]
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


def test_keys_match_the_documented_examples():
    assert key("$", "LTR", "LTR") == "50a17ae8"
    assert key("$", "STARTDLG", "") == "3478d231"


@case("catalog.translates_strings_and_captions", timeout=150)
def translations(ctx):
    test_keys_match_the_documented_examples()
    caption = f"E2E 译文 {ctx.name}"
    block = messages({
        ("$", "STARTDLG", START_CAPTION): caption,       # the dialog caption
        ("$", "STARTDLG", "安装"): "现在安装!",           # a control text
        ("s", "", "文件夹无法访问"): "E2E: 目标不可用",       # kMsgFolderInaccessible
    })
    # No Title command: the caption is the template's, translated.
    exe = make_installer(ctx, "setup", standard_payload(), script="", messages=block)
    drv = Driver(ctx.wine, ctx.windriver, of=caption)
    not_a_folder = ctx.work / "a file"
    not_a_folder.write_text("x")
    process = ctx.start(exe, dest_switch(not_a_folder))
    drv.wait(caption, timeout=40)
    assert drv.get(caption, IDOK) == "现在安装!"
    ctx.shot("translated-start-dialog")
    drv.click(caption, IDOK)
    ctx.drv.of = caption
    text = message_text(ctx, ERROR)
    assert "E2E: 目标不可用" in text and winpath(not_a_folder) in text, text
    drv.click(ERROR, IDOK)
    assert ctx.finish(process) == 1


@case("catalog.scales_the_start_dialog", timeout=150)
def scaling(ctx):
    block = messages({("$", "STARTDLG", ""): "150*100"})
    payload = standard_payload()
    plain = make_installer(ctx, "plain", payload, script="Title=E2E plain scale\n")
    scaled = make_installer(ctx, "scaled", payload, script="Title=E2E scaled 150*100\n", messages=block)
    runs = {}
    for exe, title in ((plain, "E2E plain scale"), (scaled, "E2E scaled 150*100")):
        runs[title] = (ctx.start(exe, dest_switch(ctx.work / exe.stem)), Driver(ctx.wine, ctx.windriver, of=title))
    shapes = {}
    for title, (process, drv) in runs.items():
        drv.wait(title, timeout=40)
        shapes[title] = drv.geometry(title)
    before, after = shapes["E2E plain scale"], shapes["E2E scaled 150*100"]
    # The client area is half as wide again, as high as before; so are the
    # controls' positions and widths (a pixel of rounding allowed).
    assert abs(after.client[0] - before.client[0] * 3 // 2) <= 2, (before.client, after.client)
    assert abs(after.client[1] - before.client[1]) <= 1, (before.client, after.client)
    for ident in (IDOK, IDCANCEL, DEST_BOX, PROGRESS):
        bx, by, bw, bh = before.controls[ident]
        ax, ay, aw, ah = after.controls[ident]
        assert abs(ax - bx * 3 // 2) <= 2 and abs(aw - bw * 3 // 2) <= 2, (ident, before.controls[ident], after.controls[ident])
        assert abs(ay - by) <= 1, (ident, before.controls[ident], after.controls[ident])
    for title, (process, drv) in runs.items():
        if title == "E2E scaled 150*100":
            ctx.shot("scaled-start-dialog")
        drv.click(title, IDCANCEL)
        assert ctx.finish(process) == 255


@case("catalog.switches_to_right_to_left", timeout=150)
def right_to_left(ctx):
    block = messages({("$", "LTR", "LTR"): "RTL"})
    exe = make_installer(ctx, "setup", standard_payload(), script=f"Title={ctx.title}\n", messages=block)
    process = ctx.start(exe, dest_switch(ctx.work / "dest"))
    ctx.drv.wait(ctx.title, timeout=40)
    shape = ctx.drv.geometry(ctx.title)
    ctx.shot("right-to-left-start-dialog")
    assert shape.exstyle & WS_EX_LAYOUTRTL, hex(shape.exstyle)
    # Mirrored: on the screen Cancel, right of Install in the template, is
    # now left of it, and the picture is at the right edge.
    assert shape.screen[IDCANCEL][0] < shape.screen[IDOK][0], shape.screen
    assert shape.screen[PICTURE][0] > shape.screen[TEXT_AREA][0], shape.screen
    ctx.drv.click(ctx.title, IDCANCEL)
    assert ctx.finish(process) == 255
