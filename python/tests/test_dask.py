"""ek.dask on a LocalCluster of two worker processes: lines and bytes read
in pieces equal zcat's for the peers' files; partitions split lines once
each, wherever their edges fall; to_gzip writes a file gzip, bgzip and our
reader (through the joined index) read back; damage, failures and a
worker that dies."""

import gzip
import os
import random
import subprocess

import pytest

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

import dask.bag  # noqa: E402

import ek  # noqa: E402
import ek.dask  # noqa: E402

from conftest import ekgz, run  # noqa: E402

BLOCK = 100_000


@pytest.fixture(scope="module")
def client():
    """One cluster for the module: starting one costs seconds."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def text(kind, size=600_000):
    """Lines of varied length ending as kind says: "lf", "crlf" (every third
    line), or "lf" without a final newline."""
    lines = []
    total = 0
    i = 0
    while total < size:
        end = "\r\n" if kind == "crlf" and i % 3 == 0 else "\n"
        line = f"{i} é {i * 2654435761 % 999983} {'ab' * (i * 7919 % 150)}{end}"
        lines.append(line)
        total += len(line)
        i += 1
    out = "".join(lines)
    return (out[:-1] if kind == "no-final-newline" else out).encode()


MAKERS = {
    "gzip": lambda d: run("gzip", "-c", "-6", stdin=d),
    "pigz": lambda d: run("pigz", "-c", "-p", "2", stdin=d),
    "bgzip": lambda d: run("bgzip", "-c", stdin=d),
    "ekgz": lambda d: run(ekgz(), "-c", "-p", "2", stdin=d),
}


def zcat(path):
    return subprocess.run(["gzip", "-dc", path], stdout=subprocess.PIPE, check=True).stdout


@pytest.mark.parametrize("kind", ["lf", "crlf", "no-final-newline"])
@pytest.mark.parametrize("maker", sorted(MAKERS))
def test_lines_equal_zcat(client, tmp_path, maker, kind):
    path = tmp_path / "t.gz"
    path.write_bytes(MAKERS[maker](text(kind)))
    plain = zcat(path)
    bag = ek.dask.read_text(str(path), blocksize=BLOCK)
    assert bag.npartitions == -(-len(plain) // BLOCK)
    counted = int(subprocess.run(f"zcat {path} | wc -l", shell=True, stdout=subprocess.PIPE,
                                 check=True).stdout)
    assert bag.count().compute() == counted + (0 if plain.endswith(b"\n") else 1)
    assert "".join(bag.compute()).encode() == plain
    # The index was built on the client and saved beside the file; a second
    # read takes it from there.
    assert os.path.exists(str(path) + ek.INDEX_SUFFIX)
    assert "".join(ek.dask.read_text(str(path), blocksize=BLOCK).compute()).encode() == plain


def partitions(path, blocksize):
    return [dask.compute(p)[0] for p in ek.dask.read_text(path, blocksize=blocksize).to_delayed()]


@pytest.mark.parametrize("data, blocksize, wanted", [
    # An edge exactly on a newline: that line ends the partition before it.
    (b"abc\ndef\nghi\n", 3, [["abc\n"], ["def\n"], ["ghi\n"], []]),
    # An edge just after a newline: the next line starts the next partition.
    (b"abc\ndef\nghi\n", 4, [["abc\n", "def\n"], ["ghi\n"], []]),
    # A line longer than several blocks: one partition holds it, the ones
    # inside it are empty.
    (b"a\n" + b"x" * 30 + b"\nb\n", 8, [["a\n", "x" * 30 + "\n"], [], [], [], ["b\n"]]),
    # No newline at all, and a file of one newline.
    (b"x" * 20, 7, [["x" * 20], [], []]),
    (b"\n", 1, [["\n"]]),
    (b"", 5, [[]]),
])
def test_partition_edges(client, tmp_path, data, blocksize, wanted):
    path = tmp_path / "e.gz"
    path.write_bytes(gzip.compress(data))
    assert partitions(str(path), blocksize) == wanted


def test_read_bytes_and_several_files(client, tmp_path):
    one = text("lf", 250_000)
    two = text("crlf", 130_000)
    (tmp_path / "a.gz").write_bytes(run("bgzip", "-c", stdin=one))
    (tmp_path / "b.gz").write_bytes(gzip.compress(two))
    blocks = dask.compute(*ek.dask.read_bytes(str(tmp_path / "a.gz"), blocksize=BLOCK))
    assert [len(b) for b in blocks] == [BLOCK, BLOCK, len(one) - 2 * BLOCK]
    assert b"".join(blocks) == one
    lines = ek.dask.read_text([str(tmp_path / "*.gz")], blocksize="64 KiB").compute()
    assert "".join(lines).encode() == one + two


def test_index_kept_out_of_the_directory(client, tmp_path):
    path = tmp_path / "n.gz"
    data = text("lf", 300_000)
    path.write_bytes(gzip.compress(data))
    # index=None: built on the client and shipped with the tasks, not saved.
    assert "".join(ek.dask.read_text(str(path), blocksize=BLOCK, index=None).compute()).encode() == data
    assert not os.path.exists(str(path) + ek.INDEX_SUFFIX)
    # An index beside the file that belongs to another is built again.
    (tmp_path / "n.gz.ekidx").write_bytes(b"not an index")
    assert ek.dask.read_text(str(path), blocksize=BLOCK).count().compute() == data.count(b"\n")


@pytest.mark.parametrize("framing", ["independent", "bgzf", "one"])
def test_to_gzip_reads_back(client, tmp_path, framing):
    data = text("crlf", 700_000)
    source = tmp_path / "s.gz"
    source.write_bytes(gzip.compress(data))
    # Some partitions come out empty: pieces without data join too.
    bag = ek.dask.read_text(str(source), blocksize=BLOCK).filter(lambda line: not line.startswith("5"))
    wanted = b"".join(line for line in data.splitlines(keepends=True) if not line.startswith(b"5"))
    out = tmp_path / "out.gz"
    assert ek.dask.to_gzip(bag, str(out), framing=framing) == str(out)
    assert zcat(out) == wanted
    with ek.open(out, index=str(out) + ek.INDEX_SUFFIX) as f:
        assert f.read() == wanted
        f.seek(len(wanted) // 2)
        assert f.read(100) == wanted[len(wanted) // 2:][:100]
    if framing == "bgzf":
        assert run("bgzip", "-dc", str(out)) == wanted
        with ek.open(out, index=str(out) + ".gzi") as f:
            assert f.read() == wanted
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["s.gz", "s.gz.ekidx", "out.gz", "out.gz.ekidx"] + (["out.gz.gzi"] if framing == "bgzf" else []))


def test_to_gzip_size_and_blocks(client, tmp_path):
    data = text("lf", 1_000_000)
    blocks = [dask.delayed(data[i:i + 300_000]) for i in range(0, len(data), 300_000)]
    out = tmp_path / "b.gz"
    ek.dask.to_gzip(blocks, str(out), index=False)
    assert zcat(out) == data
    assert not os.path.exists(str(out) + ek.INDEX_SUFFIX)
    assert out.stat().st_size <= 1.03 * len(run("gzip", "-c", "-6", stdin=data))


def fail_on_partition(part):
    if any(line.startswith("77") for line in part):
        raise RuntimeError("this partition fails")
    return part


def test_to_gzip_failure_leaves_nothing(client, tmp_path):
    source = tmp_path / "s.gz"
    source.write_bytes(gzip.compress(text("lf", 300_000)))
    out = tmp_path / "out.gz"
    out.write_bytes(b"the old file")
    bag = ek.dask.read_text(str(source), blocksize=BLOCK).map_partitions(fail_on_partition)
    with pytest.raises(RuntimeError, match="this partition fails"):
        ek.dask.to_gzip(bag, str(out))
    assert out.read_bytes() == b"the old file"
    assert sorted(os.listdir(tmp_path)) == ["out.gz", "s.gz", "s.gz.ekidx"]


def test_damaged_input_names_file_and_offsets(client, tmp_path):
    # Random bytes, which gzip stores: a byte changed in the middle decodes,
    # and the span's CRC in the index finds it. The damage lies beyond the
    # 64 KiB at each end of the file that the index's fingerprint covers.
    data = random.Random(5).randbytes(600_000)
    good = gzip.compress(data)
    assert len(good) > 4 * 65536
    path = tmp_path / "d.gz"
    path.write_bytes(good)
    ek.dask.read_text(str(path), blocksize=BLOCK, encoding="latin-1").count().compute()  # the index
    damaged = bytearray(good)
    damaged[len(good) // 2] ^= 0x55  # past the fingerprint's 64 KiB at each end
    path.write_bytes(bytes(damaged))
    with pytest.raises(ek.BadGzipFile) as caught:
        ek.dask.read_text(str(path), blocksize=BLOCK, encoding="latin-1").count().compute()
    assert str(path) in str(caught.value) and "uncompressed bytes" in str(caught.value)


def exit_once(marker):
    """A partition function whose first call, in any worker, ends its process."""

    def apply(part):
        try:
            os.close(os.open(marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        except FileExistsError:
            return part
        os._exit(1)

    return apply


def test_a_worker_that_dies_changes_nothing(client, tmp_path):
    data = text("crlf", 500_000)
    source = tmp_path / "s.gz"
    source.write_bytes(run("pigz", "-c", "-p", "2", stdin=data))
    bag = ek.dask.read_text(str(source), blocksize=BLOCK)
    lines = bag.map_partitions(exit_once(str(tmp_path / "read.once")))
    assert "".join(lines.compute()).encode() == data
    out = tmp_path / "out.gz"
    ek.dask.to_gzip(bag.map_partitions(exit_once(str(tmp_path / "write.once"))), str(out))
    assert zcat(out) == data
    with ek.open(out, index=str(out) + ek.INDEX_SUFFIX) as f:
        assert f.read() == data
    assert ek.dask.read_text(str(out), blocksize=BLOCK).count().compute() == data.count(b"\n")
