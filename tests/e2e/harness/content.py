"""Generated file contents that the packer's content detection recognises:
a 24-bit bitmap (colour filter), 16-bit stereo PCM (audio filter), a table
of fixed-size records (delta filter), English-like text (PPMd at levels 4
and 5), and a large file of repeats spread wider than the 4 MiB window.
Everything comes from seeded generators, so a run is repeatable."""
import array
import math
import random
import struct
import sys

WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at which but have an "
         "they you were her she there been one all we their has would when if so no out up into them more some "
         "time could other than then its about over only new these two may first any like now my such make our "
         "installer archive folder window setup program packed volume header record model filter stream engine "
         "quickly slowly carefully always never often again later before after between under across through").split()


def english_text(size: int, seed: int) -> bytes:
    """Sentences of common words with recurring phrases, in paragraphs of
    CR LF lines: text as a manual reads, which PPMd models well."""
    rnd = random.Random(seed)
    phrases = [" ".join(rnd.choice(WORDS) for _ in range(rnd.randint(3, 7))) for _ in range(120)]
    out, line = [], []
    length = 0
    while length < size:
        words, wanted = [], rnd.randint(6, 18)
        while len(words) < wanted:
            words += rnd.choice(phrases).split() if rnd.random() < 0.4 else [rnd.choice(WORDS)]
        sentence = " ".join(words)
        sentence = sentence[0].upper() + sentence[1:] + rnd.choice(".....?!;")
        if rnd.random() < 0.1:
            sentence += f" (see section {rnd.randint(1, 40)}.{rnd.randint(1, 9)})"
        line.append(sentence)
        if sum(len(s) + 1 for s in line) > 72 or rnd.random() < 0.05:
            text = " ".join(line) + ("\r\n\r\n" if rnd.random() < 0.15 else "\r\n")
            out.append(text)
            length += len(text)
            line = []
    return "".join(out).encode("ascii")[:size]


def bitmap24(width: int, height: int, seed: int) -> bytes:
    """A bottom-up 24-bit BMP of smooth gradients with a little noise; rows
    are padded to four bytes when 3 * width is not a multiple of four."""
    rnd = random.Random(seed)
    stride = (3 * width + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            wave = int(40 * math.sin((x + 2 * y) / 23.0))
            noise = rnd.randint(-3, 3)
            row += bytes(((x * 255 // width + noise) & 0xFF, (y * 255 // height + wave) & 0xFF,
                          ((x + y) * 127 // (width + height) + 64 + noise) & 0xFF))
        pixels += row + bytes(stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def wave16_stereo(frames: int, rate: int, seed: int) -> bytes:
    """A RIFF WAVE file of 16-bit stereo PCM: two chords with a little noise,
    the right channel following the left one."""
    rnd = random.Random(seed)
    samples = array.array("h")
    for i in range(frames):
        t = i / rate
        left = 9000 * math.sin(2 * math.pi * 220 * t) + 5000 * math.sin(2 * math.pi * 331 * t)
        right = 0.8 * left + 4000 * math.sin(2 * math.pi * 440 * t)
        samples.append(int(left) + rnd.randint(-40, 40))
        samples.append(int(right) + rnd.randint(-40, 40))
    if sys.byteorder == "big":
        samples.byteswap()
    data = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 4, 4, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def record_table(count: int, seed: int) -> bytes:
    """Fixed 16-byte records: a serial number, a time stamp, a slowly moving
    measurement and a few flag bytes; their byte columns change slowly."""
    rnd = random.Random(seed)
    out = bytearray()
    stamp, level = 1_600_000_000, 20_000
    for serial in range(count):
        stamp += rnd.randint(1, 4)
        level += rnd.randint(-30, 30)
        out += struct.pack("<IIiHBB", 1000 + serial, stamp, level, serial // 64, rnd.choice((0, 0, 0, 1)), 7)
    return bytes(out)


def wide_repeats(size: int, seed: int) -> bytes:
    """Chunks drawn from a pool of about 3 MiB (noise, text, small tables),
    each copy with a few bytes changed: its matches reach back up to the
    window's size and beyond, and the file is several windows long."""
    rnd = random.Random(seed)
    pool = []
    pooled = 0
    while pooled < 3 << 20:
        length = rnd.randint(1024, 8192)
        kind = rnd.random()
        if kind < 0.4:
            chunk = rnd.randbytes(length)
        elif kind < 0.8:
            chunk = english_text(length, rnd.randrange(1 << 30))
        else:
            chunk = record_table(length // 16, rnd.randrange(1 << 30))
        pool.append(chunk)
        pooled += len(chunk)
    out = bytearray()
    while len(out) < size:
        chunk = bytearray(rnd.choice(pool))
        for _ in range(rnd.randint(0, 4)):
            chunk[rnd.randrange(len(chunk))] = rnd.randrange(256)
        out += chunk
    return bytes(out[:size])
