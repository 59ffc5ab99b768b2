// What the parts of the extension module ek._ek share: the exception
// mapping of the library's statuses, the reading of a whole stream into
// bytes, and the functions that add each part's names to the module.
#ifndef EK_PYTHON_BINDING_H
#define EK_PYTHON_BINDING_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "ek.h"

namespace ek::python {

namespace py = pybind11;

// Raises the Python exception for a failed call's status with the sentence
// given: ek.BadGzipFile for damaged data, EOFError for data that ends inside
// a member, MemoryError, ValueError for a refused argument, OSError else.
[[noreturn]] void raise_status(int32_t status, const std::string &sentence);

// Raises ValueError("I/O operation on closed file."), as io's files do.
[[noreturn]] void raise_closed();

// "op of NAME failed: <the library's words for status>", the start of every
// failure's sentence.
std::string failure(const char *op, const std::string &name, int32_t status);

// Reads an open reading stream from its position to its end into one bytes
// object, with the GIL released while the library decodes. size_hint, when
// not negative, is the bytes expected. On failure returns the status and
// leaves out empty; out holds the bytes read on success.
int32_t read_to_end(ek_stream *stream, int64_t size_hint, py::object &out);

// The module's parts; each adds its names to m.
void bind_reader(py::module_ &m);
void bind_writer(py::module_ &m);
void bind_oneshot(py::module_ &m);
void bind_join(py::module_ &m);

}  // namespace ek::python

#endif  // EK_PYTHON_BINDING_H
