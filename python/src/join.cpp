// ek._ek.join_index: the index (and .gzi) of gzip pieces joined end to end,
// through ek_gzindex_join, over files named by path.
#include <Python.h>

#include <cerrno>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "binding.h"

namespace ek::python {

namespace {

// File streams opened by path, closed and freed with their owner.
class Files {
  public:
    Files() = default;
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;
    // Runs only for streams still held: after close_all the list is empty. When open throws
    // partway through join_index, the streams opened before it are closed and freed here.
    ~Files() {
        for (ek_stream *s : streams_) {
            ek_stream_os_close(s);
            ek_stream_os_delete(&s);
        }
    }

    // Opens path; raises OSError (FileNotFoundError, ...) when it cannot.
    ek_stream *open(const std::string &path, int32_t mode) {
        // A null stream becomes std::bad_alloc, which pybind11 raises as MemoryError.
        ek_stream *s = ek_stream_os_create(nullptr);
        if (s == nullptr)
            throw std::bad_alloc();
        if (ek_stream_os_open(s, path.c_str(), mode) != EK_OK) {
            // The stream's own error code is read before the stream is deleted. A code of 0 is
            // replaced by EIO, so PyErr_SetFromErrnoWithFilename always has a real errno to map to
            // an OSError subclass, such as FileNotFoundError for ENOENT.
            errno = ek_stream_os_error(s);
            ek_stream_os_delete(&s);
            if (errno == 0)
                errno = EIO;
            PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
            throw py::error_already_set();
        }
        // Only a successfully opened stream is recorded, so the destructor and close_all never
        // close one that failed to open.
        streams_.push_back(s);
        return s;
    }

    // Closes the streams opened for writing: a file stream flushes there.
    int32_t close_all() {
        int32_t status = EK_OK;
        // Every stream is closed and freed even after a failed close. Only the first failing
        // status is kept.
        for (ek_stream *&s : streams_) {
            const int32_t closed = ek_stream_os_close(s);
            if (status == EK_OK)
                status = closed;
            ek_stream_os_delete(&s);
        }
        streams_.clear();
        return status;
    }

  private:
    std::vector<ek_stream *> streams_;
};

void join_index(const std::vector<std::string> &indexes, const py::object &gzis,
                const std::string &joined, const std::string &target,
                const py::object &gzi_target) {
    const bool with_gzi = !gzis.is_none();
    // Exactly one of the two given is refused. For example, a list for gzis with None for
    // gzi_target makes both sides true and raises.
    if (with_gzi == gzi_target.is_none())
        throw py::value_error("give the pieces' .gzi files and a .gzi target, or neither");
    if (indexes.empty())
        throw py::value_error("no pieces to join");
    const auto gzi_paths =
        with_gzi ? gzis.cast<std::vector<std::string>>() : std::vector<std::string>{};
    if (with_gzi && gzi_paths.size() != indexes.size())
        throw py::value_error("one .gzi file per piece");
    Files files;
    std::vector<ek_stream *> index_streams, gzi_streams;
    // All inputs are opened before either output. A missing piece therefore raises before the
    // target files are opened for writing.
    for (const std::string &path : indexes)
        index_streams.push_back(files.open(path, EK_OPEN_MODE_READ));
    for (const std::string &path : gzi_paths)
        gzi_streams.push_back(files.open(path, EK_OPEN_MODE_READ));
    ek_stream *file = files.open(joined, EK_OPEN_MODE_READ);
    const int32_t create = EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE;
    ek_stream *out = files.open(target, create);
    ek_stream *gzi_out = with_gzi ? files.open(gzi_target.cast<std::string>(), create) : nullptr;
    int32_t status;
    {
        // No Python object is touched inside this block, so the GIL can be released for both the
        // join and the closing.
        py::gil_scoped_release released;
        status = ek_gzindex_join(index_streams.data(), with_gzi ? gzi_streams.data() : nullptr,
                                 static_cast<int32_t>(index_streams.size()), file, out, gzi_out);
        // The outputs flush when closed, so a failed flush is reported too. A failure from the
        // join itself takes priority over a failure from closing.
        const int32_t closed = files.close_all();
        if (status == EK_OK)
            status = closed;
    }
    // This status gets its own ValueError sentence instead of the OSError that raise_status would
    // give it.
    if (status == EK_EXIST_ERROR) {
        PyErr_SetString(PyExc_ValueError,
                        ("joining the indexes of " + joined +
                         " failed: the pieces do not make up the file (a piece missing, "
                         "repeated, out of order or changed)")
                            .c_str());
        throw py::error_already_set();
    }
    if (status != EK_OK)
        raise_status(status, failure("joining the indexes", joined, status));
}

}  // namespace

void bind_join(py::module_ &m) {
    m.def("join_index", &join_index, py::arg("indexes"), py::arg("gzis"), py::arg("joined"),
          py::arg("target"), py::arg("gzi_target"),
          "Writes the index of the gzip file `joined`, made of pieces concatenated in order, "
          "from the pieces' index files (paths as bytes), and with gzis (or None) its .gzi.");
}

}  // namespace ek::python
