// Bounded forward and backward search for a byte pattern on any stream,
// through a 1024-byte window in the caller's frame.
//
// Each window is filled by repeated reads until it is full or the stream
// ends, so a stream that hands out fewer bytes than asked while more follow
// is searched exactly like one that fills every read.

#include <array>
#include <cstring>

#include "ek/ek_stream_value.h"

namespace {

constexpr int32_t kWindow = 1024;
constexpr int32_t kMaxPattern = kWindow - 1;

using Window = std::array<uint8_t, kWindow>;

[[nodiscard]] bool valid_arguments(ek_stream *stream, const void *pattern, int32_t pattern_size,
                                   const int64_t *position) {
    return static_cast<uint32_t>(pattern_size) <= static_cast<uint32_t>(kMaxPattern) &&
           stream != nullptr && pattern != nullptr && position != nullptr;
}

// Reads until `size` bytes are in `into` or the stream ends or fails; the
// count of bytes that arrived.
[[nodiscard]] int32_t fill(ek_stream *stream, uint8_t *into, int32_t size) {
    int32_t filled = 0;
    while (filled < size) {
        const int32_t count = ek_stream_read(stream, into + filled, size - filled);
        if (count < 1)
            break;
        filled += count < size - filled ? count : size - filled;
    }
    return filled;
}

[[nodiscard]] bool equal_at(const uint8_t *at, const void *pattern, int32_t pattern_size) {
    return std::memcmp(at, pattern, static_cast<size_t>(pattern_size)) == 0;
}

// Leaves the stream at `target`; false when it cannot go there.
[[nodiscard]] bool stand_at(ek_stream *stream, int64_t target) {
    return ek_stream_seek(stream, target, EK_SEEK_SET) == EK_OK;
}

}  // namespace

extern "C" {

int32_t ek_stream_find(ek_stream *stream, const void *pattern, int32_t pattern_size,
                       int64_t max_distance, int64_t *position) {
    if (!valid_arguments(stream, pattern, pattern_size, position))
        return EK_PARAM_ERROR;
    *position = -1;
    const int64_t start = ek_stream_tell(stream);
    if (max_distance < 1)
        return EK_EXIST_ERROR;

    Window window;
    int32_t carried = 0;        // tail of the previous window, kept at the front
    int32_t request = kWindow;  // only ever shrinks
    int64_t offset = 0;         // distance from start to the stream byte in window[0]
    bool first_pass = true;
    for (;;) {
        const int64_t remaining = max_distance - offset - carried;
        if (remaining < request)
            request = static_cast<int32_t>(remaining);

        const int32_t count = fill(stream, window.data() + carried, request);
        if (count < 1 || count + carried < pattern_size)
            return EK_EXIST_ERROR;
        const int32_t buffered = carried + count;

        for (int32_t i = 0; i <= buffered - pattern_size; ++i) {
            if (!equal_at(window.data() + i, pattern, pattern_size))
                continue;
            if (!stand_at(stream, ek_stream_tell(stream) - buffered + i))
                return EK_EXIST_ERROR;
            *position = start + offset + i;
            return EK_OK;
        }

        // The last pattern-size bytes may begin a match that the next read
        // completes.
        std::memmove(window.data(), window.data() + buffered - pattern_size,
                     static_cast<size_t>(pattern_size));
        offset += buffered - pattern_size;
        if (first_pass) {
            first_pass = false;
            carried = pattern_size;
            request -= pattern_size;
        }
        if (offset >= max_distance)
            return EK_EXIST_ERROR;
    }
}

int32_t ek_stream_find_reverse(ek_stream *stream, const void *pattern, int32_t pattern_size,
                               int64_t max_distance, int64_t *position) {
    if (!valid_arguments(stream, pattern, pattern_size, position))
        return EK_PARAM_ERROR;
    *position = -1;
    const int64_t start = ek_stream_tell(stream);
    if (max_distance < 1)
        return EK_EXIST_ERROR;

    // The window is kept right-aligned: new bytes, then the carried head of
    // the previous (later) window, ending at the buffer's last byte.
    Window window;
    int32_t carried = 0;
    int32_t request = kWindow;
    int64_t offset = 0;  // bytes before start already covered
    bool first_pass = true;
    for (;;) {
        const int64_t remaining = max_distance - offset;
        if (remaining < request)
            request = static_cast<int32_t>(remaining);

        // A window that would begin before the stream's start fails here.
        const int64_t window_start = start - offset - request;
        if (!stand_at(stream, window_start))
            return EK_EXIST_ERROR;
        const int32_t count = fill(stream, window.data(), request);
        if (count < 1 || count + carried < pattern_size)
            return EK_EXIST_ERROR;
        // Only the first window may end beyond the end of the stream (the
        // search started there); a later one that cannot be filled would leave
        // a gap before the carried bytes.
        if (count < request && !first_pass)
            return EK_EXIST_ERROR;

        const int32_t size = count + carried;
        uint8_t *const begin = window.data() + kWindow - size;
        if (size < kWindow)
            std::memmove(begin, window.data(), static_cast<size_t>(count));

        for (int32_t d = pattern_size; d <= size; ++d) {
            if (!equal_at(window.data() + kWindow - d, pattern, pattern_size))
                continue;
            const int64_t match = window_start + size - d;
            if (!stand_at(stream, match))
                return EK_EXIST_ERROR;
            *position = match;
            return EK_OK;
        }

        // The head of this window may end a match that begins in the next one.
        std::memmove(window.data() + kWindow - pattern_size, begin,
                     static_cast<size_t>(pattern_size));
        offset += request;
        if (first_pass) {
            first_pass = false;
            carried = pattern_size;
            request -= pattern_size;
        }
        if (offset >= max_distance)
            return EK_EXIST_ERROR;
    }
}

}  // extern "C"
