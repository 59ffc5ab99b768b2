"""One gzip file across a Dask cluster: read in pieces, written in pieces.

A gzip file is one stream of deflate data, so the usual readers take it in
one task however many workers there are. With an index (the library's, or
a BGZF file's member chain) any worker can start at a point near any
offset and decode only its own part; and pieces compressed apart, each into
members of their own, make one gzip file when they are joined end to end.

    >>> import dask.distributed, ek.dask
    >>> client = dask.distributed.Client(n_workers=4)
    >>> ek.dask.read_text("big.log.gz").filter(lambda l: "ERROR" in l).count().compute()
    >>> ek.dask.to_gzip(ek.dask.read_text("big.log.gz").map(str.upper), "upper.log.gz")

Reading (read_bytes, read_text) needs the complete index of the file: with
index="auto" the index beside it (PATH.ekidx) when it fits the file; else
the client builds it first, in one pass over the file on the client's
threads, and saves it beside the file when the directory is writable (the
workers then read it from there), or ships it to the workers with the
tasks. The tasks open the file by its path: on a real cluster the file (and
its index) must be on storage every worker sees under the same path.

Writing (to_gzip): each partition is compressed by the worker that holds it
into a piece (independent members, with its own index) in a hidden
directory beside the target; the client checks every piece (its length and
the CRC-32 of its bytes, which the worker reported), joins them in order
into one gzip file, joins their indexes into one (ek._ek.join_index, which
checks each piece against the joined file), and renames the result to the
target at the end. A failure leaves no file under the target's name.

Damaged data raises ek.BadGzipFile (EOFError for a file cut short) in the
task that meets it, with the path and the offsets of its piece; a worker
that dies is replaced by Dask, which runs its tasks again.

Importable only where dask (Debian's python3-dask, and python3-distributed
for a cluster) is installed; ``import ek`` never needs it.
"""

import codecs
import glob
import io
import os
import secrets
import shutil
import zlib

import dask
import dask.bag
from dask.delayed import delayed
from dask.utils import parse_bytes

import ek
from . import _ek

__all__ = ["read_bytes", "read_text", "to_gzip"]

_DEFAULT_BLOCKSIZE = "64 MiB"
_COPY_STEP = 4 * 1024 * 1024
_LINE_STEP = 1024 * 1024  # bytes decoded into lines at a time
_WORK_PREFIX = ".ekdask-"


# -- reading ----------------------------------------------------------------


def _expand(path):
    """The files a path, a glob or a list of them names, in order."""
    items = [path] if isinstance(path, (str, bytes, os.PathLike)) else list(path)
    files = []
    for item in items:
        item = os.fsdecode(os.fspath(item))
        if glob.has_magic(item):
            found = sorted(glob.glob(item))
            if not found:
                raise FileNotFoundError(2, "No file matches the pattern", item)
            files.extend(found)
        else:
            if not os.path.exists(item):
                raise FileNotFoundError(2, "No such file or directory", item)
            files.append(item)
    # The tasks open the files by these names, wherever the workers run.
    files = [os.path.abspath(file) for file in files]
    if not files:
        raise ValueError("no files to read")
    return files


def _blocksize(blocksize):
    size = parse_bytes(blocksize) if isinstance(blocksize, str) else blocksize
    if not isinstance(size, int) or isinstance(size, bool) or size < 1:
        raise ValueError(f"blocksize must be a positive number of bytes, not {blocksize!r}")
    return size


def _save_beside(reader, beside):
    """Writes the reader's index to beside through a temporary file; False
    when the directory takes no file."""
    directory = os.path.dirname(beside) or "."
    temporary = os.path.join(directory, f".{os.path.basename(beside)}{_WORK_PREFIX}{secrets.token_hex(8)}")
    try:
        reader.export_index(temporary)
        os.replace(temporary, beside)
        return True
    except OSError:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        return False


def _indexed(path, index):
    """The index the tasks open path with (a path, or the index file's bytes)
    and the file's uncompressed size. Runs on the client."""
    if index not in ("auto", None):
        with ek.open(path, index=index) as f:
            return os.path.abspath(os.fsdecode(os.fspath(index))), f.seek(0, io.SEEK_END)
    beside = path + ek.INDEX_SUFFIX
    if index == "auto" and os.path.exists(beside):
        try:
            with ek.open(path, index=beside) as f:
                return beside, f.seek(0, io.SEEK_END)
        except (ValueError, OSError):
            pass  # another file's or damaged: built again below
    with ek.open(path) as f:
        f.build_full_index()
        size = f.seek(0, io.SEEK_END)
        if index == "auto" and _save_beside(f, beside):
            return beside, size
        buffer = io.BytesIO()
        f.export_index(buffer)
        return buffer.getvalue(), size


def _open_piece(path, index):
    source = io.BytesIO(index) if isinstance(index, bytes) else index
    return ek.open(path, threads=1, index=source)


def _failed(error, path, start, end):
    """error again, with the file and the piece that met it named."""
    kind = type(error)
    if not issubclass(kind, (ek.BadGzipFile, EOFError, OSError)):
        return error
    again = kind(f"{path}: reading uncompressed bytes {start} to {end}: {error}")
    again.__cause__ = error
    return again


def _read_block(path, index, start, length):
    """The uncompressed bytes [start, start + length) of path."""
    try:
        with _open_piece(path, index) as f:
            f.seek(start)
            return f.read(length)
    except (ek.BadGzipFile, EOFError, OSError) as error:
        raise _failed(error, path, start, start + length) from None


def _read_lines(path, index, start, end, encoding, errors):
    """The lines of the partition [start, end) of path: it begins after the
    first newline at or after start (at 0 for the first) and runs through
    the first newline at or after end (or to the end of the file). The next
    partition begins there: each line is in exactly one partition."""
    try:
        with _open_piece(path, index) as f:
            begin = 0
            if start > 0:
                f.seek(start)
                f.readline()  # up to and through the first newline at or after start
                begin = f.tell()
            if begin > end:
                return []  # that newline lies past end: the line is an earlier partition's
            return _lines_of(f, end - begin, encoding, errors)
    except (ek.BadGzipFile, EOFError, OSError) as error:
        raise _failed(error, path, start, end) from None


def _lines_of(f, length, encoding, errors):
    """The lines of the next `length` bytes of f and of the rest of the line
    they end in. Lines end at "\n" alone and keep it (and a "\r" before it),
    so that the lines joined are the file's bytes. The bytes are decoded a
    piece at a time (an incremental decoder keeps a character cut at a
    piece's end for the next): no copy of the whole partition is made, and
    on machines where fresh pages are dear that halves the time."""
    decoder = codecs.getincrementaldecoder(encoding)(errors)
    lines = []
    rest = ""
    while length > 0:
        piece = f.read(min(length, _LINE_STEP))
        if not piece:
            break
        length -= len(piece)
        parts = (rest + decoder.decode(piece)).split("\n")
        rest = parts.pop()
        lines.extend([part + "\n" for part in parts])
    parts = (rest + decoder.decode(f.readline(), final=True)).split("\n")
    rest = parts.pop()
    lines.extend([part + "\n" for part in parts])
    if rest:
        lines.append(rest)
    return lines


def _pieces(path, blocksize, index):
    """(path, index for the tasks, start, end) of every piece of every file."""
    size_of_block = _blocksize(blocksize)
    pieces = []
    for file in _expand(path):
        source, size = _indexed(file, index)
        if not isinstance(source, str):
            source = delayed(source, pure=True)  # one copy in the graph, shared by the tasks
        starts = range(0, size, size_of_block) if size > 0 else [0]
        pieces.extend((file, source, start, min(start + size_of_block, size)) for start in starts)
    return pieces


def read_bytes(path, blocksize=_DEFAULT_BLOCKSIZE, index="auto"):
    """The uncompressed bytes of gzip files as a list of dask.delayed bytes,
    one per piece of blocksize bytes (the last of a file shorter), in the
    order of the files and of their data.

    path: a path, a glob or a list of them. blocksize: bytes or a string
    such as "64 MiB". index: "auto" (PATH.ekidx when it fits the file, else
    built on the client and saved there when the directory is writable),
    None (built on the client, not saved), or the path of an index file
    (the library's, indexed_gzip's or bgzip's .gzi), which must fit the file.
    Each piece is decoded by the worker that computes it, from the nearest
    index point at or before its start."""
    return [delayed(_read_block, pure=True)(file, source, start, end - start)
            for file, source, start, end in _pieces(path, blocksize, index)]


def read_text(path, blocksize=_DEFAULT_BLOCKSIZE, encoding="utf-8", errors="strict", index="auto"):
    """A dask.bag of the lines of gzip files, one partition per piece of
    blocksize uncompressed bytes (see read_bytes for path, blocksize and
    index).

    A partition begins after the first newline at or after its piece's
    start (the first at 0) and runs through the first newline at or after
    its end, so every line is in exactly one partition (a partition whose
    piece lies inside one long line is empty). Lines end with "\\n" only and
    keep it, and a "\\r" before it: the lines joined are the file's text. The
    encoding must write "\\n" as the byte 10 (UTF-8, ASCII, Latin-1, ...)."""
    "".encode(encoding)  # an unknown encoding fails here, not in every task
    parts = [delayed(_read_lines, pure=True)(file, source, start, end, encoding, errors)
             for file, source, start, end in _pieces(path, blocksize, index)]
    return dask.bag.from_delayed(parts)


# -- writing ----------------------------------------------------------------


def _payload(part, encoding):
    """A partition's bytes: a bytes-like block as it is, or a list of str or
    bytes elements written one after the other, with no separator added."""
    if isinstance(part, (bytes, bytearray, memoryview)):
        return part
    if isinstance(part, str):
        return part.encode(encoding)
    items = list(part)
    if all(isinstance(item, str) for item in items):
        return "".join(items).encode(encoding)
    if all(isinstance(item, (bytes, bytearray)) for item in items):
        return b"".join(items)
    raise TypeError("to_gzip writes partitions of str or of bytes elements")


def _write_piece(part, work, number, level, framing, index, encoding):
    """Compresses one partition into a piece of its own in work, under a
    name no other attempt uses; returns what the client checks it by."""
    data = _payload(part, encoding)
    piece = os.path.join(work, f"{number:09d}-{secrets.token_hex(6)}.gz")
    with ek.open(piece, "xb", threads=1, level=level, framing=framing, index=index) as f:
        f.write(data)
    crc = 0
    size = 0
    with open(piece, "rb") as f:
        while chunk := f.read(_COPY_STEP):
            crc = zlib.crc32(chunk, crc)
            size += len(chunk)
    return {"path": piece, "size": size, "crc": crc, "data": len(data)}


def _append_checked(out, piece, number):
    """Copies a piece to out, checking it is the bytes its worker wrote."""
    crc = 0
    size = 0
    with open(piece["path"], "rb") as f:
        while chunk := f.read(_COPY_STEP):
            crc = zlib.crc32(chunk, crc)
            size += len(chunk)
            out.write(chunk)
    if size != piece["size"] or crc != piece["crc"]:
        raise OSError(f"piece {number} ({piece['path']}) is not what its worker wrote: "
                      f"{size} bytes with CRC-32 {crc:08x}, "
                      f"not {piece['size']} with {piece['crc']:08x}")


def _sync_directory(directory):
    fd = os.open(directory, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def to_gzip(data, path, level=6, framing="independent", index=True, encoding="utf-8"):
    """Writes a dask.bag (or a list of dask.delayed blocks of bytes) as one
    gzip file at path, every partition compressed by its worker; returns
    path.

    Bag elements are str (encoded with encoding) or bytes, written one after
    the other with nothing added: the lines of read_text keep their
    newlines, so to_gzip(read_text(p), q) writes p's text again. framing:
    "independent" members (the default) or "bgzf", as bgzip writes, or
    "one" member per partition. level: 0 to 9. index: True writes the
    index of the whole beside it (PATH.ekidx, and bgzip's PATH.gzi for
    BGZF), joined from the pieces' own with no decoding; False writes none
    (and removes a stale one). The file is made under a temporary name in a
    hidden directory beside path and renamed to path once complete, the
    index before it: a failure leaves no file under path, and an existing
    one as it was."""
    ek._level(level)
    ek._framing(framing)
    "".encode(encoding)
    if isinstance(data, dask.bag.Bag):
        parts = data.to_delayed()
    else:
        parts = list(data)
    if not parts:
        raise ValueError("nothing to write: no partitions")
    target = os.path.abspath(os.fspath(path))
    directory, name = os.path.split(target)
    work = os.path.join(directory, f".{name}{_WORK_PREFIX}{secrets.token_hex(8)}")
    os.mkdir(work)
    try:
        tasks = [delayed(_write_piece, pure=False)(part, work, number, level, framing,
                                                   bool(index), encoding)
                 for number, part in enumerate(parts)]
        pieces = dask.compute(*tasks)
        joined = os.path.join(work, "joined.gz")
        with open(joined, "xb") as out:
            for number, piece in enumerate(pieces):
                _append_checked(out, piece, number)
            out.flush()
            os.fsync(out.fileno())
        beside = [(target + ek.INDEX_SUFFIX), target + ".gzi"]
        if index:
            bgzf = framing == "bgzf"
            indexes = [os.fsencode(p["path"] + ek.INDEX_SUFFIX) for p in pieces]
            gzis = [os.fsencode(p["path"] + ".gzi") for p in pieces] if bgzf else None
            made = [joined + ek.INDEX_SUFFIX, joined + ".gzi" if bgzf else None]
            _ek.join_index(indexes, gzis, os.fsencode(joined), os.fsencode(made[0]),
                           os.fsencode(made[1]) if bgzf else None)
            with ek.open(joined, index=made[0]):
                pass  # the joined index is checked against the file as any other
        else:
            made = [None, None]
        for source, destination in zip(made, beside):
            if source is not None:
                os.replace(source, destination)
            elif os.path.lexists(destination):
                os.unlink(destination)  # the index of the file being replaced
        os.replace(joined, target)
        _sync_directory(directory)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return path
