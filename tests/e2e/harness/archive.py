"""What an installer's archive holds, as the host jox lists it, and how the
packed data of its entries begins."""
import json
import struct
import subprocess
from pathlib import Path

FILE_HEADER = 0x74


def archive_listing(jox: Path, archive: Path, password=None) -> dict:
    """`jox list --json` of an archive or installer, parsed."""
    command = [str(jox), "list", str(archive), "--json"] + (["-p", password] if password else [])
    result = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
    assert result.returncode == 0, f"jox list failed ({result.returncode}): {result.stderr.decode(errors='replace')}"
    return json.loads(result.stdout)


def first_packed_byte(archive: Path, entry: dict) -> int:
    """The first byte of an entry's packed data (headers not encrypted).
    The entry header is found by its sizes, host and CRC as listed, which
    follow its CRC, type, flags and size fields."""
    data = archive.read_bytes()
    fields = struct.pack("<IIBI", entry["packedSize"] & 0xFFFFFFFF, entry["size"] & 0xFFFFFFFF, entry["hostOs"],
                         entry["crc"])
    at = data.find(fields)
    assert at >= 7 and data.find(fields, at + 1) < 0, f"no single header of {entry['name']} in {archive}"
    start = at - 7
    assert data[start + 2] == FILE_HEADER, f"{entry['name']}: no file header before its sizes"
    (header_size,) = struct.unpack_from("<H", data, start + 5)
    return data[start + header_size]


def starts_ppm_block(archive: Path, entry: dict) -> bool:
    """Whether the entry's data opens with a PPM block header (the top bit
    of its first byte; an LZ table header has it clear). Meaningful for
    entries that start a block: a non-solid one, or one that leaves a PPM
    stream for LZ or continues it with a block of its own."""
    return bool(first_packed_byte(archive, entry) & 0x80)
