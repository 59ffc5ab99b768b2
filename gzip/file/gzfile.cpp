// gzip files by path: a file stream under the seekable reader or the
// parallel writer, the index beside the file, a temporary file renamed at
// close, and a sentence for every failure. Nothing here decodes or encodes.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ek/ek_gzfile.h"
#include "ek/ek_os.h"
#include "ek/ek_stream_gzindex.h"
#include "ek/ek_stream_os.h"
#include "ek/ek_stream_pgz.h"
#include "gzfile_handle.h"
#include "gzfile_temp.h"
#include "record.h"

namespace {

using ek::gzfile::close_synced;
using ek::gzfile::describe_errno;
using ek::gzfile::fail;
using ek::gzfile::fail_errno;
using ek::gzfile::joined;
using ek::gzfile::load_index;
using ek::gzfile::make_temporary;
using ek::gzfile::remove_temporary;
using ek::gzfile::set_note;

constexpr int32_t kMaxReadThreads = 256;
constexpr size_t kSuffixLength = sizeof(EK_GZFILE_INDEX_SUFFIX) - 1;
constexpr size_t kGziSuffixLength = sizeof(EK_GZFILE_GZI_SUFFIX) - 1;

// Accepts "r" for reading, or "w" followed by at most one digit for writing. Plain "w" gives level
// 6 and "w3" gives level 3. For "r", *level is left as it was. Any other string, such as "rw",
// "w10" or "wx", gives EK_PARAM_ERROR.
[[nodiscard]] int32_t parse_mode(const char *mode, int32_t *writing, int32_t *level) {
    if (mode == nullptr)
        return EK_PARAM_ERROR;
    if (std::strcmp(mode, "r") == 0) {
        *writing = 0;
        return EK_OK;
    }
    if (mode[0] != 'w')
        return EK_PARAM_ERROR;
    *writing = 1;
    *level = 6;
    if (mode[1] == '\0')
        return EK_OK;
    // mode[1] is checked first, and only a digit lets mode[2] be read, so the read never passes
    // the string's terminating NUL.
    if (mode[1] < '0' || mode[1] > '9' || mode[2] != '\0')
        return EK_PARAM_ERROR;
    *level = mode[1] - '0';
    return EK_OK;
}

// Creates the file stream and the seekable gzip reader, opens the path and records the file's size
// for progress. It then applies threads and decoder, stacks the reader on the file stream and
// opens it. The index beside the file is loaded only when the options ask for one. Each failure is
// recorded in the handle and returned; streams already created stay in the handle for release to
// free.
[[nodiscard]] int32_t open_reading(ek_gzfile *f, const ek_gzfile_options &o) {
    if (o.threads < 0 || o.threads > kMaxReadThreads) {
        fail(f, "open", EK_PARAM_ERROR, "threads out of range");
        return EK_PARAM_ERROR;
    }
    f->file = ek_stream_os_create(nullptr);
    f->gz = ek_stream_gzindex_create(nullptr);
    if (f->file == nullptr || f->gz == nullptr) {
        fail(f, "open", EK_MEM_ERROR);
        return EK_MEM_ERROR;
    }
    int32_t status = ek_stream_os_open(f->file, f->path, EK_OPEN_MODE_READ);
    if (status != EK_OK) {
        fail_errno(f, "open", status, ek_stream_os_error(f->file));
        return status;
    }
    // A failed stat leaves file_size as it was and the open goes on; the size only serves as the
    // total passed to the progress callback.
    struct stat st {};
    if (stat(f->path, &st) == 0)
        f->file_size = static_cast<int64_t>(st.st_size);
    // status is EK_OK here from the successful open, so the chain of status checks starts clean;
    // threads 0 leaves the reader's thread count unset.
    if (o.threads > 0)
        status = ek_stream_gzindex_set_prop_int64(f->gz, EK_STREAM_PROP_THREADS, o.threads);
    if (status == EK_OK && o.decoder != nullptr)
        status = ek_stream_gzindex_set_decoder(f->gz, o.decoder);
    if (status == EK_OK)
        status = ek_stream_set_base(f->gz, f->file);
    if (status == EK_OK)
        status = ek_stream_gzindex_open(f->gz, nullptr, EK_OPEN_MODE_READ);
    if (status != EK_OK) {
        fail(f, "open", status);
        return status;
    }
    if (o.index != 0)
        return load_index(f);
    // Reading without the index is no failure: the note carries EK_OPEN_ERROR while the open still
    // returns EK_OK.
    set_note(f, EK_OPEN_ERROR, "no index used: %s not asked for", f->index_path);
    return EK_OK;
}

// Opens a file stream on a new temporary file beside path.
[[nodiscard]] int32_t open_temporary(ek_gzfile *f, const char *path, char **name,
                                     ek_stream **stream) {
    *name = make_temporary(path);
    if (*name == nullptr) {
        // errno is taken right away, before any other call can change it. ENOMEM becomes
        // EK_MEM_ERROR and any other cause EK_OPEN_ERROR.
        const int error = errno;
        fail_errno(f, "open", error == ENOMEM ? EK_MEM_ERROR : EK_OPEN_ERROR, error);
        return f->error_status;
    }
    *stream = ek_stream_os_create(nullptr);
    if (*stream == nullptr) {
        fail(f, "open", EK_MEM_ERROR);
        return EK_MEM_ERROR;
    }
    const int32_t status =
        ek_stream_os_open(*stream, *name, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
    if (status != EK_OK)
        fail_errno(f, "open", status, ek_stream_os_error(*stream));
    return status;
}

// Checks threads and the level against the compressor's range, creates the parallel writer, and
// opens temporary files for the gzip data. It also opens one for the index when asked, and one for
// the .gzi with BGZF framing. Then it sets members, level, threads and the index and gzi targets,
// stacks the writer on the temporary file and opens it. Final paths are touched only at close, by
// commit.
[[nodiscard]] int32_t open_writing(ek_gzfile *f, const ek_gzfile_options &o, int32_t level) {
    if (o.threads < 0 || o.threads > EK_STREAM_PGZ_MAX_THREADS) {
        fail(f, "open", EK_PARAM_ERROR, "threads out of range");
        return EK_PARAM_ERROR;
    }
    if (o.compressor != nullptr &&
        (level < o.compressor->min_level || level > o.compressor->max_level)) {
        fail(f, "open", EK_PARAM_ERROR, "the level is outside the compressor's levels");
        return EK_PARAM_ERROR;
    }
    f->gz = ek_stream_pgz_create(nullptr);
    if (f->gz == nullptr) {
        fail(f, "open", EK_MEM_ERROR);
        return EK_MEM_ERROR;
    }
    int32_t status = open_temporary(f, f->path, &f->temp, &f->file);
    // Only a positive index opens an index temporary; the default -1 was already turned into 0 for
    // writing by ek_gzfile_open.
    if (status == EK_OK && o.index > 0)
        status = open_temporary(f, f->index_path, &f->index_temp, &f->index);
    // BGZF has bgzip's index beside it, as ekgz --bgzf writes it.
    if (status == EK_OK && o.framing == EK_PGZ_BGZF) {
        f->gzi_path = joined(f->path, EK_GZFILE_GZI_SUFFIX, kGziSuffixLength);
        if (f->gzi_path == nullptr) {
            status = EK_MEM_ERROR;
            fail(f, "open", status);
        } else {
            status = open_temporary(f, f->gzi_path, &f->gzi_temp, &f->gzi);
        }
    }
    if (status != EK_OK)
        return status;
    // A framing of 0 or more sets the member layout outright. Otherwise a compressor without
    // EK_PGZ_CAP_CONTINUE forces independent members. With neither, the writer's own layout stays.
    status = o.compressor != nullptr ? ek_stream_pgz_set_compressor(f->gz, o.compressor) : EK_OK;
    if (status == EK_OK && o.framing >= 0)
        status = ek_stream_pgz_set_prop_int64(f->gz, EK_STREAM_PROP_MEMBERS, o.framing);
    else if (status == EK_OK && o.compressor != nullptr &&
             (o.compressor->caps & EK_PGZ_CAP_CONTINUE) == 0)
        status = ek_stream_pgz_set_prop_int64(f->gz, EK_STREAM_PROP_MEMBERS, EK_PGZ_INDEPENDENT);
    if (status == EK_OK)
        status = ek_stream_pgz_set_prop_int64(f->gz, EK_STREAM_PROP_COMPRESS_LEVEL, level);
    if (status == EK_OK && o.threads > 0)
        status = ek_stream_pgz_set_prop_int64(f->gz, EK_STREAM_PROP_THREADS, o.threads);
    if (status == EK_OK && f->index != nullptr)
        status = ek_stream_pgz_set_index_target(f->gz, f->index);
    if (status == EK_OK && f->gzi != nullptr)
        status = ek_stream_pgz_set_gzi_target(f->gz, f->gzi);
    if (status == EK_OK)
        status = ek_stream_set_base(f->gz, f->file);
    if (status == EK_OK)
        status = ek_stream_pgz_open(f->gz, nullptr, EK_OPEN_MODE_WRITE);
    if (status != EK_OK) {
        fail(f, "open", status);
        return status;
    }
    if (f->index != nullptr)
        set_note(f, EK_OK, "index %s will be written at close", f->index_path);
    else
        set_note(f, EK_OPEN_ERROR, "no index written: %s not asked for", f->index_path);
    return EK_OK;
}

// Renames a finished temporary file to its final path; nothing for none.
[[nodiscard]] int32_t commit(ek_gzfile *f, char *&temp, const char *path) {
    // temp is taken by reference, so a successful rename frees and clears the name, and the later
    // remove_temporary calls no longer see it; after a failed rename it stays set and is removed.
    if (temp == nullptr)
        return EK_OK;
    if (ek_os_rename(temp, path) != EK_OK) {
        fail_errno(f, "close", EK_WRITE_ERROR, errno);
        return EK_WRITE_ERROR;
    }
    std::free(temp);
    temp = nullptr;
    return EK_OK;
}

// Ends a writer: the member's tail and the index, the syncs, the renames;
// on any failure the temporary files go.
int32_t close_writing(ek_gzfile *f) {
    // For an opened handle, the first recorded write failure or cancel decides. A handle whose
    // open failed carries its open status, so nothing is committed.
    int32_t status = f->opened != 0 ? f->failure : f->open_status;
    if (f->gz != nullptr && ek_stream_pgz_is_open(f->gz) == EK_OK) {
        // The writer writes its tail and index only while no failure is recorded; otherwise it is
        // deleted unclosed and the temporary files are removed below.
        if (status == EK_OK) {
            const int32_t closed = ek_stream_pgz_close(f->gz);
            if (closed != EK_OK) {
                status = closed;
                fail(f, "close", closed, "the compressed tail or the index was not written");
            }
        }
    }
    ek_stream_pgz_delete(&f->gz);
    // was_ok keeps an earlier, more specific failure message from being replaced by the sync
    // message.
    const bool was_ok = status == EK_OK;
    // Each close_synced is given the running status and gives it back, so all three streams are
    // synced and closed in turn and the first failure carries on.
    status = close_synced(f->file, status);
    status = close_synced(f->index, status);
    status = close_synced(f->gzi, status);
    if (was_ok && status != EK_OK)
        fail(f, "close", status, "sync or close of the temporary file failed");
    // The gzip file goes in place first: an index that cannot follow it
    // fails the close, the file staying (an older index beside it no
    // longer fits and is ignored by readers).
    if (status == EK_OK)
        status = commit(f, f->temp, f->path);
    if (status == EK_OK)
        status = commit(f, f->index_temp, f->index_path);
    if (status == EK_OK)
        status = commit(f, f->gzi_temp, f->gzi_path);
    // After a full commit every temporary name is null. After a failure, the files not yet renamed
    // are removed here, while a gzip file already renamed stays.
    remove_temporary(f->temp);
    remove_temporary(f->index_temp);
    remove_temporary(f->gzi_temp);
    return status;
}

// Records a reading failure and gives its status. With the index beside
// the file loaded, the file has the size the index was made for, so a span
// that runs out of compressed bytes is damaged data, not a file cut short.
int32_t decoding_failed(ek_gzfile *f, const char *operation, int32_t status, const char *detail) {
    // With no index loaded, EK_BUF_ERROR stays as it is, since the file may really have been cut
    // short; only a loaded index turns it into EK_DATA_ERROR.
    if (status == EK_BUF_ERROR && f->index_status == EK_OK) {
        status = EK_DATA_ERROR;
        if (detail == nullptr)
            detail = "a span of the index needs more compressed bytes than it has";
    }
    fail(f, operation, status, detail);
    return status;
}

// Frees all that a handle holds, in either direction. The writer or the reader is picked by
// f.writing, and each of the three file streams is closed if still open. Any temporaries left are
// removed and the three paths freed. Nothing is renamed, so an abandon or a failed open leaves
// every final path as it was.
void release(ek_gzfile &f) {
    if (f.gz != nullptr) {
        if (f.writing != 0)
            ek_stream_pgz_delete(&f.gz);
        else
            ek_stream_gzindex_delete(&f.gz);
    }
    ek_stream **files[] = {&f.file, &f.index, &f.gzi};
    for (ek_stream **stream : files) {
        if (*stream != nullptr) {
            if (ek_stream_os_is_open(*stream) == EK_OK)
                (void)ek_stream_os_close(*stream);
            ek_stream_os_delete(stream);
        }
    }
    remove_temporary(f.temp);
    remove_temporary(f.index_temp);
    remove_temporary(f.gzi_temp);
    std::free(f.path);
    std::free(f.index_path);
    std::free(f.gzi_path);
}

// Calls the progress callback when a step has been done since its last
// call; a cancel spoils the handle. Gives the handle's failure.
[[nodiscard]] int32_t report_progress(ek_gzfile *f) {
    // A recorded failure is returned by every later call, so after a cancel all further reads and
    // writes fail with EK_CANCEL_ERROR.
    if (f->failure != EK_OK || f->progress == nullptr)
        return f->failure;
    int64_t done = 0;
    if (f->writing != 0)
        (void)ek_stream_pgz_get_prop_int64(f->gz, EK_STREAM_PROP_TOTAL_OUT, &done);
    else
        done = ek_stream_os_tell(f->file);
    // The step counts from the last reported value: with 0 reported, the callback waits until done
    // reaches EK_GZFILE_PROGRESS_STEP. Reading reports the compressed file offset against
    // file_size. Writing reports the writer's TOTAL_OUT with -1 as the total.
    if (done - f->progress_reported < EK_GZFILE_PROGRESS_STEP)
        return EK_OK;
    f->progress_reported = done;
    if (f->progress(f->progress_context, done, f->writing != 0 ? -1 : f->file_size) != 0) {
        f->failure = EK_CANCEL_ERROR;
        fail(f, f->writing != 0 ? "write" : "read", f->failure,
             "cancelled by the progress callback");
    }
    return f->failure;
}

// Gives the handle only when it opened and in the wanted direction; a reader passed to write, or a
// handle whose open failed, gives EK_OPEN_ERROR.
ek_gzfile *open_handle(ek_gzfile *file, int32_t writing, int32_t *status) {
    if (file == nullptr) {
        *status = EK_PARAM_ERROR;
        return nullptr;
    }
    if (file->opened == 0 || file->writing != writing) {
        *status = EK_OPEN_ERROR;
        return nullptr;
    }
    *status = EK_OK;
    return file;
}

}  // namespace

extern "C" {

EK_API void ek_gzfile_options_init(ek_gzfile_options *options) {
    if (options == nullptr)
        return;
    // 0 leaves the thread count unset, index -1 lets ek_gzfile_open decide by the mode, and
    // framing -1 leaves the member layout to the writer or the compressor's caps.
    options->threads = 0;
    options->index = -1;
    options->decoder = nullptr;
    options->progress = nullptr;
    options->progress_context = nullptr;
    options->compressor = nullptr;
    options->framing = -1;
}

EK_API int32_t ek_gzfile_open(const char *path, const char *mode, const ek_gzfile_options *options,
                              ek_gzfile **out) {
    if (out == nullptr)
        return EK_PARAM_ERROR;
    ek_gzfile *f = ek::create_record<ek_gzfile>(out);
    if (f == nullptr)
        return EK_MEM_ERROR;
    // index_status starts as EK_OPEN_ERROR, so decoding_failed keeps EK_BUF_ERROR as a possibly
    // truncated file until it becomes EK_OK.
    f->index_status = EK_OPEN_ERROR;
    int32_t status = EK_OK;
    if (path == nullptr) {
        status = EK_PARAM_ERROR;
        fail(f, "open", status, "no path given");
    } else {
        f->path = joined(path, "", 0);
        f->index_path = joined(path, EK_GZFILE_INDEX_SUFFIX, kSuffixLength);
        if (f->path == nullptr || f->index_path == nullptr) {
            status = EK_MEM_ERROR;
            fail(f, "open", status);
        }
    }
    // Matches parse_mode's default for plain "w"; a reader ignores it.
    int32_t level = 6;
    if (status == EK_OK && parse_mode(mode, &f->writing, &level) != EK_OK) {
        status = EK_PARAM_ERROR;
        fail(f, "open", status, "the mode is \"r\", \"w\" or \"w0\" to \"w9\"");
    }
    ek_gzfile_options o{};
    ek_gzfile_options_init(&o);
    // The caller's options replace the defaults wholesale, so a caller's struct should start from
    // ek_gzfile_options_init.
    if (options != nullptr)
        o = *options;
    // A negative index resolves by the mode: 1, load it, for reading; 0, write none, for writing.
    if (o.index < 0)
        o.index = f->writing != 0 ? 0 : 1;
    f->progress = o.progress;
    f->progress_context = o.progress_context;
    (void)std::snprintf(f->note, sizeof f->note, "no index: the file is not open");
    if (status == EK_OK)
        status = f->writing != 0 ? open_writing(f, o, level) : open_reading(f, o);
    // open_status is what close returns for a handle that never opened.
    f->open_status = status;
    f->opened = status == EK_OK ? 1 : 0;
    return status;
}

EK_API int32_t ek_gzfile_read(ek_gzfile *file, void *buffer, int32_t size) {
    int32_t status = EK_OK;
    ek_gzfile *f = open_handle(file, 0, &status);
    if (f == nullptr)
        return status;
    status = report_progress(f);
    if (status != EK_OK)
        return status;
    const int32_t n = ek_stream_gzindex_read(f->gz, buffer, size);
    // A negative count is an error code, sent through decoding_failed; 0 or more is the bytes
    // read.
    if (n < 0)
        return decoding_failed(f, "read", n, nullptr);
    return n;
}

EK_API int32_t ek_gzfile_write(ek_gzfile *file, const void *buffer, int32_t size) {
    int32_t status = EK_OK;
    ek_gzfile *f = open_handle(file, 1, &status);
    if (f == nullptr)
        return status;
    // A bad size or buffer is returned without being recorded in f->failure, so unlike a short
    // write it does not spoil the handle.
    if (size < 0 || (buffer == nullptr && size > 0))
        return EK_PARAM_ERROR;
    status = report_progress(f);
    if (status != EK_OK)
        return status;
    const int32_t n = ek_stream_pgz_write(f->gz, buffer, size);
    // A short write spoils the handle. A negative n is kept, while a count below size becomes
    // EK_WRITE_ERROR. Either way it blocks later writes and the commit at close.
    if (n != size) {
        f->failure = n < 0 ? n : EK_WRITE_ERROR;
        fail(f, "write", f->failure);
        return f->failure;
    }
    return n;
}

EK_API int32_t ek_gzfile_seek(ek_gzfile *file, int64_t offset, int32_t origin) {
    int32_t status = EK_OK;
    ek_gzfile *f = open_handle(file, 0, &status);
    if (f == nullptr)
        return status;
    // Seeking skips the progress report but still honours a recorded failure such as a cancel.
    if (f->failure != EK_OK)
        return f->failure;
    status = ek_stream_gzindex_seek(f->gz, offset, origin);
    if (status != EK_OK) {
        char detail[96];
        (void)std::snprintf(detail, sizeof detail, "to %" PRId64 " from %s", offset,
                            origin == EK_SEEK_SET   ? "the start"
                            : origin == EK_SEEK_CUR ? "the current offset"
                            : origin == EK_SEEK_END ? "the end"
                                                    : "an unknown origin");
        status = decoding_failed(f, "seek", status, detail);
    }
    return status;
}

EK_API int64_t ek_gzfile_tell(ek_gzfile *file) {
    if (file == nullptr)
        return EK_PARAM_ERROR;
    if (file->opened == 0)
        return EK_OPEN_ERROR;
    // Reading gives the reader's position. Writing gives the writer's TOTAL_IN count, or the
    // negative status of a failed property read in its place.
    if (file->writing == 0)
        return ek_stream_gzindex_tell(file->gz);
    int64_t in = 0;
    const int32_t status = ek_stream_pgz_get_prop_int64(file->gz, EK_STREAM_PROP_TOTAL_IN, &in);
    return status == EK_OK ? in : status;
}

EK_API int32_t ek_gzfile_close(ek_gzfile *file) {
    if (file == nullptr)
        return EK_OK;
    // For a reader this is EK_OK when it opened, else its open status. close_writing works out a
    // writer's status itself, from open_status or the recorded failure.
    int32_t status = file->opened != 0 ? EK_OK : file->open_status;
    if (file->writing != 0)
        status = close_writing(file);
    ek::delete_record<ek_gzfile>(&file, release);
    return status;
}

EK_API int32_t ek_gzfile_save_index(ek_gzfile *file) {
    // Only an opened reader can save; the index is written from the reader's state to index_path.
    if (file == nullptr || file->writing != 0 || file->opened == 0)
        return EK_PARAM_ERROR;
    const int32_t status = ek::gzfile::save_index(file->gz, file->index_path);
    if (status != EK_OK)
        fail(file, "index save", status);
    return status;
}

EK_API void ek_gzfile_abandon(ek_gzfile *file) {
    // release() removes the temporary files without renaming them.
    if (file != nullptr)
        ek::delete_record<ek_gzfile>(&file, release);
}

EK_API const char *ek_gzfile_error(ek_gzfile *file, int32_t *status) {
    if (file == nullptr) {
        if (status != nullptr)
            *status = EK_PARAM_ERROR;
        return "no gzip file: the handle is null (opening it ran out of memory?)";
    }
    // status may be null; the handle's last error status goes there otherwise.
    if (status != nullptr)
        *status = file->error_status;
    return file->error;
}

EK_API const char *ek_gzfile_index_note(ek_gzfile *file, int32_t *status) {
    if (file == nullptr) {
        if (status != nullptr)
            *status = EK_PARAM_ERROR;
        return "no gzip file: the handle is null";
    }
    // status may be null; otherwise it gets index_status, which says whether an index was loaded.
    if (status != nullptr)
        *status = file->index_status;
    return file->note;
}

}  // extern "C"
