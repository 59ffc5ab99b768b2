"""gzip files with random access, parallel reading and writing, and indexes.

``ek.open`` works like ``gzip.open``: it returns a binary file object (an
``io.BufferedIOBase``) or, in text modes, an ``io.TextIOWrapper`` around one.
Reading seeks in uncompressed offsets through an index that the reader
builds as it goes, or loads (its own format, indexed_gzip's, or bgzip's
.gzi), and decodes on several threads where the file allows it. Writing
compresses on several threads into one gzip member, independent members or
BGZF, into a temporary file that is renamed to the path only at close.

The work is done by the ek C library (libek); this package decodes and
encodes nothing itself. Threads: one file object may be used from several
Python threads (calls are serialised); the library releases the GIL while
it decodes or encodes, so different files are read in parallel.

    >>> import ek
    >>> with ek.open("big.gz", threads=4) as f:
    ...     f.seek(3_000_000_000)
    ...     chunk = f.read(65536)
"""

import io
import os

from . import _ek
from ._ek import BadGzipFile

__all__ = ["BadGzipFile", "GzipFile", "IndexedGzipFile", "open", "compress", "decompress"]

_FRAMINGS = {"one": 0, "independent": 1, "bgzf": 2}
_INDEX_FORMATS = {"ek": 0, "indexed_gzip": 1, "gzi": 2}
_MAX_THREADS = 256
_MIN_SPACING = 64 * 1024
_MAX_SPACING = 1024 * 1024 * 1024
_READ_BUFFER = 256 * 1024
INDEX_SUFFIX = ".ekidx"


def _threads(threads):
    """The thread count: None is the CPUs this process may run on."""
    if threads is None:
        try:
            threads = len(os.sched_getaffinity(0))
        except (AttributeError, OSError):
            threads = os.cpu_count() or 1
        return max(1, min(threads, _MAX_THREADS))
    if not isinstance(threads, int) or isinstance(threads, bool):
        raise TypeError(f"threads must be an int or None, not {type(threads).__name__}")
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError(f"threads must be 1 to {_MAX_THREADS}, not {threads}")
    return threads


def _level(level):
    if not isinstance(level, int) or isinstance(level, bool) or not 0 <= level <= 9:
        raise ValueError(f"Invalid compression level {level!r}: must be 0 to 9")
    return level


def _framing(framing):
    try:
        return _FRAMINGS[framing]
    except (KeyError, TypeError):
        raise ValueError(f"framing must be 'one', 'independent' or 'bgzf', not {framing!r}") from None


def _is_path(file):
    return isinstance(file, (str, bytes, os.PathLike))


def _side(file):
    """A path as bytes for the module, or the file object as it is."""
    return os.fsencode(file) if _is_path(file) else file


class GzipFile(io.BufferedIOBase):
    """A gzip file open for reading or writing, as ek.open makes it.

    Reading (mode "rb"): every member of the file, as one stream of bytes,
    with seek and tell in uncompressed offsets. Damaged data raises
    ek.BadGzipFile and a file that ends inside a member EOFError, at the read
    that meets it; the message names the operation, the file and the
    offsets. Writing (mode "wb" or "xb"): see ek.open.
    """

    def __init__(self, filename=None, mode="rb", *, fileobj=None, threads=None, index=None,
                 spacing=None, level=6, framing="one"):
        self._raw = None
        self._buffer = None
        self._file = fileobj
        if mode not in ("r", "rb", "w", "wb", "x", "xb"):
            raise ValueError(f"Invalid mode: {mode!r}")
        if (filename is None) == (fileobj is None):
            raise TypeError("give either a file name or a file object")
        if filename is not None:
            self.name = os.fsdecode(os.fspath(filename))
        else:
            name = getattr(fileobj, "name", "")
            self.name = name if isinstance(name, (str, bytes)) else ""
        source = _side(filename) if filename is not None else fileobj
        label = repr(self.name) if self.name else "the file object"
        self.mode = "rb" if mode.startswith("r") else "wb"
        if spacing is not None and not _MIN_SPACING <= spacing <= _MAX_SPACING:
            raise ValueError(f"spacing must be {_MIN_SPACING} to {_MAX_SPACING}, not {spacing}")
        if self.mode == "rb":
            self._open_read(source, label, filename, threads, index, spacing)
        else:
            if mode.startswith("x") and filename is not None and os.path.lexists(filename):
                raise FileExistsError(17, "File exists", self.name)
            self._open_write(source, label, filename, threads, index, spacing, level, framing)

    def _open_read(self, source, label, filename, threads, index, spacing):
        self._raw = _ek.Reader(source, label, _threads(threads), spacing or 0)
        self._set_buffer()
        if index == "auto":
            if filename is None:
                raise ValueError("index='auto' needs a file name: the index lies beside it")
            beside = os.fsencode(filename) + INDEX_SUFFIX.encode()
            if os.path.exists(beside):
                try:
                    self._raw.import_index(beside)
                except (ValueError, OSError):
                    pass  # an index that does not fit is ignored, as ek_gzfile does
        elif index is not None:
            self._raw.import_index(_side(index))

    # The reading calls go straight to the buffer's, with no Python frame
    # between: it checks for a closed file itself. Such a bound method holds
    # the buffer, not this object: see __del__.
    _DIRECT = ("read", "read1", "readinto", "readinto1", "readline", "peek")

    def _set_buffer(self):
        self._buffer = io.BufferedReader(self._raw, _READ_BUFFER)
        for name in self._DIRECT:
            setattr(self, name, getattr(self._buffer, name))

    def _open_write(self, source, label, filename, threads, index, spacing, level, framing):
        framing = _framing(framing)
        index_path = gzi_path = None
        if index is True or index == "auto":
            if filename is None:
                raise ValueError("index=True needs a file name: the index goes beside it")
            index_path = os.fsencode(filename) + INDEX_SUFFIX.encode()
        elif index not in (None, False):
            index_path = os.fsencode(index)
        if index_path is not None and framing == _FRAMINGS["bgzf"] and filename is not None:
            gzi_path = os.fsencode(filename) + b".gzi"
        self._raw = _ek.Writer(source, label, _level(level), _threads(threads), framing,
                               index_path, gzi_path, spacing or 0)

    # -- state ------------------------------------------------------------

    @property
    def closed(self):
        """True once the file is closed."""
        return self._raw is None or self._raw.closed

    def _check(self, reading):
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        if reading and self.mode != "rb":
            raise io.UnsupportedOperation("not readable: the file is open for writing")
        if not reading and self.mode != "wb":
            raise io.UnsupportedOperation("not writable: the file is open for reading")

    def readable(self):
        """True for a file open for reading."""
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        return self.mode == "rb"

    def writable(self):
        """True for a file open for writing."""
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        return self.mode == "wb"

    def seekable(self):
        """True for a file open for reading: seek works in uncompressed offsets."""
        return self.readable()

    def close(self):
        """Closes the file. Writing, ends the data, writes the indexes asked
        for, syncs and renames the temporary file to the path; raises when
        any of it failed, and then no file is made."""
        raw = self._raw
        if raw is None or raw.closed:
            return
        if self._buffer is not None:
            self._buffer.close()
        else:
            raw.close()

    def __del__(self):
        # A reader's buffer closes itself (and the reader under it) when it
        # goes, so that ek.open(p).read() reads after this object went; a
        # writer is finished as gzip's files are.
        if getattr(self, "mode", None) == "wb":
            try:
                self.close()
            except Exception:
                pass

    def _abort(self):
        """Writing, drops the data: no file is made under the name."""
        if self.mode == "wb" and self._raw is not None:
            self._raw.abort()

    def __exit__(self, kind, value, traceback):
        # An exception while writing drops the file instead of finishing it.
        if kind is not None:
            self._abort()
        self.close()

    # -- reading ----------------------------------------------------------

    def read(self, size=-1):
        """Reads up to size uncompressed bytes (all up to the end for -1 or None)."""
        self._check(True)
        return self._buffer.read(size)

    def read1(self, size=-1):
        """Reads up to size bytes with at most one decoding call."""
        self._check(True)
        return self._buffer.read1(size)

    def readinto(self, b):
        """Reads into a writable bytes-like object; returns the bytes read."""
        self._check(True)
        return self._buffer.readinto(b)

    def readinto1(self, b):
        """readinto with at most one decoding call."""
        self._check(True)
        return self._buffer.readinto1(b)

    def peek(self, n=0):
        """Bytes ahead without moving the position (at least one unless at the end)."""
        self._check(True)
        return self._buffer.peek(n)

    def readline(self, size=-1):
        """Reads one line, up to and with its b"\\n"."""
        self._check(True)
        return self._buffer.readline(size)

    def readlines(self, hint=-1):
        """Reads the lines up to the end (or past hint bytes) into a list."""
        self._check(True)
        return self._buffer.readlines(hint)

    def __iter__(self):
        self._check(True)
        return iter(self._buffer)

    def seek(self, offset, whence=io.SEEK_SET):
        """Moves to an uncompressed offset from the start, the position or the
        end (whence 0, 1, 2); returns the new offset. A seek past the end goes
        to the end; before the start raises ValueError. Seeking far ahead
        decodes up to there once; with a complete index it only moves."""
        self._check(True)
        return self._buffer.seek(offset, whence)

    def tell(self):
        """Reading, the uncompressed offset; writing, the bytes written so far."""
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        if self.mode == "wb":
            return self._raw.tell()
        return self._buffer.tell()

    # -- writing ----------------------------------------------------------

    def write(self, data):
        """Compresses a bytes-like object into the file; returns its length in bytes."""
        self._check(False)
        return self._raw.write(data)

    def flush(self):
        """Passes the flush on to a file object being written to; the
        compressed blocks themselves reach the file as they are done."""
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        if self.mode == "wb" and self._file is not None and hasattr(self._file, "flush"):
            self._file.flush()

    # -- indexes ----------------------------------------------------------

    def build_full_index(self):
        """Reads the file once to its end so that the index is complete; the
        position is unchanged. Afterwards seeks only move, and reads run on
        every thread."""
        self._check(True)
        self._raw.build_full_index()

    def export_index(self, file, format="ek"):
        """Writes the complete index (building it first) to a path or a binary
        file object, as format "ek" (this library's, checked: sizes,
        fingerprint, every span's CRC), "indexed_gzip" (its format 1) or
        "gzi" (bgzip's .gzi, for BGZF files only)."""
        self._check(True)
        try:
            fmt = _INDEX_FORMATS[format]
        except (KeyError, TypeError):
            raise ValueError(f"format must be 'ek', 'indexed_gzip' or 'gzi', not {format!r}") from None
        self._raw.export_index(_side(file), fmt)

    def import_index(self, file):
        """Loads an index file (any of the three formats, recognised by its
        shape) from a path or a binary file object. One that does not fit
        this file raises ValueError saying why, and the index is kept."""
        self._check(True)
        position = self._buffer.tell()
        # The reader goes back to 0: a new buffer, the old one detached so
        # that it does not close the reader.
        self._buffer.detach()
        self._set_buffer()
        try:
            self._raw.import_index(_side(file))
        finally:
            self._buffer.seek(position)

    def seek_points(self):
        """The points of the complete index (building it first), as a list of
        (uncompressed offset, compressed offset) pairs."""
        self._check(True)
        return self._raw.seek_points()

    def __repr__(self):
        return f"<ek.GzipFile {self.name!r} mode={self.mode!r}>"


def open(file, mode="rb", *, threads=None, index=None, spacing=None, level=6, framing="one",
         encoding=None, errors=None, newline=None):
    """Opens a gzip file for reading or writing, as gzip.open does.

    file: a path (str, bytes, os.PathLike) or a binary file object (reading:
    read, seek and tell; writing: write).
    mode: "rb"/"r" reads, "wb"/"w" writes, "xb"/"x" writes a file that must
    not exist yet; with "t" ("rt", "wt", "xt") the binary file is wrapped in
    io.TextIOWrapper with encoding, errors and newline.
    threads: None for the CPUs this process may use, or 1 to 256. Reading
    runs on several threads once the index is complete, and from the start
    for a file of several members (BGZF, pigz -i) or one long member.
    index (reading): None builds the index while reading; "auto" loads
    PATH.ekidx when it fits the file and ignores it otherwise; a path or a
    file object loads that index file (the library's, indexed_gzip's or
    bgzip's .gzi) and raises ValueError when it does not fit the file.
    index (writing): True (or "auto") writes the index to PATH.ekidx at
    close, a path writes it there; a BGZF file then also gets bgzip's
    PATH.gzi.
    spacing: uncompressed bytes between index points, 65536 to 2**30
    (default 1 MiB).
    level (writing): 0 (stored) to 9; framing: "one" gzip member,
    "independent" members, or "bgzf" as bgzip writes.

    Writing to a path goes through a temporary file beside it, renamed to
    the path at close: an exception inside a with block, or a crash, leaves
    no file under the name.
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"Invalid mode: {mode!r}")
        filename, fileobj = _target(file)
        binary = GzipFile(filename, mode.replace("t", ""), fileobj=fileobj, threads=threads,
                          index=index, spacing=spacing, level=level, framing=framing)
        return _TextFile(binary, io.text_encoding(encoding), errors, newline)
    if encoding is not None:
        raise ValueError("Argument 'encoding' not supported in binary mode")
    if errors is not None:
        raise ValueError("Argument 'errors' not supported in binary mode")
    if newline is not None:
        raise ValueError("Argument 'newline' not supported in binary mode")
    filename, fileobj = _target(file)
    return GzipFile(filename, mode, fileobj=fileobj, threads=threads, index=index,
                    spacing=spacing, level=level, framing=framing)


class _TextFile(io.TextIOWrapper):
    """The text file of ek.open's "t" modes: an exception inside its with
    block drops a file being written, as the binary file's does."""

    def __exit__(self, kind, value, traceback):
        if kind is None:
            return super().__exit__(kind, value, traceback)
        self.buffer._abort()
        try:
            self.close()
        except ValueError:
            pass  # the text not yet encoded has nowhere to go
        return None


def _target(file):
    if _is_path(file):
        return file, None
    if hasattr(file, "read") or hasattr(file, "write"):
        return None, file
    raise TypeError("file must be a str, bytes or os.PathLike path, or a file object")


def compress(data, level=6, *, threads=None, framing="one"):
    """Compresses a bytes-like object into gzip, as gzip.compress does, on
    several threads: one member, "independent" members or "bgzf"."""
    return _ek.compress(data, _level(level), _threads(threads), _framing(framing))


def decompress(data, *, threads=None):
    """Decompresses every gzip member of a bytes-like object, as
    gzip.decompress does; damaged data raises ek.BadGzipFile, data that ends
    inside a member EOFError."""
    if len(memoryview(data)) == 0:
        return b""
    return _ek.decompress(data, _threads(threads))


class IndexedGzipFile(GzipFile):
    """indexed_gzip's IndexedGzipFile over this library, so that changing the
    import is all a typical script needs. Its buffer-tuning arguments are
    accepted and ignored; export_index writes indexed_gzip's format unless
    told otherwise, and import_index reads any of the three formats."""

    def __init__(self, filename=None, fileobj=None, mode=None, auto_build=True,
                 spacing=4194304, window_size=None, readbuf_size=None, readall_buf_size=None,
                 drop_handles=None, index_file=None, skip_crc_check=None, buffer_size=None,
                 threads=None, **ignored):
        if mode not in (None, "r", "rb"):
            raise ValueError(f"Invalid mode: {mode!r}")
        if filename is None and fileobj is None:
            raise ValueError("One of fileobj or filename must be specified")
        if filename is not None and fileobj is not None:
            fileobj = None  # indexed_gzip prefers the file name
        super().__init__(filename, "rb", fileobj=fileobj, threads=threads, spacing=spacing)
        if index_file is not None:
            self.import_index(index_file)

    def import_index(self, filename=None, fileobj=None):
        """Loads an index from a file name or a file object."""
        super().import_index(filename if filename is not None else fileobj)

    def export_index(self, filename=None, fileobj=None, format="indexed_gzip"):
        """Writes the complete index to a file name or a file object, in
        indexed_gzip's format by default."""
        super().export_index(filename if filename is not None else fileobj, format)
