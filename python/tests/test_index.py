"""Index files both ways: the library's own, indexed_gzip's (read and
written by indexed_gzip itself) and bgzip's .gzi; refusals say why; the
IndexedGzipFile class of indexed_gzip's users."""

import io
import random

import pytest

import ek

indexed_gzip = pytest.importorskip("indexed_gzip")


def random_reads(f, expected, count=30, seed=3):
    rng = random.Random(seed)
    for _ in range(count):
        at = rng.randrange(len(expected))
        f.seek(at)
        assert f.read(4096) == expected[at : at + 4096]


@pytest.mark.parametrize("maker, fmt", [("gzip", "ek"), ("pigz", "indexed_gzip"),
                                        ("bgzip", "gzi"), ("empty-members", "ek")])
@pytest.mark.parametrize("to_file_object", [False, True])
def test_export_then_import(tmp_path, gz_files, maker, fmt, to_file_object):
    path, expected = gz_files[maker]
    index = tmp_path / "index"
    with ek.open(path, spacing=65536) as f:
        if to_file_object:
            sink = io.BytesIO()
            f.export_index(sink, format=fmt)
            index.write_bytes(sink.getvalue())
        else:
            f.export_index(index, format=fmt)
        points = f.seek_points()
        assert f.tell() == 0
    assert points[0][0] == 0
    assert [u for u, _ in points] == sorted({u for u, _ in points})
    with ek.open(path, index=index, threads=2) as f:
        random_reads(f, expected)
        assert f.seek_points() == points or fmt != "ek"


def test_indexed_gzip_reads_our_index_and_we_read_its(tmp_path, gz_files):
    path, expected = gz_files["gzip"]
    ours = tmp_path / "ours.idx"
    with ek.open(path, spacing=65536) as f:
        f.export_index(ours, format="indexed_gzip")
    with indexed_gzip.IndexedGzipFile(str(path), spacing=65536) as peer:
        peer.import_index(str(ours))
        random_reads(peer, expected)
        theirs = tmp_path / "theirs.idx"
        peer.build_full_index()
        peer.export_index(str(theirs))
    with ek.open(path, index=theirs) as f:
        random_reads(f, expected)


@pytest.mark.parametrize("index_kind", ["another-file", "not-an-index"])
def test_an_index_that_does_not_fit_is_refused_or_ignored(tmp_path, gz_files, index_kind):
    path, expected = gz_files["pigz"]
    index = tmp_path / "pigz.gz.ekidx"
    if index_kind == "another-file":
        with ek.open(gz_files["gzip"][0]) as other:
            other.export_index(index)
        why = "another file"
    else:
        index.write_bytes(b"EKGZINDX\x01\x00\x00\x00" + bytes(100))  # version 1, no valid CRC
        why = "damaged"
    with pytest.raises(ValueError, match=why):
        ek.open(path, index=index)
    copy = tmp_path / "pigz.gz"
    copy.write_bytes(path.read_bytes())
    with ek.open(copy, index="auto") as f:
        assert f.read() == expected


def test_indexed_gzip_file_as_its_users_call_it(tmp_path, gz_files):
    path, expected = gz_files["bgzip"]
    index = tmp_path / "x.idx"
    with ek.IndexedGzipFile(str(path), spacing=65536, readbuf_size=1 << 20, drop_handles=False) as f:
        f.build_full_index()
        f.export_index(str(index))
        assert [p for p in f.seek_points()][0] == (0, f.seek_points()[0][1])
        f.seek(1000)
        assert f.readline() == expected[1000 : expected.index(b"\n", 1000) + 1]
    with indexed_gzip.IndexedGzipFile(str(path), index_file=str(index)) as peer:
        random_reads(peer, expected)
    with open(path, "rb") as raw, ek.IndexedGzipFile(fileobj=raw) as f:
        f.import_index(filename=str(index))
        random_reads(f, expected)
        buf = bytearray(100)
        f.seek(50)
        assert f.readinto(buf) == 100 and bytes(buf) == expected[50:150]
