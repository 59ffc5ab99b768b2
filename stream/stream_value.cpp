// Little-endian integer reads and writes of 1 to 8 bytes on any stream.

#include <array>

#include "ek/ek_stream_value.h"

namespace {

constexpr int32_t kMaxWidth = 8;

[[nodiscard]] constexpr bool valid_width(int32_t width) {
    return width >= 1 && width <= kMaxWidth;
}

// Why a read came up short: the stream ended when its error slot reports
// nothing, else it failed. A stream without an error slot cannot say, and
// counts as failed.
[[nodiscard]] int32_t short_read_status(ek_stream *stream) {
    if (stream == nullptr || stream->vtbl == nullptr || stream->vtbl->error == nullptr)
        return EK_STREAM_ERROR;
    return stream->vtbl->error(stream) == 0 ? EK_END_OF_STREAM : EK_STREAM_ERROR;
}

// Reads a value of the given width into *value, leaving it 0 on failure.
template <typename T>
[[nodiscard]] int32_t read_narrow(ek_stream *stream, T *value, int32_t width) {
    if (value == nullptr)
        return EK_PARAM_ERROR;
    *value = 0;
    uint64_t wide = 0;
    const int32_t result = ek_stream_read_value(stream, &wide, width);
    if (result == EK_OK)
        *value = static_cast<T>(wide);
    return result;
}

}  // namespace

extern "C" {

int32_t ek_stream_read_value(ek_stream *stream, uint64_t *value, int32_t width) {
    if (value == nullptr)
        return EK_PARAM_ERROR;
    *value = 0;
    if (!valid_width(width))
        return EK_PARAM_ERROR;
    std::array<uint8_t, kMaxWidth> bytes{};
    // A short count is not completed by a second read.
    if (ek_stream_read(stream, bytes.data(), width) != width)
        return short_read_status(stream);
    uint64_t assembled = 0;
    for (int32_t k = 0; k < width; ++k) {
        assembled |= static_cast<uint64_t>(bytes[static_cast<size_t>(k)]) << (8 * k);
    }
    *value = assembled;
    return EK_OK;
}

int32_t ek_stream_read_uint8(ek_stream *stream, uint8_t *value) {
    return read_narrow(stream, value, 1);
}

int32_t ek_stream_read_uint16(ek_stream *stream, uint16_t *value) {
    return read_narrow(stream, value, 2);
}

int32_t ek_stream_read_uint32(ek_stream *stream, uint32_t *value) {
    return read_narrow(stream, value, 4);
}

int32_t ek_stream_read_int64(ek_stream *stream, int64_t *value) {
    return read_narrow(stream, value, 8);
}

int32_t ek_stream_read_uint64(ek_stream *stream, uint64_t *value) {
    return ek_stream_read_value(stream, value, 8);
}

int32_t ek_stream_write_value(ek_stream *stream, uint64_t value, int32_t width) {
    if (!valid_width(width))
        return EK_PARAM_ERROR;
    std::array<uint8_t, kMaxWidth> bytes{};
    const auto count = static_cast<size_t>(width);
    for (size_t k = 0; k < count; ++k) {
        bytes[k] = static_cast<uint8_t>(value & 0xFFu);
        value >>= 8;
    }
    // A value that does not fit is written as the largest one that does.
    if (value != 0)
        bytes.fill(0xFF);
    return ek_stream_write(stream, bytes.data(), width) == width ? EK_OK : EK_STREAM_ERROR;
}

int32_t ek_stream_write_uint8(ek_stream *stream, uint8_t value) {
    return ek_stream_write_value(stream, value, 1);
}

int32_t ek_stream_write_uint16(ek_stream *stream, uint16_t value) {
    return ek_stream_write_value(stream, value, 2);
}

int32_t ek_stream_write_uint32(ek_stream *stream, uint32_t value) {
    return ek_stream_write_value(stream, value, 4);
}

int32_t ek_stream_write_int64(ek_stream *stream, int64_t value) {
    return ek_stream_write_value(stream, static_cast<uint64_t>(value), 8);
}

int32_t ek_stream_write_uint64(ek_stream *stream, uint64_t value) {
    return ek_stream_write_value(stream, value, 8);
}

}  // extern "C"
