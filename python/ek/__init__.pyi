import io
import os
from typing import IO, Iterator, List, Literal, Optional, Tuple, Union, overload

from _typeshed import ReadableBuffer, WriteableBuffer

_Path = Union[str, bytes, os.PathLike]
_File = Union[_Path, IO[bytes]]
_Framing = Literal["one", "independent", "bgzf"]
_IndexFormat = Literal["ek", "indexed_gzip", "gzi"]
_ReadIndex = Union[None, Literal["auto"], _Path, IO[bytes]]
_WriteIndex = Union[None, bool, _Path]

INDEX_SUFFIX: str

class BadGzipFile(OSError): ...

class GzipFile(io.BufferedIOBase):
    name: str
    mode: str
    def __init__(
        self,
        filename: Optional[_Path] = ...,
        mode: str = ...,
        *,
        fileobj: Optional[IO[bytes]] = ...,
        threads: Optional[int] = ...,
        index: Union[_ReadIndex, _WriteIndex] = ...,
        spacing: Optional[int] = ...,
        level: int = ...,
        framing: _Framing = ...,
    ) -> None: ...
    @property
    def closed(self) -> bool: ...
    def read(self, size: Optional[int] = ...) -> bytes: ...
    def read1(self, size: int = ...) -> bytes: ...
    def readinto(self, b: WriteableBuffer) -> int: ...
    def readinto1(self, b: WriteableBuffer) -> int: ...
    def peek(self, n: int = ...) -> bytes: ...
    def readline(self, size: Optional[int] = ...) -> bytes: ...
    def readlines(self, hint: int = ...) -> List[bytes]: ...
    def __iter__(self) -> Iterator[bytes]: ...
    def seek(self, offset: int, whence: int = ...) -> int: ...
    def tell(self) -> int: ...
    def write(self, data: ReadableBuffer) -> int: ...
    def build_full_index(self) -> None: ...
    def export_index(self, file: _File, format: _IndexFormat = ...) -> None: ...
    def import_index(self, file: _File) -> None: ...
    def seek_points(self) -> List[Tuple[int, int]]: ...

class IndexedGzipFile(GzipFile):
    def __init__(
        self,
        filename: Optional[_Path] = ...,
        fileobj: Optional[IO[bytes]] = ...,
        mode: Optional[str] = ...,
        auto_build: bool = ...,
        spacing: int = ...,
        window_size: Optional[int] = ...,
        readbuf_size: Optional[int] = ...,
        readall_buf_size: Optional[int] = ...,
        drop_handles: Optional[bool] = ...,
        index_file: Optional[_File] = ...,
        skip_crc_check: Optional[bool] = ...,
        buffer_size: Optional[int] = ...,
        threads: Optional[int] = ...,
        **ignored: object,
    ) -> None: ...
    def import_index(  # type: ignore[override]
        self, filename: Optional[_Path] = ..., fileobj: Optional[IO[bytes]] = ...
    ) -> None: ...
    def export_index(  # type: ignore[override]
        self,
        filename: Optional[_Path] = ...,
        fileobj: Optional[IO[bytes]] = ...,
        format: _IndexFormat = ...,
    ) -> None: ...

@overload
def open(
    file: _File,
    mode: Literal["r", "rb", "w", "wb", "x", "xb"] = ...,
    *,
    threads: Optional[int] = ...,
    index: Union[_ReadIndex, _WriteIndex] = ...,
    spacing: Optional[int] = ...,
    level: int = ...,
    framing: _Framing = ...,
    encoding: None = ...,
    errors: None = ...,
    newline: None = ...,
) -> GzipFile: ...
@overload
def open(
    file: _File,
    mode: Literal["rt", "wt", "xt"],
    *,
    threads: Optional[int] = ...,
    index: Union[_ReadIndex, _WriteIndex] = ...,
    spacing: Optional[int] = ...,
    level: int = ...,
    framing: _Framing = ...,
    encoding: Optional[str] = ...,
    errors: Optional[str] = ...,
    newline: Optional[str] = ...,
) -> io.TextIOWrapper: ...
def compress(
    data: ReadableBuffer, level: int = ..., *, threads: Optional[int] = ..., framing: _Framing = ...
) -> bytes: ...
def decompress(data: ReadableBuffer, *, threads: Optional[int] = ...) -> bytes: ...
