"""The author's own picture, icon and version texts (jox sfx --bitmap, --icon,
--version-info): the start dialog shows the picture, photographed and
compared pixel by pixel, and the installer still installs."""
import subprocess

from harness.files import check_tree
from harness.registry import case
from harness.texts import IDOK, PICTURE

from .common import basic_installer, dest_switch, pe_checksums

# The picture: smaller than the module's own (92 x 304), so that the size of
# the picture control shows which one was loaded, in two bands of colour.
WIDTH, HEIGHT = 80, 240
TOP, BOTTOM = (0xC0, 0x20, 0x40), (0x20, 0x60, 0xC0)


def make_picture(path):
    subprocess.run(["convert", "-size", f"{WIDTH}x{HEIGHT}", "xc:#%02x%02x%02x" % BOTTOM,
                    "-fill", "#%02x%02x%02x" % TOP, "-draw", f"rectangle 0,0 {WIDTH - 1},{HEIGHT // 2 - 1}",
                    "-type", "TrueColor", f"BMP3:{path}"], check=True, capture_output=True)


def make_icon(path):
    png = path.with_suffix(".png")
    subprocess.run(["convert", "-size", "32x32", "xc:#20a040", str(png)], check=True, capture_output=True)
    subprocess.run(["convert", str(png), "-define", "icon:auto-resize=32,16", str(path)], check=True,
                   capture_output=True)


def pixel(shot, x, y):
    out = subprocess.run(["convert", str(shot), "-format", f"%[fx:int(255*p{{{x},{y}}}.r)] "
                          f"%[fx:int(255*p{{{x},{y}}}.g)] %[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         check=True, capture_output=True, text=True).stdout
    return tuple(int(v) for v in out.split())


def near(a, b, slack=8):
    return all(abs(p - q) <= slack for p, q in zip(a, b))


@case("branding.picture_in_start_dialog", timeout=150)
def picture_in_start_dialog(ctx):
    picture, icon = ctx.work / "side.bmp", ctx.work / "app.ico"
    make_picture(picture)
    make_icon(icon)
    exe, payload = basic_installer(ctx, options=["--bitmap", str(picture), "--icon", str(icon),
                                                 "--version-info", "ProductName=E2E 品牌",
                                                 "--version-info", "FileVersion=3.2.1.0"])
    # jox rewrote the module: the checksum is that of the whole installer.
    stored, computed = pe_checksums(exe)
    assert stored == computed, (hex(stored), hex(computed))
    dest = ctx.work / "dest"
    process = ctx.start(exe, dest_switch(dest))
    ctx.drv.wait(ctx.title, timeout=40)
    shape = ctx.drv.geometry(ctx.title)
    left, top, right, bottom = shape.screen[PICTURE]
    assert (right - left, bottom - top) == (WIDTH, HEIGHT), shape.screen[PICTURE]
    shot = ctx.shot("branded-start-dialog")
    # Both bands where the control is, a few pixels in from its edges.
    for (x, y), want in (((left + 4, top + 4), TOP), ((right - 5, top + HEIGHT // 2 - 5), TOP),
                         ((left + 4, top + HEIGHT // 2 + 4), BOTTOM), ((right - 5, bottom - 5), BOTTOM)):
        got = pixel(shot, x, y)
        assert near(got, want), f"pixel {x},{y} is {got}, want {want}"
    ctx.drv.click(ctx.title, IDOK)
    assert ctx.finish(process) == 0
    check_tree(dest, payload)
