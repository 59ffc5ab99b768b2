// The sentences of an ek_gzfile handle (gzfile_handle.h).

#include <cinttypes>
#include <cstdio>

#include "ek/ek_stream_gzindex.h"
#include "gzfile_handle.h"
#include "gzfile_temp.h"

namespace ek::gzfile {

// Each call overwrites the previous status and sentence, so only the latest failure is kept, e.g.
// "read of a.gz failed: <status text> (<detail>), at uncompressed offset 100, compressed bytes
// read up to 40 of 900".
void fail(ek_gzfile *f, const char *operation, int32_t status, const char *detail) {
    f->error_status = status;
    int length =
        std::snprintf(f->error, sizeof f->error, "%s of %s failed: %s", operation,
                      f->path != nullptr ? f->path : "(no path)", ek_status_string(status));
    // `length` counts what is already written, so each piece goes right after the last one; once
    // snprintf has failed or filled the buffer, later pieces are dropped rather than written past
    // its end.
    auto append = [&](const char *format, auto... values) {
        if (length < 0 || static_cast<size_t>(length) >= sizeof f->error)
            return;
        const int more = std::snprintf(
            f->error + length, sizeof f->error - static_cast<size_t>(length), format, values...);
        if (more > 0)
            length += more;
    };
    if (detail != nullptr)
        append(" (%s)", detail);
    // Stream positions are added only while the gzip stream is open; otherwise the sentence ends
    // after the detail.
    if (f->gz == nullptr || ek_stream_is_open(f->gz) != EK_OK)
        return;
    // Both stay 0 when a property cannot be read, since those calls' results are ignored.
    int64_t in = 0, out = 0;
    if (f->writing != 0) {
        (void)ek_stream_get_prop_int64(f->gz, EK_STREAM_PROP_TOTAL_IN, &in);
        (void)ek_stream_get_prop_int64(f->gz, EK_STREAM_PROP_TOTAL_OUT, &out);
        append(", after %" PRId64 " uncompressed bytes, %" PRId64 " compressed bytes written", in,
               out);
    } else {
        // The reader's uncompressed position and the underlying file's position show how far
        // decoding got against the compressed size.
        const int64_t at = ek_stream_tell(f->gz);
        const int64_t read_to = ek_stream_tell(f->file);
        append(", at uncompressed offset %" PRId64 ", compressed bytes read up to %" PRId64
               " of %" PRId64,
               at, read_to, f->file_size);
    }
}

void fail_errno(ek_gzfile *f, const char *operation, int32_t status, int error) {
    char buffer[128];
    fail(f, operation, status, describe_errno(error, buffer, sizeof buffer));
}

// `format` is expected to hold two %s, for path and why; a format with one %s simply leaves `why`
// unused.
void set_note(ek_gzfile *f, int32_t status, const char *format, const char *path, const char *why) {
    f->index_status = status;
    (void)std::snprintf(f->note, sizeof f->note, format, path, why);
}

}  // namespace ek::gzfile
