// ek._ek.compress and ek._ek.decompress: whole byte strings through the
// parallel writer and the seekable reader, over memory streams.
#include <Python.h>

#include <climits>

#include "binding.h"

namespace ek::python {

namespace {

// A stream freed at the end of its scope through its type's delete.
struct Owned {
    // Set by the constructor, which throws std::bad_alloc when a create call returned null, so s
    // is never null afterwards and the destructor always has a stream to delete.
    ek_stream *s;
    explicit Owned(ek_stream *stream) : s(stream) {
        if (s == nullptr)
            throw std::bad_alloc();
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { ek_stream_delete(&s); }
};

// The bytes-like argument, held for the call.
struct View {
    // PyObject_GetBuffer with PyBUF_SIMPLE fills v with one contiguous run of v.len bytes at
    // v.buf, held until the destructor releases it.
    Py_buffer v;
    explicit View(const py::object &data) {
        if (PyObject_GetBuffer(data.ptr(), &v, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    View(const View &) = delete;
    View &operator=(const View &) = delete;
    ~View() { PyBuffer_Release(&v); }
};

// Builds pgz over a memory stream opened for writing, sets level, threads and framing, links the
// two, then feeds all of data through; each step runs only while every earlier one returned EK_OK,
// so status holds the first failure.
py::bytes compress(const py::object &data, int32_t level, int32_t threads, int32_t framing) {
    View in(data);
    Owned mem(ek_stream_mem_create(nullptr));
    Owned pgz(ek_stream_pgz_create(nullptr));
    int32_t status = ek_stream_mem_open_write(mem.s);
    if (status == EK_OK)
        status = ek_stream_pgz_set_prop_int64(pgz.s, EK_STREAM_PROP_COMPRESS_LEVEL, level);
    if (status == EK_OK)
        status = ek_stream_pgz_set_prop_int64(pgz.s, EK_STREAM_PROP_THREADS, threads);
    if (status == EK_OK)
        status = ek_stream_pgz_set_prop_int64(pgz.s, EK_STREAM_PROP_MEMBERS, framing);
    if (status == EK_OK)
        status = ek_stream_set_base(pgz.s, mem.s);
    if (status == EK_OK) {
        // The View keeps the input buffer pinned, so the bytes can be read without the GIL while
        // the writer compresses.
        py::gil_scoped_release released;
        status = ek_stream_pgz_open(pgz.s, nullptr, EK_OPEN_MODE_WRITE);
        const char *at = static_cast<const char *>(in.v.buf);
        for (Py_ssize_t done = 0; status == EK_OK && done < in.v.len;) {
            // One write takes an int32_t count, so long input goes in chunks of at most INT32_MAX:
            // 5,000,000,000 bytes go as 2147483647, 2147483647 and 705032706.
            Py_ssize_t step = in.v.len - done < INT32_MAX ? in.v.len - done : INT32_MAX;
            int32_t n = ek_stream_pgz_write(pgz.s, at + done, static_cast<int32_t>(step));
            if (n < 0)
                status = n;
            done += step;
        }
        // The close runs even after a failed open or write, so the writer is always shut; its
        // status counts only when nothing failed before it.
        int32_t closed = ek_stream_pgz_close(pgz.s);
        if (status == EK_OK)
            status = closed;
    }
    if (status != EK_OK)
        raise_status(status, failure("compress", "data", status));
    const void *out = nullptr;
    int64_t size = 0;
    (void)ek_stream_mem_get_buffer(mem.s, &out, &size);
    // The bytes object is built from the memory stream's buffer before mem is freed at the end of
    // scope, so the buffer it reads is still alive.
    return py::bytes(static_cast<const char *>(out), static_cast<size_t>(size));
}

// Reads data in place through a memory stream under the gzindex reader and gathers every
// uncompressed byte; the -1 passed to read_to_end means the final size is not known in advance.
py::object decompress(const py::object &data, int32_t threads) {
    View in(data);
    Owned mem(ek_stream_mem_create(nullptr));
    Owned gz(ek_stream_gzindex_create(nullptr));
    int32_t status = ek_stream_mem_open_read(mem.s, in.v.buf, in.v.len);
    if (status == EK_OK)
        status = ek_stream_gzindex_set_prop_int64(gz.s, EK_STREAM_PROP_THREADS, threads);
    if (status == EK_OK)
        status = ek_stream_set_base(gz.s, mem.s);
    if (status == EK_OK)
        status = ek_stream_gzindex_open(gz.s, nullptr, EK_OPEN_MODE_READ);
    py::object out;
    if (status == EK_OK) {
        status = read_to_end(gz.s, -1, out);
        if (status < 0) {
            // The offset is read before the close, so the message can say how far decompression
            // got.
            int64_t at = ek_stream_gzindex_tell(gz.s);
            (void)ek_stream_gzindex_close(gz.s);
            raise_status(status, failure("decompress", "data", status) +
                                     ", at uncompressed offset " + std::to_string(at));
        }
        status = ek_stream_gzindex_close(gz.s);
    }
    if (status != EK_OK)
        raise_status(status, failure("decompress", "data", status));
    return out;
}

}  // namespace

void bind_oneshot(py::module_ &m) {
    m.def("compress", &compress, py::arg("data"), py::arg("level"), py::arg("threads"),
          py::arg("framing"));
    m.def("decompress", &decompress, py::arg("data"), py::arg("threads"));
}

}  // namespace ek::python
