#!/usr/bin/env python3
"""Writes the compressed fixtures of the decoder invariant tests into a folder.

For every fixture NAME it writes NAME (the compressed file), NAME.first (what
the first gzip member or zstd frame holds) and NAME.all (what the whole file
holds). The gzip files come from python's zlib and gzip and from the gzip
program, the zstd files from the zstd program; all are a few KB, so that
every truncation and every bit flip can be tried in seconds.
"""
import os
import random
import struct
import subprocess
import sys
import zlib


def content(seed, size):
    """Text with some structure and some noise, so blocks use every code."""
    rng = random.Random(seed)
    words = [b"stream", b"deflate", b"member", b"header", b"window", b"wendle", b"zstd"]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.1:
            out += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 40)))
        else:
            out += rng.choice(words) + b" "
    return bytes(out[:size])


def program(args, data):
    return subprocess.run(args, input=data, check=True, stdout=subprocess.PIPE).stdout


def gzip_fields(data):
    """A member with FEXTRA, FNAME, FCOMMENT and FHCRC, by hand."""
    header = b"\x1f\x8b\x08\x1e" + struct.pack("<I", 1700000000) + b"\x00\x03"
    extra = b"EK\x04\x00data"
    header += struct.pack("<H", len(extra)) + extra + b"fields.txt\x00a comment\x00"
    header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
    raw = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = raw.compress(data) + raw.flush()
    return header + body + struct.pack("<II", zlib.crc32(data), len(data))


def gzip_blocks(data, level, pieces):
    """zlib's gzip wrapper with full flushes: several blocks, some empty."""
    c = zlib.compressobj(level, zlib.DEFLATED, 31)
    out = b""
    step = max(1, len(data) // pieces)
    for i in range(0, len(data), step):
        out += c.compress(data[i:i + step]) + c.flush(zlib.Z_FULL_FLUSH)
    return out + c.flush()


def main(folder):
    os.makedirs(folder, exist_ok=True)

    def save(name, packed, first, everything=None):
        for suffix, data in (("", packed), (".first", first), (".all", everything or first)):
            with open(os.path.join(folder, name + suffix), "wb") as f:
                f.write(data)

    a = content(1, 6000)
    b = content(2, 900)
    save("multiblock.gz", gzip_blocks(a, 9, 6), a)
    stored = content(3, 1500)
    save("stored.gz", gzip_blocks(stored, 0, 3), stored)
    members = program(["gzip", "-9", "-c", "-n"], a[:2500]) + program(["gzip", "-1", "-c"], b)
    save("members.gz", members, a[:2500], a[:2500] + b)
    fields = content(4, 2000)
    save("fields.gz", gzip_fields(fields), fields)

    # From a file, so that the frame records its content size (one segment);
    # the frames below come from a pipe and do not.
    plain = os.path.join(folder, "check.txt")
    with open(plain, "wb") as f:
        f.write(a[:3000])
    save("check.zst", program(["zstd", "-q", "-19", "--check", "-c", plain], b""), a[:3000])
    os.remove(plain)
    first = program(["zstd", "-q", "-3", "--check", "-c"], b)
    second = program(["zstd", "-q", "-1", "--check", "-c"], stored)
    save("frames.zst", first + second, b, b + stored)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
