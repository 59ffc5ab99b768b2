// The files ek_gzfile makes beside a path: temporary files with a random
// name, synced to disk and renamed over their target only when complete, and
// the index of a file read, saved that way. Internal to the library.
#ifndef EK_GZIP_GZFILE_TEMP_H
#define EK_GZIP_GZFILE_TEMP_H

#include <cstddef>
#include <cstdint>

#include "ek/ek_stream.h"

namespace ek::gzfile {

// The C library's text for errno value `error`, in `buffer` or constant.
[[nodiscard]] const char *describe_errno(int error, char *buffer, size_t size);

// head followed by tail, with room for tail_room characters after head (at
// least tail's length), in a malloc'ed string; null when memory runs out.
[[nodiscard]] char *joined(const char *head, const char *tail, size_t tail_room);

// Makes a new empty file beside path with a random name, 0666 less the
// umask, and returns its name; null with errno set when it cannot.
[[nodiscard]] char *make_temporary(const char *path);

// Flushes a file stream's buffered bytes and syncs them to disk.
[[nodiscard]] int32_t sync_file(ek_stream *stream);

// Closes a file stream, syncing it first when `status` is EK_OK, and
// deletes it; gives `status`, else the sync's or close's failure. Nothing
// for a null stream.
[[nodiscard]] int32_t close_synced(ek_stream *&stream, int32_t status);

// Removes the temporary file, if any, and frees its name.
void remove_temporary(char *&name);

// Writes the complete index of the seekable reader `gz` in the library's own
// format to a temporary file beside index_path, syncs it and renames it to
// index_path. EK_OK, or the first failure, with no temporary file left.
[[nodiscard]] int32_t save_index(ek_stream *gz, const char *index_path);

}  // namespace ek::gzfile

#endif  // EK_GZIP_GZFILE_TEMP_H
