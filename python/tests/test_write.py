"""Writing: every framing read back by gzip and checked by bgzip; the file
appears only at a clean close; the one-shot functions."""

import gzip
import io
import os
import subprocess

import pytest

import ek


def gunzip(path):
    return subprocess.run(["gzip", "-dc", str(path)], stdout=subprocess.PIPE, check=True).stdout


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("framing, level", [("one", 6), ("one", 0), ("independent", 1), ("bgzf", 9)])
def test_written_files_read_by_gzip_and_bgzip(tmp_path, data, framing, level, threads):
    path = tmp_path / "out.gz"
    with ek.open(path, "wb", level=level, threads=threads, framing=framing) as f:
        assert f.writable()
        f.write(data[:1000])
        f.writelines([memoryview(data)[1000:5000], bytearray(data[5000:])])
        f.flush()
        assert f.tell() == len(data)
    assert gunzip(path) == data
    if framing == "bgzf":
        subprocess.run(["bgzip", "-t", str(path)], check=True)
    assert os.listdir(tmp_path) == ["out.gz"]


def test_writing_into_a_file_object(data):
    sink = io.BytesIO()
    with ek.open(sink, "wb", threads=2, framing="independent") as f:
        f.write(data)
    assert not sink.closed
    assert gzip.decompress(sink.getvalue()) == data


def test_text_writing(tmp_path):
    path = tmp_path / "t.gz"
    with ek.open(path, "wt", encoding="utf-8") as f:
        f.write("grüße\n" * 1000)
    assert gunzip(path).decode("utf-8") == "grüße\n" * 1000


@pytest.mark.parametrize("mode", ["wb", "wt"])
def test_an_exception_leaves_no_file_and_the_old_one_whole(tmp_path, data, mode):
    path = tmp_path / "keep.gz"
    path.write_bytes(b"the old file")
    with pytest.raises(KeyError):
        with ek.open(path, mode, index=True) as f:
            f.write(data if mode == "wb" else "text")
            raise KeyError("stop")
    assert path.read_bytes() == b"the old file"
    assert os.listdir(tmp_path) == ["keep.gz"]


def test_exclusive_mode_and_missing_folder(tmp_path):
    path = tmp_path / "there.gz"
    path.write_bytes(b"")
    with pytest.raises(FileExistsError):
        ek.open(path, "xb")
    with pytest.raises(FileNotFoundError):
        ek.open(tmp_path / "no" / "such.gz", "wb")


def test_index_written_beside_the_file_fits_it(tmp_path, data):
    path = tmp_path / "i.gz"
    with ek.open(path, "wb", index=True, framing="bgzf") as f:
        f.write(data)
    assert sorted(os.listdir(tmp_path)) == ["i.gz", "i.gz.ekidx", "i.gz.gzi"]
    with ek.open(path, index="auto") as f:
        assert len(f.seek_points()) >= 1
        f.seek(len(data) - 10)
        assert f.read() == data[-10:]
    with ek.open(path, index=str(path) + ".gzi") as f:
        assert f.read() == data


@pytest.mark.parametrize("framing", ["one", "independent", "bgzf"])
def test_compress_and_decompress(data, framing):
    packed = ek.compress(data, 1, threads=2, framing=framing)
    assert gzip.decompress(packed) == data
    assert ek.decompress(packed + gzip.compress(b"tail")) == data + b"tail"
    assert ek.decompress(b"") == b""
    assert gzip.decompress(ek.compress(b"")) == b""
