// The extension module ek._ek: its exception ek.BadGzipFile, the mapping of
// the library's statuses to Python's exceptions, and the parts' names.
#include <Python.h>

#include "binding.h"

namespace ek::python {

namespace {

// ek.BadGzipFile: made at import, a subclass of gzip.BadGzipFile (so of
// OSError), so that code catching the gzip module's error catches ours.
PyObject *bad_gzip_file = nullptr;

}  // namespace

// Statuses not listed here, such as EK_SYSTEM_ERROR and EK_EXIST_ERROR, keep OSError.
// bad_gzip_file is set when the module is imported, before any binding can run.
[[noreturn]] void raise_status(int32_t status, const std::string &sentence) {
    PyObject *type = PyExc_OSError;
    switch (status) {
        case EK_DATA_ERROR:
            type = bad_gzip_file;
            break;
        case EK_BUF_ERROR:
            type = PyExc_EOFError;
            break;
        case EK_MEM_ERROR:
            type = PyExc_MemoryError;
            break;
        case EK_PARAM_ERROR:
            type = PyExc_ValueError;
            break;
        default:
            break;
    }
    PyErr_SetString(type, sentence.c_str());
    throw py::error_already_set();
}

[[noreturn]] void raise_closed() {
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
    throw py::error_already_set();
}

std::string failure(const char *op, const std::string &name, int32_t status) {
    return std::string(op) + " of " + name + " failed: " + ek_status_string(status);
}

int32_t read_to_end(ek_stream *stream, int64_t size_hint, py::object &out) {
    constexpr Py_ssize_t kFirst = 1 << 20;
    constexpr Py_ssize_t kMaxStep = 1 << 30;
    // With a hint, one byte is added so that the read returning 0 at the end needs no resize. For
    // example, a hint of 100 gives room 101; after 100 bytes, want is 1, the read returns 0, and
    // the loop ends. Without a hint the buffer starts at 1 MiB and doubles, growing by at most 1
    // GiB per step.
    Py_ssize_t room = size_hint >= 0 ? static_cast<Py_ssize_t>(size_hint) + 1 : kFirst;
    PyObject *bytes = PyBytes_FromStringAndSize(nullptr, room);
    if (bytes == nullptr)
        throw py::error_already_set();
    Py_ssize_t used = 0;
    int32_t status = EK_OK;
    for (;;) {
        if (used == room) {
            Py_ssize_t step = room < kMaxStep ? room : kMaxStep;
            if (_PyBytes_Resize(&bytes, room + step) != 0)
                throw py::error_already_set();
            room += step;
        }
        Py_ssize_t want = room - used;
        // ek_stream_read takes an int32_t length, so larger room is filled over several reads.
        if (want > INT32_MAX)
            want = INT32_MAX;
        // The data pointer is taken again on each pass because _PyBytes_Resize may move the
        // object.
        char *at = PyBytes_AS_STRING(bytes) + used;
        int32_t n;
        {
            py::gil_scoped_release released;
            n = ek_stream_read(stream, at, static_cast<int32_t>(want));
        }
        if (n < 0) {
            status = n;
            break;
        }
        if (n == 0)
            break;
        used += n;
    }
    // On failure the partly filled bytes object is dropped.
    if (status != EK_OK) {
        Py_DECREF(bytes);
        out = py::none();
        return status;
    }
    // The result is shrunk to the bytes actually read; zero bytes gives an empty bytes object.
    if (_PyBytes_Resize(&bytes, used) != 0)
        throw py::error_already_set();
    out = py::reinterpret_steal<py::object>(bytes);
    return EK_OK;
}

}  // namespace ek::python

namespace py = pybind11;

PYBIND11_MODULE(_ek, m) {
    namespace ekp = ek::python;
    m.doc() = "The compiled part of the package ek; use the package itself.";
    py::object gzip_error = py::module_::import("gzip").attr("BadGzipFile");
    // The new exception's base is gzip.BadGzipFile, so an except clause for the gzip module's
    // error also catches it.
    ekp::bad_gzip_file = PyErr_NewExceptionWithDoc(
        "ek.BadGzipFile",
        "Damaged gzip data: a bad header, corrupt deflate data, a CRC-32 or length "
        "mismatch, or an index that does not fit the file. A subclass of gzip.BadGzipFile "
        "and so of OSError.",
        gzip_error.ptr(), nullptr);
    if (ekp::bad_gzip_file == nullptr)
        throw py::error_already_set();
    m.attr("BadGzipFile") = py::handle(ekp::bad_gzip_file);
    ekp::bind_reader(m);
    ekp::bind_writer(m);
    ekp::bind_oneshot(m);
    ekp::bind_join(m);
}
