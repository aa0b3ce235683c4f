"""Silent installs of compressed payloads: the module's own decoder meets
filtered data (x86 code, 24-bit pixels, 16-bit stereo samples, record
tables), PPMd text, solid streams that switch from PPMd to LZ, a PPMd model
that outgrows its memory, and a file several times the 4 MiB window."""
import calendar
import subprocess
import time

from harness.archive import archive_listing, starts_ppm_block
from harness.content import bitmap24, english_text, record_table, wave16_stereo, wide_repeats
from harness.files import File, Folder, check_tree
from harness.registry import table

from .common import basic_installer, dest_switch

PASSWORD = "e2e 压缩 secret"

# Entries as jox lists them. The text sorts first, so that a solid stream
# at level 4 or 5 opens with PPMd and has to change to LZ at the program.
TEXT = "00 manual.txt"
PROGRAM = "bin\\tool.exe"
FILTERED = (PROGRAM, "data\\table.bin", "media\\picture.bmp", "media\\tone.wav")
FILES = (TEXT, PROGRAM, "data\\stream.dat", "data\\table.bin", "media\\picture.bmp", "media\\tone.wav", "notes.txt")
BIG = 9 * 2**20 + 300_001


def t(*when):
    return calendar.timegm(when + (0,) * (6 - len(when)))


def compressible_payload(program: bytes) -> Folder:
    return Folder({
        "00 manual.txt": File(english_text(600_000, seed=1), t(2023, 5, 6, 7, 8, 10)),
        "bin": Folder({"tool.exe": File(program, t(2024, 1, 2, 3, 4, 6))}, mtime=t(2024, 1, 2, 3, 5)),
        "data": Folder({
            "stream.dat": File(wide_repeats(BIG, seed=5), t(2022, 12, 31, 23, 59, 58)),
            "table.bin": File(record_table(8192, seed=4), t(2021, 6, 15, 12), readonly=True),
        }, mtime=t(2022, 1, 1)),
        "media": Folder({
            # 301 pixels: rows of 903 bytes padded to 904.
            "picture.bmp": File(bitmap24(301, 240, seed=2), t(2020, 2, 29, 10, 20, 30)),
            "tone.wav": File(wave16_stereo(66_150, 22_050, seed=3), t(2019, 9, 9, 9, 9, 8)),
        }, mtime=t(2020, 3, 1)),
        "notes.txt": File(english_text(40_000, seed=6), t(2023, 5, 6, 7, 8, 12)),
    })


# Each row: the options of jox sfx, the method and solid flag every file
# must be listed with, and which files' data opens with a PPM or an LZ
# block (headers in the clear only: the bytes of encrypted ones are not
# readable). Every row also checks that the filterable files packed smaller
# than they do with --filters none and the same options.
RUNS = {
    # PPMd for the text, then LZ afresh with filters for the rest.
    "m5_solid": dict(options=["-m", "5", "--solid"], method=5, solid=True, blocks={TEXT: "ppm", PROGRAM: "lz"}),
    "m3": dict(options=["-m", "3"], method=3, solid=False, blocks=dict.fromkeys(FILES, "lz")),
    # Everything through one PPMd model of 1 MiB, which restarts when it is
    # full; the filters' records travel inside the PPM blocks.
    "ppmd_8_1_solid": dict(options=["--ppmd=8:1", "--solid"], method=3, solid=True,
                           blocks=dict.fromkeys(FILES, "ppm")),
    "m4_password_encrypted_headers": dict(options=["-m", "4", "-p", PASSWORD, "--encrypt-headers"], method=4,
                                          solid=False, password=PASSWORD, blocks={}),
}


@table("silent.compressed", RUNS, timeout=240)
def compressed_run(ctx, row):
    clock = time.monotonic()
    payload = compressible_payload(ctx.windriver.read_bytes())
    exe, _ = basic_installer(ctx, payload=payload, options=row["options"])
    packed = time.monotonic()
    source = ctx.work / "setup-payload"
    reference = ctx.work / "unfiltered.jox"
    unfiltered = subprocess.Popen([str(ctx.jox), "pack", str(reference), str(source) + "/", *row["options"],
                                   "--filters", "none"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)

    dest = ctx.work / "dest"
    password = row.get("password")
    code = ctx.run(exe, "-s", dest_switch(dest), *(["-p" + password] if password else []), timeout=150)
    installed = time.monotonic()
    assert code == 0, f"exit code {code}"
    check_tree(dest, payload)

    listing = archive_listing(ctx.jox, exe, password)
    assert listing["solid"] == row["solid"] and listing["encryptedHeaders"] == bool(password), listing
    entries = {e["name"]: e for e in listing["entries"] if not e["directory"]}
    assert sorted(entries) == sorted(FILES), sorted(entries)
    for name in FILES:
        e = entries[name]
        assert e["method"] == row["method"], f"{name}: method {e['method']}, want {row['method']}"
        assert e["solid"] == (row["solid"] and name != TEXT), f"{name}: solid flag {e['solid']}"
        assert e["encrypted"] == bool(password), f"{name}: encrypted flag {e['encrypted']}"
    for name, kind in row["blocks"].items():
        assert starts_ppm_block(exe, entries[name]) == (kind == "ppm"), f"{name}: does not open with {kind}"

    _, error = unfiltered.communicate(timeout=120)
    assert unfiltered.returncode == 0, f"jox pack --filters none failed: {error.decode(errors='replace')}"
    plain = {e["name"]: e for e in archive_listing(ctx.jox, reference, password)["entries"]}
    for name in FILTERED:
        assert entries[name]["packedSize"] < plain[name]["packedSize"], \
            f"{name}: {entries[name]['packedSize']} bytes packed, {plain[name]['packedSize']} without filters"
    print(f"{ctx.name}: payload and jox sfx {packed - clock:.1f} s, install under Wine {installed - packed:.1f} s, "
          f"{exe.stat().st_size} bytes")
