"""Reading: every kind of file against the gzip module's bytes, whole and by
pieces, through paths and file objects, on one thread and several."""

import io
import os
import random
import threading

import pytest

import ek
from conftest import MAKERS


def lines(data):
    """data cut after every b"\n", as readline cuts it."""
    parts = data.split(b"\n")
    return [p + b"\n" for p in parts[:-1]] + ([parts[-1]] if parts[-1] else [])


def pieces(f, expected, seed):
    """Reads f by seeks (every origin), reads, read1, readinto and readline,
    checking each against expected."""
    rng = random.Random(seed)
    size = len(expected)
    for _ in range(25):
        at = rng.randrange(size + 1)
        how = rng.randrange(3)
        if how == 0:
            assert f.seek(at) == at
        elif how == 1:
            assert f.seek(at - f.tell(), io.SEEK_CUR) == at
        else:
            assert f.seek(at - size, io.SEEK_END) == at
        n = rng.choice([0, 1, 100, 4096, 70_000])
        kind = rng.randrange(4)
        if kind == 0:
            got = f.read(n)
        elif kind == 1:
            got = f.read1(n)
            assert len(got) > 0 or at == size or n == 0
            n = len(got)
        elif kind == 2:
            buf = bytearray(n)
            got = bytes(buf[: f.readinto(buf)])
        else:
            got = f.readline()
            end = expected.find(b"\n", at)
            n = (end + 1 if end >= 0 else size) - at
        assert got == expected[at : at + n], (at, n, kind)
        assert f.tell() == min(at + n, size)


@pytest.mark.parametrize("threads, spacing", [(1, None), (2, 65536)])
@pytest.mark.parametrize("maker", MAKERS)
def test_reads_match_the_gzip_module(gz_files, maker, threads, spacing):
    path, expected = gz_files[maker]
    with ek.open(path, threads=threads, spacing=spacing) as f:
        assert isinstance(f, io.BufferedIOBase)
        assert f.read() == expected
        assert f.read() == b""
        assert f.tell() == len(expected)
        if expected:
            pieces(f, expected, seed=hash(maker) & 0xFFFF)
            f.seek(0)
            assert f.readlines() == lines(expected)
            f.seek(0)
            assert list(f) == lines(expected)


@pytest.mark.parametrize("kind", ["str", "bytes", "pathlike", "open-file", "bytesio", "user-object"])
def test_paths_and_file_objects(sample, kind):
    path, expected = sample

    class OnlyReadSeekTell:
        """A user's object with read, seek and tell and nothing else."""

        def __init__(self, raw):
            self.raw = raw

        def read(self, n=-1):
            return self.raw.read(min(n, 1000) if n >= 0 else n)  # short reads too

        def seek(self, offset, whence=0):
            return self.raw.seek(offset, whence)

        def tell(self):
            return self.raw.tell()

    sources = {
        "str": lambda: str(path),
        "bytes": lambda: os.fsencode(path),
        "pathlike": lambda: path,
        "open-file": lambda: open(path, "rb"),
        "bytesio": lambda: io.BytesIO(path.read_bytes()),
        "user-object": lambda: OnlyReadSeekTell(io.BytesIO(path.read_bytes())),
    }
    with ek.open(sources[kind](), threads=2) as f:
        assert f.read() == expected
        pieces(f, expected, seed=7)
        if kind in ("str", "bytes", "pathlike"):
            assert f.name == str(path)
    with ek.open(io.BytesIO()) as f:
        assert f.read() == b""


def test_a_file_object_read_at_once_without_a_name(sample, tmp_path):
    path, expected = sample
    assert ek.open(path).read() == expected
    assert ek.open(path).readline() == expected[: expected.index(b"\n") + 1]
    ek.open(tmp_path / "w.gz", "wb").write(expected)
    assert ek.open(tmp_path / "w.gz").read() == expected


def test_text_mode_as_gzip_open(tmp_path):
    text = "zeile äöü\r\nline two\nthree"
    path = tmp_path / "t.gz"
    path.write_bytes(ek.compress(text.encode("latin-1")))
    with ek.open(path, "rt", encoding="latin-1", newline="") as f:
        assert f.read() == text
    with ek.open(path, "rt", encoding="latin-1") as f:
        assert f.readlines() == ["zeile äöü\n", "line two\n", "three"]


def test_two_threads_read_two_files_at_once(gz_files):
    names = ["pigz", "bgzip"]
    results = {}

    def read(name):
        path, expected = gz_files[name]
        with ek.open(path, threads=2) as f:
            got = []
            while chunk := f.read(8192):
                got.append(chunk)
        results[name] = b"".join(got) == expected

    workers = [threading.Thread(target=read, args=(n,)) for n in names]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert results == {n: True for n in names}


def test_seek_outside_the_data(sample):
    path, expected = sample
    with ek.open(path) as f:
        assert f.seek(len(expected) + 1000) == len(expected)
        assert f.read(10) == b""
        with pytest.raises(ValueError):
            f.seek(-1)
        with pytest.raises(ValueError):
            f.seek(-len(expected) - 1, io.SEEK_END)
        assert f.tell() == len(expected)


@pytest.mark.parametrize(
    "misuse, error",
    [
        (lambda p: ek.open(p, "rb", encoding="utf-8"), ValueError),
        (lambda p: ek.open(p, "rtb"), ValueError),
        (lambda p: ek.open(p, "ab"), ValueError),
        (lambda p: ek.open(p, "rb", threads=0), ValueError),
        (lambda p: ek.open(p, "rb", spacing=1000), ValueError),
        (lambda p: ek.open(p, "wb", level=10), ValueError),
        (lambda p: ek.open(p, "wb", framing="zip"), ValueError),
        (lambda p: ek.open(12.5), TypeError),
        (lambda p: ek.open(p.parent / "missing.gz"), FileNotFoundError),
        (lambda p: ek.open(p.parent), IsADirectoryError),
    ],
)
def test_bad_arguments_raise(tmp_path, sample, misuse, error):
    target = tmp_path / "x.gz"
    target.write_bytes(sample[0].read_bytes())
    with pytest.raises(error):
        misuse(target)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda f: f.read(), ValueError),
        (lambda f: f.readline(), ValueError),
        (lambda f: f.seek(0), ValueError),
        (lambda f: f.tell(), ValueError),
        (lambda f: f.build_full_index(), ValueError),
    ],
)
def test_use_after_close_raises(sample, call, error):
    f = ek.open(sample[0])
    f.close()
    f.close()
    assert f.closed
    with pytest.raises(error):
        call(f)


def test_write_on_a_reader_and_read_on_a_writer(sample, tmp_path):
    with ek.open(sample[0]) as f:
        assert not f.writable()
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x")
    with ek.open(tmp_path / "w.gz", "wb") as f:
        assert not f.readable() and not f.seekable()
        with pytest.raises(io.UnsupportedOperation):
            f.read()
