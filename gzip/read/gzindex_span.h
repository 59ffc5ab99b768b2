// Decoding from a point of the index: priming zlib's raw inflate at a point,
// and decoding one whole span on its own. decode_span touches no stream and
// no shared state, so worker threads may call it at once on different
// spans, each with its own buffers.
#ifndef EK_STREAM_GZINDEX_SPAN_H
#define EK_STREAM_GZINDEX_SPAN_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace ek::gzindex {

// Readies `zs` (initialised for raw inflate, window bits -15) to decode from
// a point: resets it, feeds the point's `bits` high bits of `first_byte`
// when bits > 0, and sets the window (window_len bytes, may be 0) as the
// dictionary. The caller's next input starts at the byte after the one
// holding the bits (at the point's own byte when bits is 0). false when
// zlib refuses (a corrupt window size).
[[nodiscard]] bool prime_inflate(z_stream &zs, uint8_t bits, uint8_t first_byte,
                                 const uint8_t *window, size_t window_len);

// One span to decode: the compressed bytes from the byte at the point's
// compressed offset (which holds the point's first bit) up to at least the
// byte where the next point starts, or to the member's end.
struct SpanInput {
    const uint8_t *data = nullptr;  // from the point's compressed offset on
    size_t size = 0;
    uint8_t bits = 0;                 // the point's bit count, 0 to 7
    const uint8_t *window = nullptr;  // the raw window (see expand_window)
    size_t window_len = 0;
    uint64_t length = 0;  // uncompressed bytes in the span
    uint32_t crc = 0;     // the span's CRC-32, checked when check_crc
    bool check_crc = false;
};

// Decodes exactly in.length bytes into `out` and checks them against the
// span's CRC. EK_OK; EK_DATA_ERROR for corrupt deflate data, a member that
// ends before `length` bytes, or a CRC mismatch; EK_BUF_ERROR when the
// compressed bytes end first; EK_MEM_ERROR when zlib cannot have its state.
[[nodiscard]] int32_t decode_span(const SpanInput &in, uint8_t *out);

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_SPAN_H
