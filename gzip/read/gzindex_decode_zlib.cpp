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

// Reads the 8-byte trailer that follows a raw member's deflate data.
[[nodiscard]] int32_t read_trailer(z_stream &zs, const uint8_t *&in, size_t &in_left, uint8_t *&out,
                                   size_t &out_left, ek_gzindex_span &span) {
    uint8_t trailer[kTrailerSize];
    for (size_t got = 0; got < kTrailerSize;) {
        feed(zs, in, in_left, out, out_left);
        if (zs.avail_in == 0)
            return EK_BUF_ERROR;
        const size_t n = kTrailerSize - got < zs.avail_in ? kTrailerSize - got : zs.avail_in;
        for (size_t i = 0; i < n; i++)
            trailer[got + i] = zs.next_in[i];
        zs.next_in += n;
        zs.avail_in -= static_cast<uInt>(n);
        got += n;
    }
    span.trailer_crc = static_cast<uint32_t>(trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) |
                                             (static_cast<uint32_t>(trailer[3]) << 24));
    span.trailer_size = static_cast<uint32_t>(trailer[4] | (trailer[5] << 8) | (trailer[6] << 16) |
                                              (static_cast<uint32_t>(trailer[7]) << 24));
    return EK_OK;
}

int32_t decode(void *opaque, ek_gzindex_span *span, uint32_t *crc) {
    if (opaque == nullptr || span == nullptr || crc == nullptr || span->skip_bits > 7 ||
        span->window_len > EK_GZINDEX_WINDOW_SIZE)
        return EK_DATA_ERROR;
    z_stream &zs = static_cast<State *>(opaque)->zs;
    const uint8_t *in = span->in;
    size_t in_left = span->in_len;
    uint8_t *out = span->out;
    size_t out_left = span->out_len;
    span->member_ended = 0;
    span->member_len = span->out_len;
    const int32_t started = start(zs, *span, in, in_left);
    if (started != EK_OK)
        return started;
    bool wrapped = span->at_header != 0;
    // The CRC-32 of the wrapped members' bytes: zlib takes each member's as
    // it checks its trailer (adler), and they are joined here, so that no
    // byte of theirs is read again.
    uint32_t wrapped_crc = 0;
    size_t wrapped_len = 0;
    bool open_member = wrapped;  // a wrapped member whose bytes are not yet joined
    bool began_inside = false;   // the open member's header was read after the span's start
    // Once every byte is out, a span that must end its member reads on into
    // this scratch room: nothing may land there.
    uint8_t scratch[64];
    bool ending = false;
    zs.avail_in = 0;
    zs.avail_out = 0;
    for (;;) {
        feed(zs, in, in_left, out, out_left);
        if (zs.avail_out == 0 && !ending) {
            if (span->must_end == 0)
                break;  // every byte of the span is out
            ending = true;
            zs.next_out = scratch;
            zs.avail_out = sizeof scratch;
        }
        const int result = inflate(&zs, Z_NO_FLUSH);
        if (ending && zs.avail_out != sizeof scratch)
            return EK_DATA_ERROR;  // the data goes on past the span
        if (result == Z_STREAM_END) {
            // The member ended. Where its header lay before the span, its
            // trailer is read here and handed back; else zlib checked it.
            if (!wrapped) {
                const size_t made = span->out_len - out_left - (ending ? 0 : zs.avail_out);
                span->member_ended = 1;
                span->member_len = ending ? span->out_len : made;
                const int32_t read = read_trailer(zs, in, in_left, out, out_left, *span);
                if (read != EK_OK)
                    return read;
            }
            if (wrapped) {
                wrapped_crc = static_cast<uint32_t>(
                    crc32_combine64(wrapped_crc, zs.adler, static_cast<z_off64_t>(zs.total_out)));
                wrapped_len += zs.total_out;
                open_member = false;
            }
            if (ending || (out_left == 0 && zs.avail_out == 0))
                break;  // the span ends with this member
            if (inflateReset2(&zs, kGzipBits) != Z_OK)
                return EK_DATA_ERROR;
            wrapped = true;
            open_member = true;
            began_inside = true;
            continue;
        }
        if (result != Z_OK && result != Z_BUF_ERROR)
            return status_of(result);
        // No progress with all input given: the span's data ends early.
        if (result == Z_BUF_ERROR && zs.avail_in == 0 && in_left == 0)
            return EK_BUF_ERROR;
    }
    span->in_used = span->in_len - in_left - zs.avail_in;
    span->tail_len = open_member && began_inside ? zs.total_out : 0;
    if (open_member && zs.total_out > 0) {
        // A wrapped member the span ends inside: zlib's check so far.
        wrapped_crc = static_cast<uint32_t>(
            crc32_combine64(wrapped_crc, zs.adler, static_cast<z_off64_t>(zs.total_out)));
        wrapped_len += zs.total_out;
    }
    if (span->at_header != 0 && wrapped_len == span->out_len) {
        span->member_crc = wrapped_crc;
        *crc = wrapped_crc;
        return EK_OK;
    }
    const auto head = static_cast<uint32_t>(crc32_z(0, span->out, span->member_len));
    const size_t rest = span->out_len - span->member_len;
    span->member_crc = head;
    if (rest == 0)
        *crc = head;
    else if (span->at_header == 0 && wrapped_len == rest)
        *crc =
            static_cast<uint32_t>(crc32_combine64(head, wrapped_crc, static_cast<z_off64_t>(rest)));
    else
        *crc = static_cast<uint32_t>(crc32_combine64(
            head, crc32_z(0, span->out + span->member_len, rest), static_cast<z_off64_t>(rest)));
    return EK_OK;
}

constexpr ek_gzindex_decoder kZlibDecoder = {"zlib", create_state, destroy_state, decode};

}  // namespace

extern "C" const ek_gzindex_decoder *ek_gzindex_decoder_zlib(void) {
    return &kZlibDecoder;
}
