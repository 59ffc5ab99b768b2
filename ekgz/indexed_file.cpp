// The seekable reader over a gzip file and the index beside it.

#include "indexed_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ek/ek_base.h"
#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_os.h"
#include "engines.h"
#include "progress.h"
#include "stream_access.h"

namespace {

// The C library's buffer for the files the reader reads (the index, the
// spans of the gzip file).
constexpr size_t kReadBuffer = 256 * 1024;

// The build's progress callback: the reader calls it on the caller's thread.
int32_t show_progress(void *context, int64_t done, int64_t /*total*/) {
    // The context is always the address of a Progress local to build or verify. Both remove the
    // callback before returning, so the pointer never outlives that object. Only the done count is
    // passed on; the total is dropped.
    static_cast<Progress *>(context)->update(done);
    return 0;
}

// The first bytes of ekgz's own index format.
constexpr char kOwnMagic[] = "EKGZINDX";
// sizeof counts the string literal's terminating NUL, so subtracting 1 gives the eight magic bytes
// that are read and compared without it.
constexpr size_t kOwnMagicSize = sizeof kOwnMagic - 1;

}  // namespace

std::string index_beside(const std::string &gzip_path) {
    // The suffix is appended to the whole path and nothing is trimmed, so "a.gz" gives "a.gz"
    // followed by kIndexSuffix.
    return gzip_path + kIndexSuffix;
}

// An explicit -I file is returned without checking that it exists. If it is absent, import_beside
// then fails to open it and returns false without a word.
std::string index_to_read(const Options &options, const std::string &gzip_path) {
    if (!options.index_file.empty())
        return options.index_file;
    if (path_exists(index_beside(gzip_path)))
        return index_beside(gzip_path);
    if (path_exists(gzip_path + kGziSuffix))
        return gzip_path + kGziSuffix;
    return "";
}

// Unlike index_to_read, this never picks a .gzi and never checks whether anything exists at either
// path.
std::string index_to_write(const Options &options, const std::string &gzip_path) {
    return options.index_file.empty() ? index_beside(gzip_path) : options.index_file;
}

// The destructor body runs before members are destroyed, so the reader is closed while input_, its
// base stream, still exists.
IndexedFile::~IndexedFile() {
    if (reader_ != nullptr) {
        (void)ek_stream_gzindex_close(reader_);
        ek_stream_gzindex_delete(&reader_);
    }
}

// path_ is set first so that every later message names the file. The checks run in order: open,
// regular file, gzip magic, buffer, reader, threads, spacing, span decoder, base stream, open.
// Each rc test skips the remaining steps, so the first failing status is the one reported.
int IndexedFile::open(const std::string &path, int32_t threads, int64_t spacing) {
    path_ = path;
    if (const int error = input_.open(path); error != 0)
        return say_error(path, system_text(error));
    if (!input_.is_regular())
        return say_error(path, "is not a regular file");
    if (!input_.looks_like_gzip())
        return say_error(path, "not in gzip format");
    (void)std::setvbuf(input_.file(), nullptr, _IOFBF, kReadBuffer);
    if (ek_stream_gzindex_create(&reader_) == nullptr)
        return say_error(path, status_text(EK_MEM_ERROR));
    int32_t rc = ek_stream_gzindex_set_prop_int64(reader_, EK_STREAM_PROP_THREADS, threads);
    // A spacing of 0 or less sets nothing and leaves the library's own default.
    if (rc == EK_OK && spacing > 0)
        rc = ek_stream_gzindex_set_prop_int64(reader_, EK_STREAM_PROP_INDEX_SPACING, spacing);
    if (rc == EK_OK)
        rc = choose_span_decoder(reader_);
    if (rc == EK_OK) {
        (void)ek_stream_set_base(reader_, input_.stream());
        rc = ek_stream_gzindex_open(reader_, nullptr, EK_OPEN_MODE_READ);
    }
    if (rc != EK_OK)
        return say_error(path, status_text(rc));
    return kExitOk;
}

// Each path closes and deletes the OS stream it opened. Only a damaged, foreign or unsupported
// index produces a warning; an unopenable path stays silent.
bool IndexedFile::import_beside(const std::string &index_path, int &exit_class) {
    ek_stream *index = ek_stream_os_create(nullptr);
    if (index == nullptr)
        return false;
    int32_t rc = ek_stream_os_open(index, index_path.c_str(), EK_OPEN_MODE_READ);
    if (rc != EK_OK) {
        ek_stream_os_delete(&index);
        return false;  // no index there: nothing to say
    }
    // The whole file is read: in large pieces, not the C library's 4 KiB.
    (void)std::setvbuf(tool_file_of(index), nullptr, _IOFBF, kReadBuffer);
    // The check is a plain string comparison. An -I path equal to FILE.gz.ekidx is held to ekgz's
    // format too, while one written differently, such as "./a.gz.ekidx", skips the magic test.
    if (index_path == index_beside(path_)) {
        char magic[kOwnMagicSize] = {};
        const bool own =
            std::fread(magic, 1, kOwnMagicSize, tool_file_of(index)) == kOwnMagicSize &&
            std::memcmp(magic, kOwnMagic, kOwnMagicSize) == 0;
        (void)ek_stream_os_close(index);
        ek_stream_os_delete(&index);
        if (!own) {
            exit_class = worse_exit(exit_class,
                                    say_warning(path_, "index is not in ekgz's format, ignored"));
            return false;
        }
        // The file is reopened after the 8-byte peek so that the import reads it from byte 0.
        index = ek_stream_os_create(nullptr);
        if (index == nullptr ||
            ek_stream_os_open(index, index_path.c_str(), EK_OPEN_MODE_READ) != EK_OK) {
            ek_stream_os_delete(&index);
            return false;
        }
        (void)std::setvbuf(tool_file_of(index), nullptr, _IOFBF, kReadBuffer);
    }
    rc = ek_stream_gzindex_import(reader_, index);
    (void)ek_stream_os_close(index);
    ek_stream_os_delete(&index);
    // Each status other than EK_OK becomes a warning folded in with worse_exit, so an earlier
    // error class is kept. imported_ is set only on EK_OK.
    switch (rc) {
        case EK_OK:
            imported_ = true;
            return true;
        case EK_EXIST_ERROR:
            exit_class = worse_exit(exit_class,
                                    say_warning(path_, "index belongs to another file, ignored"));
            return false;
        case EK_SUPPORT_ERROR:
            exit_class =
                worse_exit(exit_class, say_warning(path_, "index of an unknown version, ignored"));
            return false;
        default:
            exit_class = worse_exit(exit_class, say_warning(path_, "index is damaged, ignored"));
            return false;
    }
}

int32_t IndexedFile::build(ProgressChoice choice) {
    // Progress is measured against the compressed file's size, which is the input the reader
    // consumes while building.
    Progress progress(choice, path_, input_.info().st_size);
    (void)ek_stream_gzindex_set_progress(reader_, show_progress, &progress);
    const int32_t rc = ek_stream_gzindex_build(reader_);
    (void)ek_stream_gzindex_set_progress(reader_, nullptr, nullptr);
    return rc;
}

bool IndexedFile::verify(ProgressChoice choice, int &exit_class) {
    // This returns early with false when nothing was imported, and with true when the reader
    // reports no unchecked spans. A -1 (not answered) from property also counts as already
    // checked.
    if (!imported_ || property(EK_STREAM_PROP_INDEX_UNCHECKED) <= 0)
        return imported_;
    Progress progress(choice, path_, input_.info().st_size);
    (void)ek_stream_gzindex_set_progress(reader_, show_progress, &progress);
    const int32_t rc = ek_stream_gzindex_verify(reader_);
    (void)ek_stream_gzindex_set_progress(reader_, nullptr, nullptr);
    if (rc == EK_OK)
        return true;
    exit_class = worse_exit(
        exit_class,
        say_warning(path_, rc == EK_DATA_ERROR || rc == EK_BUF_ERROR
                               ? "index does not match the file (" + status_text(rc) + "), ignored"
                               : "index could not be checked (" + status_text(rc) + "), ignored"));
    // Nothing of that index stays: the reader starts again from the start.
    imported_ = false;
    (void)ek_stream_gzindex_close(reader_);
    // Closing and reopening on the same base stream drops the imported points. A failed reopen is
    // reported as an out-of-memory error whatever status it returned.
    if (ek_stream_gzindex_open(reader_, nullptr, EK_OPEN_MODE_READ) != EK_OK)
        exit_class = worse_exit(exit_class, say_error(path_, status_text(EK_MEM_ERROR)));
    return false;
}

// The first failing status is returned: opening the output, then the export, then finish.
int32_t IndexedFile::save(const std::string &index_path, IndexFormat format) {
    Output output;
    int32_t rc = output.to_file(index_path, input_.file());
    if (rc != EK_OK)
        return rc;
    rc = ek_stream_gzindex_export(
        reader_, output.stream(),
        format == IndexFormat::ek ? EK_GZINDEX_FORMAT_EK : EK_GZINDEX_FORMAT_INDEXED_GZIP);
    if (rc != EK_OK)
        return rc;
    return output.finish(nullptr);
}

ReadFailure IndexedFile::failure(int32_t status) const {
    ReadFailure failure;
    failure.status = status;
    failure.decoder_error = ek_stream_gzindex_error(reader_);
    // compressed is false, so at_byte is the reader's uncompressed position from tell rather than
    // a byte of the gzip file.
    failure.compressed = false;
    failure.at_byte = ek_stream_gzindex_tell(reader_);
    return failure;
}

int64_t IndexedFile::property(int32_t id) const {
    int64_t value = -1;
    // Any failure status from the library becomes -1, whatever value may have been written.
    if (ek_stream_gzindex_get_prop_int64(reader_, id, &value) != EK_OK)
        return -1;
    return value;
}
