// The record behind an ek_gzfile handle, and the sentences it keeps for
// every failure and for what became of the index beside the file: shared
// by the handle's operations (gzfile.cpp) and the index (gzfile_index.cpp).
// Internal to the library.
#ifndef EK_GZIP_GZFILE_HANDLE_H
#define EK_GZIP_GZFILE_HANDLE_H

#include <cstdint>

#include "ek/ek_gzfile.h"
#include "ek/ek_stream.h"

struct ek_gzfile {
    ek_stream *file;      // the gzip file (its temporary name while writing)
    ek_stream *gz;        // the seekable reader or the parallel writer
    ek_stream *index;     // writing: the index file's temporary name; else null
    char *path;           // the caller's path
    char *index_path;     // path + EK_GZFILE_INDEX_SUFFIX
    char *temp;           // writing: the temporary gzip file; else null
    char *index_temp;     // writing with an index: its temporary file; else null
    ek_stream *gzi;       // writing BGZF: the .gzi file's temporary name; else null
    char *gzi_path;       // writing BGZF: path + EK_GZFILE_GZI_SUFFIX; else null
    char *gzi_temp;       // writing BGZF: the .gzi's temporary file; else null
    int64_t file_size;    // reading: the gzip file's size
    int32_t writing;      // 1 when open for writing
    int32_t opened;       // 1 once open succeeded
    int32_t open_status;  // the status open returned
    int32_t failure;      // the first failure that spoils the file (writing) or a cancel
    int32_t (*progress)(void *, int64_t, int64_t);  // the options' callback, or null
    void *progress_context;                         // its first argument
    int64_t progress_reported;                      // done at its last call
    int32_t error_status;                           // the last failure's status
    int32_t index_status;  // what became of the index (ek_gzfile_index_note)
    char error[512];       // the last failure's sentence
    char note[512];        // the index's sentence
};

namespace ek::gzfile {

// Records a failure: its status and a sentence naming the operation, the
// path, the status in words, and where the streams were.
void fail(ek_gzfile *f, const char *operation, int32_t status, const char *detail = nullptr);
// As fail(), with the C library's text for errno value `error` as detail.
void fail_errno(ek_gzfile *f, const char *operation, int32_t status, int error);
// Says what became of the index: its status and a sentence made of format
// with path and why.
void set_note(ek_gzfile *f, int32_t status, const char *format, const char *path,
              const char *why = "");

// Loads the index beside the file, when there is one, into the opened
// reader f->gz and says what became of it; a missing or unfitting index
// leaves the reader as it was. EK_OK, or the failure that left the reader
// unusable (gzfile_index.cpp).
[[nodiscard]] int32_t load_index(ek_gzfile *f);

}  // namespace ek::gzfile

#endif  // EK_GZIP_GZFILE_HANDLE_H
