"""Damaged and truncated files raise at the read that meets the damage,
with the library's sentence; a file object's own exception comes through."""

import gzip
import io
import struct

import pytest

import ek


def damaged(kind, good):
    """good (one gzip member of data) spoiled as kind says."""
    data = bytearray(good)
    if kind == "deflate":
        data[len(data) // 2] ^= 0x55
    elif kind == "crc":
        data[-8] ^= 0x01
    elif kind == "isize":
        data[-4:] = struct.pack("<I", (struct.unpack("<I", data[-4:])[0] + 1) & 0xFFFFFFFF)
    elif kind == "header":
        data[2] = 9  # no such method
    elif kind == "truncated":
        del data[len(data) * 2 // 3 :]
    elif kind == "truncated-trailer":
        del data[-3:]
    return bytes(data)


CASES = [
    ("deflate", ek.BadGzipFile),
    ("crc", ek.BadGzipFile),
    ("isize", ek.BadGzipFile),
    ("header", ek.BadGzipFile),
    ("truncated", EOFError),
    ("truncated-trailer", EOFError),
]


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("kind, error", CASES)
def test_damage_raises_and_no_wrong_bytes_pass(tmp_path, data, kind, error, threads):
    bad = damaged(kind, gzip.compress(data))
    path = tmp_path / "bad.gz"
    path.write_bytes(bad)
    got = bytearray()
    with ek.open(path, threads=threads) as f:
        with pytest.raises(error) as caught:
            while piece := f.read(65536):
                got += piece
    assert data.startswith(bytes(got)) or kind == "deflate"
    message = str(caught.value)
    assert "bad.gz" in message and "offset" in message
    with pytest.raises(error):
        ek.decompress(bad, threads=threads)


def test_bad_gzip_file_is_the_gzip_modules_error():
    assert issubclass(ek.BadGzipFile, OSError)
    with pytest.raises(gzip.BadGzipFile):
        ek.decompress(b"not gzip data at all")


def test_damage_in_a_later_bgzf_member_on_threads(tmp_path, data):
    good = ek.compress(data, framing="bgzf")
    bad = bytearray(good)
    bad[len(bad) * 3 // 4] ^= 0xFF
    path = tmp_path / "bgzf.gz"
    path.write_bytes(bad)
    with ek.open(path, threads=2) as f, pytest.raises(ek.BadGzipFile):
        f.read()


def test_a_file_objects_exception_comes_through(sample):
    class Failing(io.BytesIO):
        def readinto(self, b):
            if self.tell() > 1000:
                raise RuntimeError("the disk is gone")
            return super().readinto(memoryview(b)[:500])

    with ek.open(Failing(sample[0].read_bytes())) as f, pytest.raises(RuntimeError, match="disk is gone"):
        f.read()
