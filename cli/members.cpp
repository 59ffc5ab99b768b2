// Extraction of a whole gzip file: a gzip file is a series of members, and
// the deflate stream stops at the end of each. What follows a member decides
// the next step: nothing (done), another member (the deflate stream is opened
// afresh on it), or anything else (ignored with a warning).
//
// The deflate stream reads its base ahead, so when a member ends the source
// is already past it. A file is taken back to the member's end by seeking. A
// pipe cannot be; there the bytes read ahead are kept and read again, before
// the rest of the pipe, by the next member. Both ways give the next member
// the same bytes, so a pipe extracts exactly as the same bytes in a file do.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "ek/ek_stream_os.h"
#include "ek/ek_stream_zlib.h"
#include "members.h"
#include "stream_access.h"

namespace {

constexpr uint8_t kGzipMagic[2] = {0x1f, 0x8b};

enum class After { end, member, garbage };

// What follows a member, from the `size` (at most 2) bytes after it.
[[nodiscard]] After classify(const uint8_t *head, size_t size) {
    if (size == 0)
        return After::end;
    if (size == 2 && head[0] == kGzipMagic[0] && head[1] == kGzipMagic[1])
        return After::member;
    return After::garbage;
}

// Finds what follows a member that ended at offset `member_end` of the
// seekable source, and leaves the source positioned there.
[[nodiscard]] int32_t look_after_member(ek_stream *source, int64_t member_end,
                                        const char *source_path, After *after) {
    const bool read_ahead = ek_stream_os_tell(source) != member_end;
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
    *after = classify(head, static_cast<size_t>(got));
    if (*after == After::member) {
        result = ek_stream_os_seek(source, member_end, EK_SEEK_SET);
        if (result != EK_OK)
            std::printf("Error %d seeking source path %s\n", result, source_path);
    }
    return result;
}

// A source that cannot seek, as the deflate stream's base: the bytes kept
// from after the last member come first, then the rest of the source (the
// base of this stream). A stream type of the tool's own, read only through
// the dispatch; it lives in the caller's frame, so it has no create or delete.
struct HeldInput {
    ek_stream stream;
    // At most the deflate stream's read-ahead, plus the two bytes looked at.
    uint8_t bytes[EK_STREAM_ZLIB_BUFFER_SIZE + 2];
    size_t start;
    size_t end;
};
static_assert(offsetof(HeldInput, stream) == 0, "the stream header must come first");

extern "C" int32_t held_is_open(ek_stream * /*stream*/) {
    return EK_OK;
}

extern "C" int32_t held_read(ek_stream *stream, void *buffer, int32_t size) {
    auto *held = reinterpret_cast<HeldInput *>(stream);
    if (held->start == held->end)
        return ek_stream_read(held->stream.base, buffer, size);
    size_t n = held->end - held->start;
    if (n > static_cast<size_t>(size))
        n = static_cast<size_t>(size);
    std::memcpy(buffer, held->bytes + held->start, n);
    held->start += n;
    return static_cast<int32_t>(n);
}

constexpr ek_stream_vtbl kHeldVtbl = {
    nullptr, held_is_open, held_read, nullptr, nullptr, nullptr,
    nullptr, nullptr,      nullptr,   nullptr, nullptr, nullptr,
};

// Finds what follows a member read from the unseekable source behind
// `held`: the bytes the deflate stream read past the member's end, then
// what `held` had not yet given out, then the source. Keeps them all.
[[nodiscard]] int32_t look_after_member(HeldInput *held, ek_stream *deflate,
                                        const char *source_path, After *after) {
    const UnreadInput unread = tool_unread_input(deflate);
    const size_t left = held->end - held->start;
    // The deflate stream's last read came from the held bytes when any were
    // left, so what it did not inflate and what is left fit where those were.
    if (unread.size + left > EK_STREAM_ZLIB_BUFFER_SIZE) {
        std::printf("Error %d reading source path %s\n", EK_BUF_ERROR, source_path);
        return EK_BUF_ERROR;
    }
    std::memmove(held->bytes + unread.size, held->bytes + held->start, left);
    if (unread.size != 0)
        std::memcpy(held->bytes, unread.bytes, unread.size);
    held->start = 0;
    held->end = unread.size + left;
    while (held->end < 2) {
        const int32_t got = ek_stream_os_read(held->stream.base, held->bytes + held->end,
                                              static_cast<int32_t>(2 - held->end));
        if (got < 0) {
            std::printf("Error %d reading source path %s\n", got, source_path);
            return got;
        }
        if (got == 0)
            break;
        held->end += static_cast<size_t>(got);
    }
    *after = classify(held->bytes, held->end < 2 ? held->end : 2);
    return EK_OK;
}

}  // namespace

int32_t wendle_extract_members(ek_stream *target, ek_stream *deflate, ek_stream *source,
                               const char *source_path) {
    // A source that tells its position can seek back: a regular file.
    const bool seekable = ek_stream_os_tell(source) >= 0;
    HeldInput held{};
    held.stream = {&kHeldVtbl, source};
    ek_stream *base = seekable ? source : &held.stream;

    int64_t member_start = 0;
    for (;;) {
        (void)ek_stream_zlib_open(deflate, source_path, EK_OPEN_MODE_READ);
        (void)ek_stream_set_base(deflate, base);
        const int32_t copied = ek_stream_copy_to_end(target, deflate);
        if (copied != EK_OK) {
            std::printf("Error %d in zlib stream (%d)\n", copied, ek_stream_zlib_error(deflate));
            return copied;
        }
        int64_t consumed = 0;
        (void)ek_stream_zlib_get_prop_int64(deflate, EK_STREAM_PROP_TOTAL_IN, &consumed);
        const int64_t member_end = member_start + consumed;

        After after = After::end;
        const int32_t result = seekable ? look_after_member(source, member_end, source_path, &after)
                                        : look_after_member(&held, deflate, source_path, &after);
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
