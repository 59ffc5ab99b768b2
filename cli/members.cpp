// Extraction of a whole gzip file: a gzip file is a series of members, and
// the deflate stream stops at the end of each. After a member the source is
// positioned just past it (the deflate stream reads ahead) and, when another
// member begins there, the deflate stream is opened afresh on it.

#include <cstdio>

#include "ek/ek_stream_os.h"
#include "ek/ek_stream_zlib.h"
#include "members.h"

namespace {

constexpr uint8_t kGzipMagic[2] = {0x1f, 0x8b};

enum class After { end, member, garbage };

// Finds what follows a member that ended at offset `member_end` of the
// source, and leaves the source positioned there.
[[nodiscard]] int32_t look_after_member(ek_stream *source, ek_stream *deflate, int64_t member_end,
                                        const char *source_path, After *after) {
    // Whether the deflate stream took in bytes beyond the member: from the
    // file position where it can be told, else (a pipe) from what is left
    // in the deflate stream's input window.
    const int64_t position = ek_stream_os_tell(source);
    const bool read_ahead =
        position >= 0 ? position != member_end
                      : reinterpret_cast<ek_stream_zlib *>(deflate)->zstream.avail_in != 0;
    uint8_t head[2] = {};
    int32_t got = 0;
    if (!read_ahead) {
        got = ek_stream_os_read(source, head, sizeof head);
        if (got == 0) {
            *after = After::end;
            return EK_OK;
        }
    }
    int32_t result = ek_stream_os_seek(source, member_end, EK_SEEK_SET);
    if (result != EK_OK) {
        std::printf("Error %d seeking source path %s\n", result, source_path);
        return result;
    }
    got = ek_stream_os_read(source, head, sizeof head);
    if (got < 0) {
        std::printf("Error %d reading source path %s\n", got, source_path);
        return got;
    }
    if (got == 0) {
        *after = After::end;
        return EK_OK;
    }
    if (got == 2 && head[0] == kGzipMagic[0] && head[1] == kGzipMagic[1]) {
        *after = After::member;
        result = ek_stream_os_seek(source, member_end, EK_SEEK_SET);
        if (result != EK_OK)
            std::printf("Error %d seeking source path %s\n", result, source_path);
        return result;
    }
    *after = After::garbage;
    return EK_OK;
}

}  // namespace

int32_t wendle_extract_members(ek_stream *target, ek_stream *deflate, ek_stream *source,
                               const char *source_path) {
    int64_t member_start = 0;
    for (;;) {
        (void)ek_stream_zlib_open(deflate, source_path, EK_OPEN_MODE_READ);
        (void)ek_stream_set_base(deflate, source);
        const int32_t copied = ek_stream_copy_to_end(target, deflate);
        if (copied != EK_OK) {
            std::printf("Error %d in zlib stream (%d)\n", copied, ek_stream_zlib_error(deflate));
            return copied;
        }
        int64_t consumed = 0;
        (void)ek_stream_zlib_get_prop_int64(deflate, EK_STREAM_PROP_TOTAL_IN, &consumed);
        const int64_t member_end = member_start + consumed;

        After after = After::end;
        const int32_t result = look_after_member(source, deflate, member_end, source_path, &after);
        if (result != EK_OK || after == After::end)
            return result;
        if (after == After::garbage) {
            std::printf("Warning: trailing data after the last gzip member of %s ignored\n",
                        source_path);
            return EK_OK;
        }
        // The member's inflate state ends here; the next open starts anew,
        // its counters at zero.
        const int32_t closed = ek_stream_zlib_close(deflate);
        if (closed != EK_OK) {
            std::printf("Error %d in zlib stream (%d)\n", closed, ek_stream_zlib_error(deflate));
            return closed;
        }
        member_start = member_end;
    }
}
