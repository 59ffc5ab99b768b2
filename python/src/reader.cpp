// ek._ek.Reader: the seekable gzip reader over a file or a Python file object,
// with the raw-file methods io.BufferedReader calls and the index methods.
#include <Python.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "binding.h"
#include "py_stream.h"

#ifdef EK_PYTHON_ISAL
#include "ek/ek_gzindex_isal.h"
#endif

namespace ek::python {

namespace {

// What run() returns for a reader closed before the call.
constexpr int64_t kClosed = INT64_MIN;

// The size of a point in the library's own index file, and where the count
// and the points lie (docs/gzindex-format.md).
constexpr size_t kHeaderSize = 64;
// The count is four little-endian bytes at offset 48, and point i starts at 64 + 32*i; seek_points
// checks that 64 + 32*count fits the buffer before reading any point.
constexpr size_t kCountAt = 48;
constexpr size_t kPointSize = 32;

// Reads eight bytes as a little-endian unsigned value: starting at p[7] and shifting left, the
// first byte ends lowest, so bytes 01 02 00 00 00 00 00 00 give 0x0201, which is 513.
uint64_t le64(const unsigned char *p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Raises OSError (FileNotFoundError, ...) for a file stream that could not
// open path, from the errno it kept.
[[noreturn]] void raise_open(ek_stream *file, const std::string &path) {
    // errno comes from the stream so PyErr_SetFromErrnoWithFilename picks the matching OSError
    // subclass; a stream that kept no errno reports EIO rather than 0.
    errno = ek_stream_os_error(file);
    if (errno == 0)
        errno = EIO;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
}

// A file stream or a stream over a file object, freed with its owner.
struct Side {
    ek_stream *stream = nullptr;
    bool python = false;
    std::string path;

    // A bytes target is a path opened as a file stream in mode; anything else is taken as a Python
    // file object.
    Side(const py::object &target, int32_t mode) {
        if (py::isinstance<py::bytes>(target)) {
            path = target.cast<std::string>();
            stream = ek_stream_os_create(nullptr);
            if (stream == nullptr)
                throw std::bad_alloc();
            if (ek_stream_os_open(stream, path.c_str(), mode) != EK_OK) {
                // Free deletes the failed stream as the exception from raise_open unwinds, after
                // raise_open has read its errno; no destructor of Side runs for a constructor that
                // throws.
                struct Free {
                    ek_stream *s;
                    ~Free() { ek_stream_os_delete(&s); }
                } free_it{stream};
                stream = nullptr;
                raise_open(free_it.s, path);
            }
        } else {
            python = true;
            stream = py_stream_create(target);
        }
    }
    Side(const Side &) = delete;
    Side &operator=(const Side &) = delete;
    // Closes the stream: a file stream flushes and closes its file.
    int32_t close() {
        // Only a file stream is closed; a file object is left open for its owner.
        if (python)
            return EK_OK;
        return ek_stream_os_close(stream);
    }
    // Frees the stream of either kind, closing a file stream first when it is still open.
    ~Side() {
        if (python) {
            py_stream_delete(stream);
        } else if (stream != nullptr) {
            if (ek_stream_os_is_open(stream) == EK_OK)
                (void)ek_stream_os_close(stream);
            ek_stream_os_delete(&stream);
        }
    }
};

class Reader {
  public:
    // For a path, a directory is refused with EISDIR before any read, and the size comes from the
    // file system.
    Reader(const py::object &source, std::string name, int32_t threads, int64_t spacing)
        : base_(source, EK_OPEN_MODE_READ), name_(std::move(name)) {
        if (!base_.python) {
            if (ek_os_is_dir(base_.path.c_str()) == EK_OK) {
                errno = EISDIR;
                PyErr_SetFromErrnoWithFilename(PyExc_OSError, base_.path.c_str());
                throw py::error_already_set();
            }
            size_ = ek_os_get_file_size(base_.path.c_str());
        } else {
            // The file object's size, for the sentences and the empty case;
            // the reader finds its own way from offset 0 afterwards.
            ek_stream *file = base_.stream;
            // Measures a file object by seeking to its end and reading tell, then seeks back to 0;
            // a failed seek back or an unknown size raises the exception the stream kept.
            if (ek_stream_seek(file, 0, EK_SEEK_END) == EK_OK)
                size_ = ek_stream_tell(file);
            if (ek_stream_seek(file, 0, EK_SEEK_SET) != EK_OK || size_ < 0)
                py_stream_rethrow(file);
        }
        // An empty file reads as no bytes, as the gzip module reads it; the
        // library calls it truncated.
        empty_ = size_ == 0;
        gz_ = ek_stream_gzindex_create(nullptr);
        if (gz_ == nullptr)
            throw std::bad_alloc();
        // Each setting runs only after the one before succeeded, so status holds the first
        // failure.
        int32_t status = ek_stream_gzindex_set_prop_int64(gz_, EK_STREAM_PROP_THREADS, threads);
        if (status == EK_OK && spacing > 0)
            status = ek_stream_gzindex_set_prop_int64(gz_, EK_STREAM_PROP_INDEX_SPACING, spacing);
#ifdef EK_PYTHON_ISAL
        // When EK_PYTHON_ISAL is defined, the decoder and the run decoder from ek_gzindex_isal.h
        // are set on the reader before it opens.
        if (status == EK_OK)
            status = ek_stream_gzindex_set_decoder(gz_, ek_gzindex_decoder_isal());
        if (status == EK_OK)
            status = ek_stream_gzindex_set_run_decoder(gz_, ek_gzindex_run_decoder_isal());
#endif
        if (status == EK_OK)
            status = ek_stream_set_base(gz_, base_.stream);
        if (status == EK_OK) {
            // Opening may read the source, so the GIL is released; a file-object base takes the
            // GIL back for each of its calls.
            py::gil_scoped_release released;
            status = ek_stream_gzindex_open(gz_, nullptr, EK_OPEN_MODE_READ);
        }
        // No destructor runs when the constructor throws, so gz_ is freed here; a file object's
        // own exception is raised before the status is.
        if (status != EK_OK) {
            ek_stream_gzindex_delete(&gz_);
            if (base_.python)
                py_stream_rethrow(base_.stream);
            raise_status(status, failure("open", name_, status));
        }
    }

    ~Reader() {
        // Joins the workers; they never call into Python.
        if (gz_ != nullptr) {
            (void)ek_stream_gzindex_close(gz_);
            ek_stream_gzindex_delete(&gz_);
        }
    }

    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool closed() const {
        return gz_ == nullptr;
    }

    void close() {
        py::gil_scoped_release released;
        // The GIL is released before waiting on the mutex, so a thread holding the mutex that
        // needs the GIL can finish; a second close finds gz_ null and returns.
        std::lock_guard<std::mutex> hold(mutex_);
        if (gz_ == nullptr)
            return;
        (void)ek_stream_gzindex_close(gz_);
        ek_stream_gzindex_delete(&gz_);
        (void)base_.close();
    }

    // Fills the writable buffer, looping because one library read takes at most INT32_MAX bytes
    // and may return fewer; a read of 0 means the end of the data and stops the loop.
    Py_ssize_t readinto(const py::object &target) {
        Py_buffer view;
        if (PyObject_GetBuffer(target.ptr(), &view, PyBUF_WRITABLE) != 0)
            throw py::error_already_set();
        struct Release {
            Py_buffer *v;
            ~Release() { PyBuffer_Release(v); }
        } release{&view};
        char *at = static_cast<char *>(view.buf);
        // An empty file reads as 0 bytes without the library being called.
        Py_ssize_t size = empty_ ? 0 : view.len;
        int64_t done = run([&]() -> int64_t {
            Py_ssize_t got = 0;
            while (got < size) {
                Py_ssize_t want = size - got < INT32_MAX ? size - got : INT32_MAX;
                int32_t n = ek_stream_gzindex_read(gz_, at + got, static_cast<int32_t>(want));
                // Once some bytes have arrived, a failure returns their count so they reach the
                // caller; only a failure with nothing read comes back negative.
                if (n < 0)
                    return got > 0 ? got : n;
                if (n == 0)
                    break;
                got += n;
            }
            return got;
        });
        check(done, "read");
        return static_cast<Py_ssize_t>(done);
    }

    // Returns the rest of the data as one bytes object, sized in advance when the library reports
    // the uncompressed size.
    py::object readall() {
        if (gz_ == nullptr)
            raise_closed();
        if (empty_)
            return py::bytes();
        int64_t size = -1;
        int64_t at = 0;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> hold(mutex_);
            // With a known size the hint passed on is size less the current position: size 1000 at
            // position 400 gives 600; an unknown size gives -1.
            if (gz_ != nullptr &&
                ek_stream_gzindex_get_prop_int64(gz_, EK_STREAM_PROP_UNCOMPRESSED_SIZE, &size) ==
                    EK_OK &&
                size >= 0)
                at = ek_stream_gzindex_tell(gz_);
        }
        py::object out;
        int32_t status;
        {
            // read_to_end takes the GIL back to grow its bytes; the lock
            // keeps other threads off the stream meanwhile.
            py::gil_scoped_release released;
            // Same order as run(): GIL off, mutex, GIL back, never waiting for the mutex while
            // holding the GIL. A close from another thread between the two blocks is caught by the
            // null check.
            std::unique_lock<std::mutex> hold(mutex_);
            py::gil_scoped_acquire again;
            if (gz_ == nullptr)
                raise_closed();
            status = read_to_end(gz_, size >= 0 && at >= 0 ? size - at : -1, out);
            if (status < 0)
                detail_ = where();
        }
        check(status, "read");
        return out;
    }

    // whence follows io: 0 from the start, 1 from the current position, 2 from the end.
    int64_t seek(int64_t offset, int whence) {
        if (whence < 0 || whence > 2) {
            PyErr_Format(PyExc_ValueError, "invalid whence (%d, should be 0, 1 or 2)", whence);
            throw py::error_already_set();
        }
        int64_t result = run([&]() -> int64_t {
            // An empty file has position 0 only.
            if (empty_)
                return offset < 0 ? kNegative : 0;
            int64_t from = whence == 0 ? 0 : ek_stream_gzindex_tell(gz_);
            if (whence == 2) {
                int32_t s = ek_stream_gzindex_seek(gz_, 0, EK_SEEK_END);
                if (s != EK_OK)
                    return s;
                from = ek_stream_gzindex_tell(gz_);
            }
            if (from < 0)
                return from;
            // A target before 0 comes back as kNegative: at position 100 with whence 1, offset
            // -150 fails because -150 < -100.
            if (offset < -from)
                return kNegative;
            int32_t s = ek_stream_gzindex_seek(gz_, from + offset, EK_SEEK_SET);
            // As a file does, a seek past the end goes to the end.
            if (s == EK_SEEK_ERROR)
                s = ek_stream_gzindex_seek(gz_, 0, EK_SEEK_END);
            if (s != EK_OK)
                return s;
            // Returns the position reached, which after a clamped seek is the end of the data.
            return ek_stream_gzindex_tell(gz_);
        });
        if (result == kNegative) {
            PyErr_SetString(PyExc_ValueError, "negative seek position");
            throw py::error_already_set();
        }
        check(result, "seek");
        return result;
    }

    int64_t tell() {
        int64_t at = run([&]() -> int64_t { return ek_stream_gzindex_tell(gz_); });
        check(at, "tell");
        return at;
    }

    void build_full_index() {
        check(run([&]() -> int64_t { return ek_stream_gzindex_build(gz_); }), "index build");
    }

    void export_index(const py::object &target, int32_t format) {
        // The index goes to a new file at a path or to a file object; the file is closed inside
        // the locked call, so a failed close counts as the export's failure.
        Side out(target, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
        int64_t status = run([&]() -> int64_t {
            int32_t s = ek_stream_gzindex_export(gz_, out.stream, format);
            int32_t c = out.close();
            return s != EK_OK ? s : c;
        });
        // A failed export to a path removes the partial file.
        if (status < 0 && !out.python)
            (void)ek_os_unlink(out.path.c_str());
        // A file object's own exception is raised before the status is checked.
        if (out.python)
            py_stream_rethrow(out.stream);
        check(status, "index export");
    }

    void import_index(const py::object &source) {
        Side in(source, EK_OPEN_MODE_READ);
        int64_t status = run([&]() -> int64_t { return ek_stream_gzindex_import(gz_, in.stream); });
        if (in.python)
            py_stream_rethrow(in.stream);
        if (status == kClosed)
            raise_closed();
        const char *why = nullptr;
        // Three statuses mean the index was refused and raise ValueError naming the index and the
        // file; any other failure goes to check.
        switch (status) {
            case EK_EXIST_ERROR:
                why = "it belongs to another file";
                break;
            case EK_DATA_ERROR:
                why = "it is damaged, not an index, or does not fit the file";
                break;
            case EK_SUPPORT_ERROR:
                why = "its version is not one this library reads";
                break;
            default:
                break;
        }
        if (why != nullptr) {
            std::string index = in.python ? std::string("index") : "index " + in.path;
            PyErr_SetString(PyExc_ValueError,
                            (index + " refused for " + name_ + ": " + why).c_str());
            throw py::error_already_set();
        }
        check(status, "index import");
    }

    py::list seek_points() {
        // Points are read back from an export in the library's own format written to memory.
        ek_stream *mem = ek_stream_mem_create(nullptr);
        if (mem == nullptr)
            throw std::bad_alloc();
        struct Free {
            ek_stream *s;
            ~Free() { ek_stream_mem_delete(&s); }
        } free_it{mem};
        if (ek_stream_mem_open_write(mem) != EK_OK)
            throw std::bad_alloc();
        int64_t status = run(
            [&]() -> int64_t { return ek_stream_gzindex_export(gz_, mem, EK_GZINDEX_FORMAT_EK); });
        check(status, "index export");
        const void *data = nullptr;
        int64_t size = 0;
        (void)ek_stream_mem_get_buffer(mem, &data, &size);
        const auto *bytes = static_cast<const unsigned char *>(data);
        py::list points;
        // An export shorter than the header, or one whose count claims more points than its bytes
        // hold, gives an empty list: a count of 3 needs 64 + 96 = 160 bytes.
        if (bytes == nullptr || static_cast<size_t>(size) < kHeaderSize)
            return points;
        size_t count = static_cast<size_t>(bytes[kCountAt]) |
                       static_cast<size_t>(bytes[kCountAt + 1]) << 8 |
                       static_cast<size_t>(bytes[kCountAt + 2]) << 16 |
                       static_cast<size_t>(bytes[kCountAt + 3]) << 24;
        if (kHeaderSize + count * kPointSize > static_cast<size_t>(size))
            return points;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char *p = bytes + kHeaderSize + i * kPointSize;
            // Each tuple holds the value at offset 8 of the point first and the one at offset 0
            // second.
            points.append(py::make_tuple(le64(p + 8), le64(p)));
        }
        return points;
    }

    // -1 when the size could not be found.
    int64_t compressed_size() const {
        return size_;
    }

  private:
    // What seek's lambda returns for a target before 0.
    static constexpr int64_t kNegative = INT64_MIN + 1;

    // Runs f on the stream with the GIL released and the reader's lock
    // held; kClosed when the reader is closed. A failure's position is kept
    // for its sentence.
    template <class F>
    int64_t run(F &&f) {
        int64_t result;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> hold(mutex_);
            if (gz_ == nullptr) {
                result = kClosed;
            } else {
                result = f();
                // kNegative is seek's own signal, not a library failure, so it leaves detail_
                // untouched.
                if (result < 0 && result != kNegative)
                    detail_ = where();
            }
        }
        return result;
    }

    // ", at uncompressed offset X, compressed bytes read up to Y of Z", as
    // ek_gzfile_error says it; under the lock.
    std::string where() {
        // A file object's position is the count its stream keeps, so no call on the file object is
        // made here.
        int64_t at = ek_stream_gzindex_tell(gz_);
        int64_t read =
            base_.python ? py_stream_position(base_.stream) : ek_stream_tell(base_.stream);
        std::string s = ", at uncompressed offset " + std::to_string(at) +
                        ", compressed bytes read up to " + std::to_string(read);
        // " of Z" is added only when the compressed size is known.
        if (size_ >= 0)
            s += " of " + std::to_string(size_);
        return s;
    }

    // Raises for a negative result of run(): the file object's own
    // exception first, else the status's.
    void check(int64_t result, const char *op) {
        // The order matters: closed first, then any exception the file object raised, which
        // py_stream_rethrow raises even when result is not negative, then the status with the
        // position text from where().
        if (result == kClosed)
            raise_closed();
        if (base_.python)
            py_stream_rethrow(base_.stream);
        if (result < 0) {
            int32_t status = static_cast<int32_t>(result);
            raise_status(status, failure(op, name_, status) + detail_);
        }
    }

    // Declared first, so it is built before the constructor body uses its stream.
    Side base_;
    std::string name_;
    // -1 until the size is known, and it stays -1 when it cannot be found.
    int64_t size_ = -1;
    bool empty_ = false;
    // Null once closed; closed() and run() test it.
    ek_stream *gz_ = nullptr;
    // Serialises every use of gz_ across Python threads; it is always taken with the GIL released.
    std::mutex mutex_;
    std::string detail_;
};

}  // namespace

// The fixed readable, writable, seekable and isatty answers and the empty flush are what
// io.BufferedReader asks of a raw file.
void bind_reader(py::module_ &m) {
    py::class_<Reader>(m, "Reader",
                       "The seekable gzip reader as a raw file; ek.open wraps it in "
                       "io.BufferedReader.")
        .def(py::init<const py::object &, std::string, int32_t, int64_t>(), py::arg("source"),
             py::arg("name"), py::arg("threads"), py::arg("spacing"))
        .def("readable", [](Reader &) { return true; })
        .def("writable", [](Reader &) { return false; })
        .def("seekable", [](Reader &) { return true; })
        .def("isatty", [](Reader &) { return false; })
        .def("flush", [](Reader &) {})
        .def_property_readonly("closed", &Reader::closed)
        .def("close", &Reader::close)
        .def("readinto", &Reader::readinto)
        .def("readall", &Reader::readall)
        .def("seek", &Reader::seek, py::arg("offset"), py::arg("whence") = 0)
        .def("tell", &Reader::tell)
        .def("build_full_index", &Reader::build_full_index)
        .def("export_index", &Reader::export_index)
        .def("import_index", &Reader::import_index)
        .def("seek_points", &Reader::seek_points)
        .def_property_readonly("compressed_size", &Reader::compressed_size);
}

}  // namespace ek::python
