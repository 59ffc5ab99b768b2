#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/.

The seeds follow each target's input layout (see the comment at the top of
each fuzz/*.cpp) and hold well-formed cases from real peers (python's zlib and
gzip, the zstd program) next to the awkward ones. Inputs that fuzzing found
worth keeping are added to the same folders by fuzz/run.sh --merge; this
script only (re)writes the files named seed-*.

Some seeds only the library can make (whole index files of fuzz_gzindex's
fixture): the target's replay driver of the ordinary test build writes them,
taken from EK_REPLAY_BUILD (default build/ci; build its replay_<target>
first). Without it, those seeds are left as they are.
"""
import gzip
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

TEXT = (b"The quick brown fox jumps over the lazy dog. " * 20 +
        bytes(range(256)) + b"\n".join(b"line %d" % i for i in range(200)))


def library_seeds(target):
    """Has the replay driver of target write the seeds that need the library."""
    build = os.environ.get("EK_REPLAY_BUILD", os.path.join(HERE, os.pardir, "build", "ci"))
    driver = os.path.join(build, "tests", "fuzz_replay", "replay_" + target)
    if not os.access(driver, os.X_OK):
        print("make_seeds.py: %s is not built; the seeds of %s that it writes are left as "
              "they are" % (driver, target), file=sys.stderr)
        return
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    subprocess.run([driver, "-write_seeds=" + folder], check=True)


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def seed_bytes(n):
    return struct.pack("<Q", n)


def deflate(data, level=6, wbits=-15, strategy=zlib.Z_DEFAULT_STRATEGY, flushes=0):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
    out = b""
    step = max(1, len(data) // (flushes + 1))
    for i in range(0, len(data), step):
        out += c.compress(data[i:i + step])
        if flushes:
            out += c.flush(zlib.Z_FULL_FLUSH)
    return out + c.flush()


def gzip_with_fields(data, name=b"notes.txt", comment=b"a comment", extra=b"AB\x02\x00hi",
                     hcrc=True):
    flg = 0x08 | 0x10 | 0x04 | (0x02 if hcrc else 0)
    header = b"\x1f\x8b\x08" + bytes([flg]) + le32(1700000000) + b"\x00\x03"
    header += le16(len(extra)) + extra + name + b"\x00" + comment + b"\x00"
    if hcrc:
        header += le16(zlib.crc32(header))
    return header + deflate(data) + le32(zlib.crc32(data)) + le32(len(data))


def zstd_cli(data, *args):
    return subprocess.run(["zstd", "-q", "-c", *args], input=data, check=True,
                          stdout=subprocess.PIPE).stdout


def zlib_seeds(target, wrap):
    """Seeds of fuzz_gzip (wrap=True) and fuzz_deflate_raw (wrap=False)."""
    def read(name, data, flags=0, limit=0):
        write(target, "read-" + name, bytes([flags]) + seed_bytes(7) + le16(limit) + data)

    if wrap:
        one = gzip.compress(TEXT, mtime=0)
        read("plain", one)
        read("fields", gzip_with_fields(TEXT))
        read("fields-nohcrc", gzip_with_fields(b"x" * 300, hcrc=False))
        read("named", gzip.compress(b"hello\n" * 50, compresslevel=9, mtime=1234))
        read("stored", deflate(TEXT, level=0, wbits=31))
        read("blocks", deflate(TEXT * 4, wbits=31, flushes=5))
        read("members", one + gzip.compress(b"second member\n", mtime=0))
        read("empty", gzip.compress(b"", mtime=0))
        read("cut", one[: len(one) // 2])
        read("no-trailer", one[:-8])
        read("garbage-after", one + b"garbage")
        read("short-reads", one, flags=2)
        read("limit", one, flags=4, limit=100)
        read("raw-as-gzip", deflate(TEXT))
    else:
        read("plain", deflate(TEXT))
        read("level1", deflate(TEXT * 3, level=1))
        read("fixed", deflate(b"abcabcabc", strategy=zlib.Z_FIXED))
        read("huffman", deflate(TEXT, strategy=zlib.Z_HUFFMAN_ONLY))
        read("rle", deflate(b"\x00" * 5000 + TEXT, strategy=zlib.Z_RLE))
        read("stored", deflate(TEXT, level=0))
        read("blocks", deflate(TEXT * 4, flushes=7))
        read("empty", deflate(b""))
        read("cut", deflate(TEXT)[:200])
        read("short-reads", deflate(TEXT * 10), flags=2)
        read("limit", deflate(TEXT), flags=4, limit=64)
        read("gzip-as-raw", gzip.compress(TEXT, mtime=0))

    def trip(name, data, level, window, repeat, flags=1):
        write(target, "trip-" + name, bytes([flags]) + seed_bytes(11) +
              bytes([level, window, repeat]) + data)

    trip("default", TEXT, 0, 6, 0)
    trip("store", TEXT, 1, 6, 3)
    trip("best", TEXT, 10, 6, 0)
    trip("small-window", TEXT, 5, 0, 10)
    trip("empty", b"", 3, 6, 0)
    trip("random-ish", bytes((i * 7919 + 13) % 251 for i in range(3000)), 7, 6, 47, flags=3)


def zstd_seeds():
    target = "fuzz_zstd"

    def read(name, data, flags=0, limit=0):
        write(target, "read-" + name, bytes([flags]) + seed_bytes(7) + le16(limit) + data)

    one = zstd_cli(TEXT)
    read("plain", one)
    read("level19", zstd_cli(TEXT * 4, "-19"))
    read("no-check", zstd_cli(TEXT, "--no-check"))
    read("two-frames", one + zstd_cli(b"second frame\n"))
    skippable = le32(0x184D2A50) + le32(5) + b"skip!"
    read("skippable", one + skippable + zstd_cli(b"after the skip\n"))
    read("empty-frame", zstd_cli(b""))
    read("rle", zstd_cli(b"\x00" * 100000))
    read("cut", one[: len(one) // 2])
    read("cut-checksum", one[:-2])
    read("garbage-after", one + b"garbage")
    read("short-reads", zstd_cli(TEXT * 8), flags=2)
    read("limit", one, flags=4, limit=50)
    read("gzip-as-zstd", gzip.compress(TEXT, mtime=0))

    def trip(name, data, level, repeat, flags=1):
        write(target, "trip-" + name, bytes([flags]) + seed_bytes(11) + bytes([level, repeat]) +
              data)

    trip("default", TEXT, 0, 0)
    trip("level3", TEXT, 4, 5)
    trip("level12", TEXT, 13, 0)
    trip("empty", b"", 2, 0)
    trip("big", bytes((i * 7919 + 13) % 251 for i in range(3000)), 2, 47, flags=3)


def path_seeds():
    resolve = [
        "a/b/../c", "a/../b", "a/..", "a/b/..", "a/b/c/../..", "a/b/../../c", "./a", "../a",
        "..", "./", ".", "a//b", "a///b", "//a", "/", "/..", "/./a", "/.", "a/.", "a/./b",
        "a/b/", "/a/../b", "/a/..", "a/.x", "a/..x", "...", "a\\b\\..\\c", "abcdef",
        "a/b/c/d", "a/b/../cdef", "", "x/../../../y/./z//..", "\\\\server\\share\\..\\x",
    ]
    for i, path in enumerate(resolve):
        for cap in (1024, 4, 7):
            write("fuzz_path_resolve", "%02d-%d" % (i, cap), le16(cap) + path.encode())
    write("fuzz_path_resolve", "cap0", le16(0) + b"abc")
    write("fuzz_path_resolve", "cap-negative", le16(0x8005) + b"abc")

    wildcard = [
        ("abc", "a*c", 0), ("abc", "a*b", 0), ("abc", "*", 0), ("abc", "abc*x", 0),
        ("a", "**x", 0), ("", "", 0), ("", "*", 0), ("", "a", 0), ("A/B", "a\\b", 1),
        ("A/B", "a\\b", 0), ("abc", "a?c", 0), ("dir/file.TXT", "*.txt", 1),
        ("dir/file.txt", "*/*.t*t", 0),
        # Hostile: backtracking without memory would take exponential time.
        ("a" * 120, "*a" * 30 + "b", 0),
        ("a" * 200, "*" * 1000 + "b", 0),
        ("ab" * 100, "*a*b" * 40 + "c", 1),
    ]
    for i, (path, wc, flag) in enumerate(wildcard):
        write("fuzz_path_compare_wc", "%02d" % i,
              bytes([flag]) + path.encode() + b"\x00" + wc.encode())

    edit = [
        ("", "dir", 1024, "/"), ("dir", "file", 1024, "/"), ("dir/", "file", 1024, "/"),
        ("dir\\", "file", 1024, "\\"), ("abc", "XY", 5, "/"), ("abc", "", 6, "/"),
        ("abc", "x", 4, "\x00"), ("a/b/", "c", 3, "/"), ("a.tar.gz", "x", 20, "/"),
        ("dir/.hidden", "", 64, "/"), ("///", "", 8, "\\"), ("..", "", 8, "/"),
        ("a\\b/c", "", 8, "/"), ("/abc", "", 8, "/"), ("", "", 1, "/"),
        ("x" * 300, "y" * 300, 399, "/"),
    ]
    for i, (path, join, cap, slash) in enumerate(edit):
        write("fuzz_path_edit", "%02d" % i,
              le16(cap - 1) + slash.encode() + path.encode() + b"\x00" + join.encode())


def find_seeds():
    def find(name, flags, psize, length, start, distance, plants, places, pattern, fill):
        body = bytes([flags]) + le16(psize) + le16(length) + le16(start) + le32(distance + 16)
        body += bytes([plants]) + b"".join(le16(p) for p in places) + pattern + fill
        write("fuzz_stream_find", name, body)

    pat = b"needle"
    fill = b"hay-hay-"
    find("forward", 0, 6, 5000, 0, 5000, 1, (3000, 0, 0), pat, fill)
    find("straddle", 0, 6, 3000, 0, 3000, 1, (1021, 0, 0), pat, fill)
    find("exact-distance", 0, 6, 100, 10, 6, 1, (10, 0, 0), pat, fill)
    find("beyond", 0, 6, 500, 0, 100, 1, (97, 0, 0), pat, fill)
    find("backward", 1, 6, 5000, 5000, 5000, 2, (100, 4000, 0), pat, fill)
    find("backward-too-far", 1, 6, 3000, 1500, 2500, 1, (1200, 0, 0), pat, fill)
    find("size1023", 0, 1023, 4000, 0, 4000, 1, (2000, 0, 0), b"q" * 1023, fill)
    find("size1024", 4, 1024, 100, 0, 100, 0, (0, 0, 0), b"", fill)
    find("negative-size", 4, 0xFFFF, 100, 0, 100, 0, (0, 0, 0), b"", fill)
    find("empty-pattern", 0, 0, 100, 50, 10, 0, (0, 0, 0), b"", fill)
    find("empty-pattern-back", 1, 0, 100, 50, 10, 0, (0, 0, 0), b"", fill)
    find("short-reads", 2, 6, 5000, 0, 5000, 3, (700, 1400, 4000), pat, fill)
    find("short-reads-back", 3, 6, 5000, 5000, 5000, 3, (700, 1400, 4000), pat, fill)
    find("zero-distance", 0, 6, 100, 0, 0, 1, (0, 0, 0), pat, fill)


def pgz_seeds():
    target = "fuzz_pgz"

    def trip(name, data, threads, block, level, repeat, seed=5):
        write(target, name, bytes([threads, block, level]) + le16(repeat) + seed_bytes(seed) +
              data)

    trip("empty", b"", 2, 0, 7, 0)
    trip("one-byte", b"x", 3, 0, 1, 0)
    trip("one-block", TEXT, 1, 0, 7, 8)
    trip("blocks-exact", bytes(range(256)), 2, 0, 0, 255)  # 64 KiB: two whole blocks
    trip("many-blocks", TEXT, 7, 1, 10, 120)
    trip("random-ish", bytes((i * 7919 + 13) % 251 for i in range(4000)), 3, 3, 4, 40, seed=9)
    trip("level-default", TEXT, 5, 2, 0, 60)


def isal_seeds():
    """Seeds of fuzz_isal: window 0 gzip, 1 zlib, 2 raw deflate."""
    target = "fuzz_isal"

    def read(name, window, data, flags=0, limit=0):
        write(target, "read-" + name, bytes([flags]) + seed_bytes(7) + bytes([window]) +
              le16(limit) + data)

    one = gzip.compress(TEXT, mtime=0)
    second = gzip.compress(b"second member\n", mtime=0)
    empty = gzip.compress(b"", mtime=0)
    read("plain", 0, one)
    read("fields", 0, gzip_with_fields(TEXT))
    read("fields-split", 0, gzip_with_fields(b"x" * 300), flags=2)
    read("stored", 0, deflate(TEXT, level=0, wbits=31))
    read("blocks", 0, deflate(TEXT * 4, wbits=31, flushes=5))
    read("members", 0, empty + one + empty + second, flags=2)
    read("trailing", 0, one + b"garbage")
    read("trailing-magic-half", 0, second + b"\x1f")
    read("next-member-cut", 0, one + second[:5])
    read("cut", 0, one[: len(one) // 2])
    read("limit-between", 0, second + one, limit=len(second), flags=4)
    read("zlib", 1, zlib.compress(TEXT * 3, 9))
    read("zlib-dict", 1, b"\x78\xbb" + le32(1) + deflate(TEXT))
    read("zlib-cut", 1, zlib.compress(TEXT)[:-1], flags=2)
    read("raw", 2, deflate(TEXT))
    read("raw-huffman", 2, deflate(TEXT, strategy=zlib.Z_HUFFMAN_ONLY), flags=2)
    read("raw-tail", 2, deflate(TEXT) + b"after")


def gzindex_seeds():
    """Seeds of fuzz_gzindex: the real index changed, or index bytes of the
    input's own (the file is fixed inside the target)."""
    target = "fuzz_gzindex"

    def index(name, mode, data=b"", cut=0, seed=3):
        write(target, name, bytes([mode]) + seed_bytes(seed) + le32(cut) + data)

    def change(at, xor):
        return le32(at) + bytes([xor])

    index("real", 0x80)
    index("real-peer", 0x81, seed=4)
    index("real-cut", 0x80, cut=100)
    index("real-peer-cut", 0x81, cut=40)
    index("real-flip-header", 0x80, change(20, 0xFF))
    index("real-flip-point", 0x80, change(64 + 8, 0x01))
    index("real-peer-flip-point", 0x81, change(35 + 18 + 8, 0x40))
    index("real-peer-flip-bits", 0x81, change(35 + 18 + 16, 0x07) + change(35 + 18, 0x01))
    index("real-peer-flip-window", 0x81, change(35 + 18 * 5 + 100, 0x55))
    # Bit 1: the CRC-32 is made anew after the change, which then meets the
    # checks behind it (header 64 bytes, points 32, five of them).
    index("real-resealed-count", 0x82, change(48, 0x01))
    index("real-resealed-point-out", 0x82, change(64 + 32 + 8, 0x01))
    index("real-resealed-point-flags", 0x82, change(64 + 32 * 2 + 29, 0x01))
    index("real-resealed-window", 0x82, change(64 + 32 * 5 + 100, 0x55))
    index("raw-empty", 0)
    index("raw-magic", 0, b"EKGZINDX" + bytes(60))
    index("raw-peer-header", 0, b"GZIDX\x01\x00" + bytes(8) + bytes(8) + le32(65536) +
          le32(32768) + le32(0))
    library_seeds(target)


def chunk_seeds():
    """Seeds of fuzz_chunk_inflate: a chunk-size byte, then raw deflate data."""
    big = TEXT * 2 + bytes(2000) + TEXT[::-1]
    cases = {
        "default": deflate(big),
        "fast": deflate(big, 1),
        "best": deflate(big, 9),
        "fixed": deflate(big, 6, strategy=zlib.Z_FIXED),
        "huffman": deflate(big, 6, strategy=zlib.Z_HUFFMAN_ONLY),
        "rle": deflate(big, 6, strategy=zlib.Z_RLE),
        "stored": deflate(big, 0),
        "flushes": deflate(big, 6, flushes=5),
        "empty": deflate(b""),
        "deflate-in-stored": deflate(deflate(big), 0),
    }
    for name, data in cases.items():
        for size in (0, 4):
            write("fuzz_chunk_inflate", "%s-%d" % (name, size), bytes([size]) + data)
        # The run decoders take the deflate data alone.
        write("fuzz_run_decoder", name, data)


def main():
    zlib_seeds("fuzz_gzip", True)
    zlib_seeds("fuzz_deflate_raw", False)
    zstd_seeds()
    isal_seeds()
    path_seeds()
    find_seeds()
    pgz_seeds()
    gzindex_seeds()
    chunk_seeds()
    return 0


if __name__ == "__main__":
    sys.exit(main())
