// Copying between two streams through one transfer buffer in the caller's
// frame: no allocation, one read and one write call per piece.

#include <algorithm>

#include "ek/ek_stream.h"

namespace {

constexpr int32_t kCopyBuffer = 16384;

}  // namespace

extern "C" {

int32_t ek_stream_copy_stream(ek_stream *target, ek_stream_write_fn write_fn, ek_stream *source,
                              ek_stream_read_fn read_fn, int32_t length) {
    if (write_fn == nullptr)
        write_fn = ek_stream_write;
    if (read_fn == nullptr)
        read_fn = ek_stream_read;
    uint8_t buffer[kCopyBuffer];
    int32_t remaining = length;
    while (remaining > 0) {
        const int32_t asked = std::min(remaining, kCopyBuffer);
        const int32_t got = read_fn(source, buffer, asked);
        // Ended or failed before length, or claimed more than the buffer holds.
        if (got <= 0 || got > asked)
            return EK_STREAM_ERROR;
        if (write_fn(target, buffer, got) != got)
            return EK_STREAM_ERROR;
        remaining -= got;
    }
    return EK_OK;
}

int32_t ek_stream_copy(ek_stream *target, ek_stream *source, int32_t length) {
    return ek_stream_copy_stream(target, nullptr, source, nullptr, length);
}

int32_t ek_stream_copy_stream_to_end(ek_stream *target, ek_stream_write_fn write_fn,
                                     ek_stream *source, ek_stream_read_fn read_fn) {
    if (write_fn == nullptr)
        write_fn = ek_stream_write;
    if (read_fn == nullptr)
        read_fn = ek_stream_read;
    uint8_t buffer[kCopyBuffer];
    int32_t got = read_fn(source, buffer, kCopyBuffer);
    while (got > 0 && got <= kCopyBuffer) {
        if (write_fn(target, buffer, got) != got)
            return EK_STREAM_ERROR;
        got = read_fn(source, buffer, kCopyBuffer);
    }
    return got == 0 ? EK_OK : EK_STREAM_ERROR;
}

int32_t ek_stream_copy_to_end(ek_stream *target, ek_stream *source) {
    return ek_stream_copy_stream_to_end(target, nullptr, source, nullptr);
}

}  // extern "C"
