// libek's span decoder: zlib's raw inflate, primed with the bits of the
// span's first byte and given the window before the span as its dictionary.
// A member that ends inside the span is followed into the next one, whose
// header and trailer zlib reads itself (window bits 31).

#include <zlib.h>

#include <climits>
#include <cstdlib>

#include "ek/ek_gzindex_decoder.h"

namespace {

constexpr int kRawBits = -MAX_WBITS;
constexpr int kGzipBits = MAX_WBITS + 16;
constexpr size_t kTrailerSize = 8;
// zlib counts in uInt; longer buffers are handed over in pieces of this size.
constexpr size_t kPiece = size_t{1} << 30;

struct State {
    z_stream zs;
};

void *create_state() {
    auto *state = static_cast<State *>(std::calloc(1, sizeof(State)));
    if (state == nullptr)
        return nullptr;
    if (inflateInit2(&state->zs, kRawBits) != Z_OK) {
        std::free(state);
        return nullptr;
    }
    return state;
}

void destroy_state(void *opaque) {
    auto *state = static_cast<State *>(opaque);
    if (state == nullptr)
        return;
    inflateEnd(&state->zs);
    std::free(state);
}

int32_t status_of(int zresult) {
    return zresult == Z_MEM_ERROR ? EK_MEM_ERROR : EK_DATA_ERROR;
}

// Points zlib at the next pieces of input and output.
void feed(z_stream &zs, const uint8_t *&in, size_t &in_left, uint8_t *&out, size_t &out_left) {
    if (zs.avail_in == 0 && in_left > 0) {
        const size_t n = in_left < kPiece ? in_left : kPiece;
        zs.next_in = const_cast<Bytef *>(in);
        zs.avail_in = static_cast<uInt>(n);
        in += n;
        in_left -= n;
    }
    if (zs.avail_out == 0 && out_left > 0) {
        const size_t n = out_left < kPiece ? out_left : kPiece;
        zs.next_out = out;
        zs.avail_out = static_cast<uInt>(n);
        out += n;
        out_left -= n;
    }
}

// Sets zlib up at the span's start: a gzip header, or raw deflate data
// primed with the bits of the first byte that belong to the span.
[[nodiscard]] int32_t start(z_stream &zs, const ek_gzindex_span &span, const uint8_t *&in,
                            size_t &in_left) {
    if (span.at_header != 0)
        return inflateReset2(&zs, kGzipBits) == Z_OK ? EK_OK : EK_DATA_ERROR;
    if (inflateReset2(&zs, kRawBits) != Z_OK)
        return EK_DATA_ERROR;
    if (span.skip_bits != 0) {
        if (in_left == 0)
            return EK_BUF_ERROR;
        const int bits = 8 - static_cast<int>(span.skip_bits);
        if (inflatePrime(&zs, bits, in[0] >> span.skip_bits) != Z_OK)
            return EK_DATA_ERROR;
        in++;
        in_left--;
    }
    if (span.window_len > 0 &&
        inflateSetDictionary(&zs, span.window, static_cast<uInt>(span.window_len)) != Z_OK)
        return EK_DATA_ERROR;
    return EK_OK;
}

int32_t decode(void *opaque, const ek_gzindex_span *span, uint32_t *crc) {
    if (opaque == nullptr || span == nullptr || crc == nullptr || span->skip_bits > 7 ||
        span->window_len > EK_GZINDEX_WINDOW_SIZE)
        return EK_DATA_ERROR;
    z_stream &zs = static_cast<State *>(opaque)->zs;
    const uint8_t *in = span->in;
    size_t in_left = span->in_len;
    uint8_t *out = span->out;
    size_t out_left = span->out_len;
    const int32_t started = start(zs, *span, in, in_left);
    if (started != EK_OK)
        return started;
    bool wrapped = span->at_header != 0;
    zs.avail_in = 0;
    zs.avail_out = 0;
    for (;;) {
        feed(zs, in, in_left, out, out_left);
        if (zs.avail_out == 0)
            break;  // every byte of the span is out
        const int result = inflate(&zs, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // The member ended: the next one begins after its trailer, which
            // zlib has read already where it read the member's header.
            if (!wrapped) {
                for (size_t skip = kTrailerSize; skip > 0;) {
                    feed(zs, in, in_left, out, out_left);
                    if (zs.avail_in == 0)
                        return EK_BUF_ERROR;
                    const size_t n = skip < zs.avail_in ? skip : zs.avail_in;
                    zs.next_in += n;
                    zs.avail_in -= static_cast<uInt>(n);
                    skip -= n;
                }
            }
            if (inflateReset2(&zs, kGzipBits) != Z_OK)
                return EK_DATA_ERROR;
            wrapped = true;
            continue;
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            return status_of(result);
        // No progress with all input given: the span's data ends early.
        if (result == Z_BUF_ERROR && zs.avail_in == 0 && in_left == 0)
            return EK_BUF_ERROR;
    }
    *crc = static_cast<uint32_t>(crc32_z(0, span->out, span->out_len));
    return EK_OK;
}

constexpr ek_gzindex_decoder kZlibDecoder = {"zlib", create_state, destroy_state, decode};

}  // namespace

extern "C" const ek_gzindex_decoder *ek_gzindex_decoder_zlib(void) {
    return &kZlibDecoder;
}
