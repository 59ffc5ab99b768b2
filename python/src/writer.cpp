// ek._ek.Writer: the parallel gzip writer into a new file (through a
// temporary file renamed at close) or into a Python file object, with the
// library's index and bgzip's .gzi written beside it when asked.
#include <Python.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "binding.h"
#include "py_stream.h"

namespace ek::python {

namespace {

// A file made at a temporary name beside its final path, renamed there by
// commit; removed when dropped without it.
class TempFile {
  public:
    // Tries eight random letters after the final path with O_EXCL, retrying only on EEXIST; after
    // 101 tries, or on any other error, OSError names the final path.
    explicit TempFile(std::string final) : final_(std::move(final)) {
        // "PATH.XXXXXXXX", made with O_EXCL so no other file is taken over;
        // 0666 less the umask, as a new file gets.
        static const char kLetters[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device seed;
        std::mt19937 pick(seed());
        // sizeof kLetters counts the terminating NUL, so 0 to sizeof - 2 covers exactly the 62
        // letters.
        std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
        for (int attempt = 0;; ++attempt) {
            std::string name = final_ + ".";
            for (int i = 0; i < 8; ++i)
                name += kLetters[letter(pick)];
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                temp_ = name;
                break;
            }
            if (errno != EEXIST || attempt == 100) {
                PyErr_SetFromErrnoWithFilename(PyExc_OSError, final_.c_str());
                throw py::error_already_set();
            }
        }
        stream_ = ek_stream_os_create(nullptr);
        if (stream_ == nullptr) {
            (void)ek_os_unlink(temp_.c_str());
            throw std::bad_alloc();
        }
        if (ek_stream_os_open(stream_, temp_.c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE) !=
            EK_OK) {
            // errno is read from the stream before it is deleted, so OSError reports why the open
            // failed, and the claimed temporary name is removed.
            errno = ek_stream_os_error(stream_);
            ek_stream_os_delete(&stream_);
            (void)ek_os_unlink(temp_.c_str());
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, temp_.c_str());
            throw py::error_already_set();
        }
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() { drop(); }

    ek_stream *stream() const { return stream_; }
    const std::string &final_path() const { return final_; }

    // Syncs the file to disk and closes it; EK_OK or EK_WRITE_ERROR.
    int32_t finish() {
        if (stream_ == nullptr)
            return EK_WRITE_ERROR;
        // Reaches the FILE* inside the library's os stream to flush and fsync, so the bytes are on
        // disk before commit renames the file; the stream is closed and freed even after a
        // failure, which leaves drop nothing to close.
        auto *os = reinterpret_cast<ek_stream_os *>(stream_);
        int32_t status = EK_OK;
        if (os->handle == nullptr || std::fflush(os->handle) != 0 ||
            ::fsync(fileno(os->handle)) != 0)
            status = EK_WRITE_ERROR;
        if (ek_stream_os_close(stream_) != EK_OK)
            status = EK_WRITE_ERROR;
        ek_stream_os_delete(&stream_);
        return status;
    }

    // Renames the finished file to its final path; EK_OK or EK_WRITE_ERROR.
    int32_t commit() {
        if (ek_os_rename(temp_.c_str(), final_.c_str()) != EK_OK)
            return EK_WRITE_ERROR;
        // Clearing temp_ keeps drop from unlinking the file now at its final name.
        temp_.clear();
        return EK_OK;
    }

    // Closes and removes the temporary file, if still there.
    void drop() {
        // A second call finds stream_ null and temp_ empty and does nothing.
        if (stream_ != nullptr) {
            if (ek_stream_os_is_open(stream_) == EK_OK)
                (void)ek_stream_os_close(stream_);
            ek_stream_os_delete(&stream_);
        }
        if (!temp_.empty())
            (void)ek_os_unlink(temp_.c_str());
        temp_.clear();
    }

  private:
    std::string final_;
    std::string temp_;
    ek_stream *stream_ = nullptr;
};

class Writer {
  public:
    // target: the path as bytes, or a file object; index and gzi: paths as
    // bytes, or None for no such index.
    Writer(const py::object &target, std::string name, int32_t level, int32_t threads,
           int32_t framing, const py::object &index, const py::object &gzi, int64_t spacing)
        : name_(std::move(name)) {
        // A bytes target is a path written through a TempFile; otherwise the file object's stream,
        // owned by python_, becomes the base.
        if (py::isinstance<py::bytes>(target)) {
            file_ = std::make_unique<TempFile>(target.cast<std::string>());
            base_ = file_->stream();
        } else {
            python_ = py_stream_create(target);
            base_ = python_;
        }
        // Each index, when asked for, gets its own TempFile beside its own final path.
        if (!index.is_none())
            index_ = std::make_unique<TempFile>(index.cast<std::string>());
        if (!gzi.is_none())
            gzi_ = std::make_unique<TempFile>(gzi.cast<std::string>());
        pgz_ = ek_stream_pgz_create(nullptr);
        if (pgz_ == nullptr)
            throw std::bad_alloc();
        // Each setting runs only after the one before succeeded; the index targets and the base
        // are set before the open.
        int32_t status = ek_stream_pgz_set_prop_int64(pgz_, EK_STREAM_PROP_COMPRESS_LEVEL, level);
        if (status == EK_OK)
            status = ek_stream_pgz_set_prop_int64(pgz_, EK_STREAM_PROP_THREADS, threads);
        if (status == EK_OK)
            status = ek_stream_pgz_set_prop_int64(pgz_, EK_STREAM_PROP_MEMBERS, framing);
        if (status == EK_OK && spacing > 0)
            status = ek_stream_pgz_set_prop_int64(pgz_, EK_STREAM_PROP_INDEX_SPACING, spacing);
        if (status == EK_OK && index_)
            status = ek_stream_pgz_set_index_target(pgz_, index_->stream());
        if (status == EK_OK && gzi_)
            status = ek_stream_pgz_set_gzi_target(pgz_, gzi_->stream());
        if (status == EK_OK)
            status = ek_stream_set_base(pgz_, base_);
        if (status == EK_OK)
            status = ek_stream_pgz_open(pgz_, nullptr, EK_OPEN_MODE_WRITE);
        // No destructor runs when the constructor throws: pgz_ and the file object's stream are
        // freed here, while the TempFile members drop their files as they are destroyed.
        if (status != EK_OK) {
            ek_stream_pgz_delete(&pgz_);
            if (python_ != nullptr)
                py_stream_delete(python_);
            raise_status(status, failure("open", name_, status));
        }
    }

    ~Writer() {
        // Never finished: the temporary files go, nothing is renamed.
        abort_all();
        if (python_ != nullptr)
            py_stream_delete(python_);
    }

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool closed() const { return pgz_ == nullptr; }

    Py_ssize_t write(const py::object &data) {
        Py_buffer view;
        if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        struct Release {
            Py_buffer *v;
            ~Release() { PyBuffer_Release(v); }
        } release{&view};
        const char *at = static_cast<const char *>(view.buf);
        Py_ssize_t size = view.len;
        int32_t status = EK_OK;
        // Raising needs the GIL, so a closed writer is noted here and raised after the lock is
        // released.
        bool was_closed = false;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> hold(mutex_);
            if (pgz_ == nullptr) {
                was_closed = true;
            } else {
                // Chunks of at most INT32_MAX bytes; the loop stops at the first negative status.
                for (Py_ssize_t done = 0; done < size && status >= 0;) {
                    Py_ssize_t step = size - done < INT32_MAX ? size - done : INT32_MAX;
                    status = ek_stream_pgz_write(pgz_, at + done, static_cast<int32_t>(step));
                    done += step;
                }
            }
        }
        if (was_closed)
            raise_closed();
        // A file object's exception from a write is raised before the status.
        if (python_ != nullptr)
            py_stream_rethrow(python_);
        if (status < 0)
            raise_status(status, failure("write", name_, status));
        // The whole buffer is reported as taken.
        return size;
    }

    int64_t tell() {
        if (pgz_ == nullptr)
            raise_closed();
        int64_t in = 0;
        (void)ek_stream_pgz_get_prop_int64(pgz_, EK_STREAM_PROP_TOTAL_IN, &in);
        return in;
    }

    // Ends the data, writes the indexes, syncs and renames: the file appears
    // under its name only when all of it was written.
    void close() {
        int32_t status = EK_OK;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> hold(mutex_);
            if (pgz_ == nullptr)
                return;
            // Closing pgz writes the last data and the indexes to their streams; pgz_ is null
            // afterwards, so a later close returns at once.
            status = ek_stream_pgz_close(pgz_);
            ek_stream_pgz_delete(&pgz_);
            // Every TempFile is finished even after a failure, so each is closed; status keeps the
            // first error.
            for (TempFile *f : {file_.get(), index_.get(), gzi_.get()}) {
                if (f == nullptr)
                    continue;
                int32_t s = f->finish();
                if (status == EK_OK)
                    status = s;
            }
            if (status == EK_OK) {
                // Renames go data, index, .gzi in turn and stop at the first failure; files
                // renamed before it stay under their final names.
                for (TempFile *f : {file_.get(), index_.get(), gzi_.get()}) {
                    if (f == nullptr)
                        continue;
                    status = f->commit();
                    if (status != EK_OK)
                        break;
                }
            }
            // Committed files have no temporary name left, so only the uncommitted ones are
            // removed.
            abort_files();
        }
        if (python_ != nullptr)
            py_stream_rethrow(python_);
        if (status != EK_OK)
            raise_status(status, failure("close", name_, status));
    }

    // Drops the data: no file is made (what went to a file object stays).
    void abort() {
        // Same lock order as close: GIL released, then the mutex.
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> hold(mutex_);
        abort_all();
    }

  private:
    void abort_all() {
        // pgz_ is deleted without being closed, so no final data is written.
        if (pgz_ != nullptr)
            ek_stream_pgz_delete(&pgz_);
        abort_files();
    }
    void abort_files() {
        for (auto *f : {&file_, &index_, &gzi_})
            if (*f)
                (*f)->drop();
    }

    std::string name_;
    std::unique_ptr<TempFile> file_;
    std::unique_ptr<TempFile> index_;
    std::unique_ptr<TempFile> gzi_;
    // Owns the file object's stream, freed with py_stream_delete; null for a path target.
    ek_stream *python_ = nullptr;
    // Borrowed: either file_'s stream or python_, never freed through this field.
    ek_stream *base_ = nullptr;
    ek_stream *pgz_ = nullptr;
    // Guards pgz_ and the TempFiles across write, close and abort.
    std::mutex mutex_;
};

}  // namespace

void bind_writer(py::module_ &m) {
    py::class_<Writer>(m, "Writer", "The parallel gzip writer as a raw file; ek.open wraps it.")
        .def(py::init<const py::object &, std::string, int32_t, int32_t, int32_t,
                      const py::object &, const py::object &, int64_t>(),
             py::arg("target"), py::arg("name"), py::arg("level"), py::arg("threads"),
             py::arg("framing"), py::arg("index"), py::arg("gzi"), py::arg("spacing"))
        .def_property_readonly("closed", &Writer::closed)
        .def("write", &Writer::write)
        .def("tell", &Writer::tell)
        .def("close", &Writer::close)
        .def("abort", &Writer::abort);
}

}  // namespace ek::python
