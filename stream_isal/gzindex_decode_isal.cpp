// The span decoder built on ISA-L: raw inflate primed through ISA-L's bit
// buffer (read_in, read_in_length) with the bits of the span's first byte,
// and the window before the span set as its dictionary. A member that ends
// inside the span is followed into the next one, whose header ISA-L reads
// and whose trailer it checks (ISAL_GZIP).

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <cstdlib>

#include "ek/ek_gzindex_isal.h"

namespace {

constexpr size_t kTrailerSize = 8;
// ISA-L counts in uint32_t; longer buffers are handed over in pieces.
constexpr size_t kPiece = size_t{1} << 30;

void *create_state() {
    auto *state = static_cast<inflate_state *>(std::calloc(1, sizeof(inflate_state)));
    if (state != nullptr)
        isal_inflate_init(state);
    return state;
}

void destroy_state(void *state) {
    std::free(state);
}

// What is left of the span's input and output beyond ISA-L's current pieces.
struct Rest {
    const uint8_t *in;
    size_t in_left;
    uint8_t *out;
    size_t out_left;
    const uint8_t *piece;  // the start of ISA-L's current input piece
};

void feed(inflate_state &st, Rest &rest) {
    if (st.avail_in == 0 && rest.in_left > 0) {
        const size_t n = rest.in_left < kPiece ? rest.in_left : kPiece;
        rest.piece = rest.in;
        st.next_in = const_cast<uint8_t *>(rest.in);
        st.avail_in = static_cast<uint32_t>(n);
        rest.in += n;
        rest.in_left -= n;
    }
    if (st.avail_out == 0 && rest.out_left > 0) {
        const size_t n = rest.out_left < kPiece ? rest.out_left : kPiece;
        st.next_out = rest.out;
        st.avail_out = static_cast<uint32_t>(n);
        rest.out += n;
        rest.out_left -= n;
    }
}

// Resets ISA-L for a new body with the given wrapper, keeping its place in
// the input and output.
void reset_keeping_buffers(inflate_state &st, uint32_t crc_flag) {
    uint8_t *next_in = st.next_in;
    const uint32_t avail_in = st.avail_in;
    uint8_t *next_out = st.next_out;
    const uint32_t avail_out = st.avail_out;
    isal_inflate_reset(&st);
    st.next_in = next_in;
    st.avail_in = avail_in;
    st.next_out = next_out;
    st.avail_out = avail_out;
    st.hist_bits = 0;  // the full 32 KiB window
    st.crc_flag = crc_flag;
}

// A body ended: whole bytes ISA-L holds in its bit buffer go back to its
// input (they came from the current piece, which holds at least them).
[[nodiscard]] bool give_back_held_bytes(inflate_state &st, const uint8_t *piece_start) {
    const auto held = static_cast<uint32_t>(st.read_in_length / 8);
    if (held > static_cast<size_t>(st.next_in - piece_start))
        return false;
    st.next_in -= held;
    st.avail_in += held;
    st.read_in = 0;
    st.read_in_length = 0;
    return true;
}

// Reads the trailer of the member the span began in into the span's fields.
[[nodiscard]] int32_t read_trailer(inflate_state &st, Rest &rest, ek_gzindex_span &span) {
    uint8_t trailer[kTrailerSize];
    for (size_t got = 0; got < kTrailerSize;) {
        feed(st, rest);
        if (st.avail_in == 0)
            return EK_BUF_ERROR;
        const size_t n = kTrailerSize - got < st.avail_in ? kTrailerSize - got : st.avail_in;
        for (size_t i = 0; i < n; i++)
            trailer[got + i] = st.next_in[i];
        st.next_in += n;
        st.avail_in -= static_cast<uint32_t>(n);
        got += n;
    }
    span.trailer_crc = static_cast<uint32_t>(trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) |
                                             (static_cast<uint32_t>(trailer[3]) << 24));
    span.trailer_size = static_cast<uint32_t>(trailer[4] | (trailer[5] << 8) | (trailer[6] << 16) |
                                              (static_cast<uint32_t>(trailer[7]) << 24));
    return EK_OK;
}

[[nodiscard]] int32_t start(inflate_state &st, const ek_gzindex_span &span, Rest &rest) {
    st.avail_in = 0;
    st.avail_out = 0;
    reset_keeping_buffers(st, span.at_header != 0 ? ISAL_GZIP : ISAL_DEFLATE);
    if (span.at_header != 0)
        return EK_OK;
    if (span.skip_bits != 0) {
        if (rest.in_left == 0)
            return EK_BUF_ERROR;
        st.read_in = rest.in[0] >> span.skip_bits;
        st.read_in_length = 8 - static_cast<int32_t>(span.skip_bits);
        rest.in++;
        rest.in_left--;
    }
    if (span.window_len > 0 &&
        isal_inflate_set_dict(&st, const_cast<uint8_t *>(span.window),
                              static_cast<uint32_t>(span.window_len)) != ISAL_DECOMP_OK)
        return EK_DATA_ERROR;
    return EK_OK;
}

int32_t decode(void *opaque, ek_gzindex_span *span, uint32_t *crc) {
    if (opaque == nullptr || span == nullptr || crc == nullptr || span->skip_bits > 7 ||
        span->window_len > EK_GZINDEX_WINDOW_SIZE)
        return EK_DATA_ERROR;
    inflate_state &st = *static_cast<inflate_state *>(opaque);
    Rest rest{span->in, span->in_len, span->out, span->out_len, nullptr};
    span->member_ended = 0;
    span->member_len = span->out_len;
    const int32_t started = start(st, *span, rest);
    if (started != EK_OK)
        return started;
    // Once every byte is out, a span that must end its member reads on into
    // this scratch room: nothing may land there.
    uint8_t scratch[64];
    bool ending = false;
    // Where the member whose header was read inside the span began in out,
    // while it goes on; SIZE_MAX when there is none.
    size_t tail_from = SIZE_MAX;
    for (;;) {
        feed(st, rest);
        if (st.avail_out == 0 && !ending) {
            if (span->must_end == 0)
                break;  // every byte of the span is out
            ending = true;
            st.next_out = scratch;
            st.avail_out = sizeof scratch;
        }
        const uint32_t in_before = st.avail_in;
        const uint32_t out_before = st.avail_out;
        const int result = isal_inflate(&st);
        if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW)
            return EK_DATA_ERROR;
        if (ending && st.avail_out != sizeof scratch)
            return EK_DATA_ERROR;  // the data goes on past the span
        if (st.block_state == ISAL_BLOCK_FINISH) {
            // The member ended. Where its header lay before the span, its
            // trailer is read here and handed back; else ISA-L checked it.
            const bool wrapped = st.crc_flag == ISAL_GZIP;
            if (rest.piece == nullptr || !give_back_held_bytes(st, rest.piece))
                return EK_DATA_ERROR;
            if (!wrapped) {
                span->member_ended = 1;
                span->member_len =
                    ending ? span->out_len : span->out_len - rest.out_left - st.avail_out;
                const int32_t read = read_trailer(st, rest, *span);
                if (read != EK_OK)
                    return read;
            }
            tail_from = SIZE_MAX;
            if (ending || (rest.out_left == 0 && st.avail_out == 0))
                break;  // the span ends with this member
            reset_keeping_buffers(st, ISAL_GZIP);
            tail_from = span->out_len - rest.out_left - st.avail_out;
            continue;
        }
        if (st.avail_in == 0 && rest.in_left == 0 && in_before == 0 && out_before == st.avail_out)
            return EK_BUF_ERROR;
    }
    span->in_used = span->in_len - rest.in_left - st.avail_in;
    span->tail_len = tail_from < span->out_len ? span->out_len - tail_from : 0;
    const uint32_t head = crc32_gzip_refl(0, span->out, span->member_len);
    const size_t rest_len = span->out_len - span->member_len;
    span->member_crc = head;
    *crc = rest_len == 0 ? head : crc32_gzip_refl(head, span->out + span->member_len, rest_len);
    return EK_OK;
}

constexpr ek_gzindex_decoder kIsalDecoder = {"isal", create_state, destroy_state, decode};

}  // namespace

extern "C" const ek_gzindex_decoder *ek_gzindex_decoder_isal(void) {
    return &kIsalDecoder;
}
