"""Steps that many cases share."""
import struct

from harness.files import make_installer, standard_payload
from harness.texts import CLOSE, ERROR, IDOK, TEXT_AREA
from harness.wine import winpath


def basic_installer(ctx, name="setup", script="", payload=None, **kwargs):
    """An installer of the standard payload whose start dialog carries the
    case's unique title (the driver finds the case's windows through it)."""
    payload = payload or standard_payload()
    text = f"Title={ctx.title}\n" + script
    return make_installer(ctx, name, payload, text, **kwargs), payload


def dest_switch(path) -> str:
    return "-d" + winpath(path)


def message_text(ctx, caption, timeout=30.0) -> str:
    """The texts of the case's message box with that caption, joined."""
    ctx.drv.wait(caption, timeout)
    return "\n".join(ctx.drv.texts(caption))


def close_after_errors(ctx, summary, timeout=60.0) -> str:
    """An installation that logged errors ends with a summary box over the
    start dialog, whose Install button has become Close: checks both, closes
    them, and returns the log."""
    text = message_text(ctx, ERROR, timeout)
    assert summary in text, f"summary box says {text!r}, want {summary!r}"
    ctx.drv.click(ERROR, IDOK)
    ctx.drv.gone(ERROR)
    assert ctx.drv.get(ctx.title, IDOK) == CLOSE
    log = ctx.drv.get(ctx.title, TEXT_AREA)
    ctx.drv.click(ctx.title, IDOK)
    return log


def pe_checksums(path):
    """The image checksum a file's header holds and the one its bytes give
    (16-bit words summed with end-around carry, the field itself left out,
    plus the file's length)."""
    data = path.read_bytes()
    field = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    for (word,) in struct.iter_unpack("<H", data[field:field + 4]):
        total -= word
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return struct.unpack_from("<I", data, field)[0], (total + len(data)) & 0xFFFFFFFF
