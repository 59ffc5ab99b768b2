// The stream over a Python file object (see py_stream.h).
#include "py_stream.h"

#include <Python.h>

#include <cstring>
#include <type_traits>

namespace ek::python {

namespace {

struct PyStream {
    ek_stream header;    // first: the library sees the record through it
    PyObject *file;      // owned reference
    PyObject *readinto;  // its bound readinto, owned; null when it has none
    int64_t position;    // after the last read or seek
    bool open;
    PyObject *saved_type;  // the first exception met, kept for rethrow
    PyObject *saved_value;
    PyObject *saved_traceback;
};
static_assert(std::is_standard_layout_v<PyStream>);
static_assert(offsetof(PyStream, header) == 0);

PyStream *record(ek_stream *stream) {
    return reinterpret_cast<PyStream *>(stream);
}

// Keeps the pending Python exception unless one is kept already, and returns
// status: a failed call keeps its first cause.
int32_t keep_error(PyStream *s, int32_t status) {
    if (s->saved_type == nullptr)
        PyErr_Fetch(&s->saved_type, &s->saved_value, &s->saved_traceback);
    else
        PyErr_Clear();
    return status;
}

// Releases a memory view over the library's buffer, so that a file object
// that kept it cannot touch the buffer later; keeps any pending exception.
void release_view(PyObject *view) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *r = PyObject_CallMethod(view, "release", nullptr);
    if (r == nullptr)
        PyErr_Clear();
    else
        Py_DECREF(r);
    Py_DECREF(view);
    PyErr_Restore(type, value, traceback);
}

// One call of readinto (or read) into at most size bytes: bytes given, 0 at
// the end, or -1 with a Python exception pending.
Py_ssize_t read_once(PyStream *s, char *buffer, Py_ssize_t size) {
    if (s->readinto != nullptr) {
        PyObject *view = PyMemoryView_FromMemory(buffer, size, PyBUF_WRITE);
        if (view == nullptr)
            return -1;
        PyObject *r = PyObject_CallOneArg(s->readinto, view);
        release_view(view);
        if (r == nullptr)
            return -1;
        Py_ssize_t n = r == Py_None ? -2 : PyLong_AsSsize_t(r);
        Py_DECREF(r);
        if (n == -1 && PyErr_Occurred())
            return -1;
        if (n < 0 || n > size) {
            PyErr_SetString(PyExc_OSError, "the file object's readinto returned a bad count");
            return -1;
        }
        return n;
    }
    PyObject *r = PyObject_CallMethod(s->file, "read", "n", size);
    if (r == nullptr)
        return -1;
    Py_buffer view;
    if (PyObject_GetBuffer(r, &view, PyBUF_SIMPLE) != 0) {
        Py_DECREF(r);
        return -1;
    }
    Py_ssize_t n = view.len;
    if (n <= size)
        std::memcpy(buffer, view.buf, static_cast<size_t>(n));
    PyBuffer_Release(&view);
    Py_DECREF(r);
    if (n > size) {
        PyErr_SetString(PyExc_OSError, "the file object's read returned too many bytes");
        return -1;
    }
    return n;
}

int32_t s_read(ek_stream *stream, void *buffer, int32_t size) {
    PyStream *s = record(stream);
    if (size <= 0)
        return 0;
    py::gil_scoped_acquire gil;
    char *at = static_cast<char *>(buffer);
    Py_ssize_t done = 0;
    // A file object may give fewer bytes than asked before its end (a raw
    // file, a socket): ask until the buffer is full or it gives none.
    while (done < size) {
        Py_ssize_t n = read_once(s, at + done, size - done);
        if (n < 0)
            return keep_error(s, EK_READ_ERROR);
        if (n == 0)
            break;
        done += n;
    }
    s->position += done;
    return static_cast<int32_t>(done);
}

int32_t s_write(ek_stream *stream, const void *buffer, int32_t size) {
    PyStream *s = record(stream);
    if (size <= 0)
        return 0;
    py::gil_scoped_acquire gil;
    const char *at = static_cast<const char *>(buffer);
    Py_ssize_t done = 0;
    while (done < size) {
        PyObject *view =
            PyMemoryView_FromMemory(const_cast<char *>(at + done), size - done, PyBUF_READ);
        if (view == nullptr)
            return keep_error(s, EK_WRITE_ERROR);
        PyObject *r = PyObject_CallMethod(s->file, "write", "O", view);
        release_view(view);
        if (r == nullptr)
            return keep_error(s, EK_WRITE_ERROR);
        // A write that returns None (a file object of the old style) took all.
        Py_ssize_t n = r == Py_None ? size - done : PyLong_AsSsize_t(r);
        Py_DECREF(r);
        if (n == -1 && PyErr_Occurred())
            return keep_error(s, EK_WRITE_ERROR);
        if (n <= 0 || n > size - done) {
            PyErr_SetString(PyExc_OSError, "the file object's write took no bytes");
            return keep_error(s, EK_WRITE_ERROR);
        }
        done += n;
    }
    s->position += done;
    return size;
}

int64_t call_tell(PyStream *s) {
    PyObject *r = PyObject_CallMethod(s->file, "tell", nullptr);
    if (r == nullptr)
        return -1;
    long long n = PyLong_AsLongLong(r);
    Py_DECREF(r);
    if (n == -1 && PyErr_Occurred())
        return -1;
    return n;
}

int64_t s_tell(ek_stream *stream) {
    PyStream *s = record(stream);
    py::gil_scoped_acquire gil;
    int64_t n = call_tell(s);
    if (n < 0)
        return keep_error(s, EK_TELL_ERROR);
    return n;
}

int32_t s_seek(ek_stream *stream, int64_t offset, int32_t origin) {
    PyStream *s = record(stream);
    py::gil_scoped_acquire gil;
    PyObject *r = PyObject_CallMethod(s->file, "seek", "Li", static_cast<long long>(offset),
                                      static_cast<int>(origin));
    if (r == nullptr)
        return keep_error(s, EK_SEEK_ERROR);
    Py_DECREF(r);
    int64_t n = call_tell(s);
    if (n < 0)
        return keep_error(s, EK_SEEK_ERROR);
    s->position = n;
    return EK_OK;
}

int32_t s_open(ek_stream *, const char *, int32_t) {
    return EK_OPEN_ERROR;
}
int32_t s_is_open(ek_stream *stream) {
    return record(stream)->open ? EK_OK : EK_OPEN_ERROR;
}
int32_t s_close(ek_stream *stream) {
    record(stream)->open = false;
    return EK_OK;
}
int32_t s_error(ek_stream *) {
    return 0;
}
int32_t s_get_prop(ek_stream *, int32_t, int64_t *) {
    return EK_EXIST_ERROR;
}
int32_t s_set_prop(ek_stream *, int32_t, int64_t) {
    return EK_EXIST_ERROR;
}

// No create or delete slot: py_stream_create and py_stream_delete own the
// record, which holds Python references.
const ek_stream_vtbl kVtbl = {s_open,  s_is_open, s_read,  s_write, s_tell,     s_seek,
                              s_close, s_error,   nullptr, nullptr, s_get_prop, s_set_prop};

}  // namespace

ek_stream *py_stream_create(py::object file) {
    auto *s = new PyStream{};
    s->header.vtbl = &kVtbl;
    s->file = file.release().ptr();
    if (PyObject_HasAttrString(s->file, "readinto"))
        s->readinto = PyObject_GetAttrString(s->file, "readinto");
    s->open = true;
    return &s->header;
}

void py_stream_delete(ek_stream *stream) {
    if (stream == nullptr)
        return;
    PyStream *s = record(stream);
    Py_XDECREF(s->saved_type);
    Py_XDECREF(s->saved_value);
    Py_XDECREF(s->saved_traceback);
    Py_XDECREF(s->readinto);
    Py_XDECREF(s->file);
    delete s;
}

void py_stream_rethrow(ek_stream *stream) {
    PyStream *s = record(stream);
    if (s->saved_type == nullptr)
        return;
    PyErr_Restore(s->saved_type, s->saved_value, s->saved_traceback);
    s->saved_type = s->saved_value = s->saved_traceback = nullptr;
    throw py::error_already_set();
}

int64_t py_stream_position(ek_stream *stream) {
    return record(stream)->position;
}

}  // namespace ek::python
