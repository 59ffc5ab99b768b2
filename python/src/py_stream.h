// A stream of the library whose bytes come from, or go to, a Python file
// object: the base under the seekable gzip reader or the parallel writer when
// ek.open is given a file object instead of a path.
#ifndef EK_PYTHON_PY_STREAM_H
#define EK_PYTHON_PY_STREAM_H

#include "binding.h"

namespace ek::python {

// Makes an open stream over a file object: reads call its readinto (or read),
// writes its write, seek and tell its seek and tell. The calls take the GIL
// themselves, so the stream may be used with the GIL released (as the
// library uses a base: from the caller's thread only). A Python exception in
// a call is kept and the call returns EK_READ_ERROR, EK_WRITE_ERROR,
// EK_SEEK_ERROR or EK_TELL_ERROR; py_stream_rethrow raises it. Needs the GIL.
ek_stream *py_stream_create(py::object file);

// Frees the stream; the file object is not closed. Needs the GIL.
void py_stream_delete(ek_stream *stream);

// Raises the first Python exception a call met since the last rethrow, if
// any, else returns. Needs the GIL.
void py_stream_rethrow(ek_stream *stream);

// The position after the last read or seek, for failure sentences: bytes
// of the file object read up to there.
int64_t py_stream_position(ek_stream *stream);

}  // namespace ek::python

#endif  // EK_PYTHON_PY_STREAM_H
