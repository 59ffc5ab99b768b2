// The run decoder built on ISA-L: raw inflate (ISAL_DEFLATE) primed through
// ISA-L's bit buffer with the bits of the run's first byte and given the
// window as its dictionary.
//
// Where it stands: ISA-L keeps the input it took but has not used in two
// places, its bit buffer (read_in_length bits) and, while a block header is
// only partly given (ISAL_BLOCK_HDR), the header's bytes copied into
// tmp_in_buffer, from which it parses the header again once more input
// comes. Between two blocks (ISAL_BLOCK_NEW_HDR or ISAL_BLOCK_HDR) the
// boundary therefore lies that many bits before the end of the input taken.
// In any other state it is inside a block, or past the final one.

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstdlib>

#include "ek/ek_gzindex_isal.h"

namespace {

// ISA-L counts in uint32_t; longer buffers are handed over in pieces.
constexpr size_t kPiece = size_t{1} << 30;

struct State {
    inflate_state isal;
    uint64_t bits_taken;  // input bits given to ISA-L since the run's first bit
    bool live;            // a run started and neither failed nor ended
};

void *create_state() {
    auto *state = static_cast<State *>(std::calloc(1, sizeof(State)));
    if (state != nullptr)
        isal_inflate_init(&state->isal);
    return state;
}

void destroy_state(void *state) {
    std::free(state);
}

[[nodiscard]] int32_t begin(State &st, ek_gzindex_run &run, size_t &in_pos) {
    if (run.skip_bits > 7 || run.window_len > EK_GZINDEX_WINDOW_SIZE ||
        (run.skip_bits != 0 && run.in_len == 0))
        return EK_DATA_ERROR;
    inflate_state &is = st.isal;
    isal_inflate_reset(&is);
    is.crc_flag = ISAL_DEFLATE;
    is.hist_bits = 0;  // the full 32 KiB window
    st.bits_taken = 0;
    if (run.skip_bits != 0) {
        is.read_in = run.in[0] >> run.skip_bits;
        is.read_in_length = 8 - static_cast<int32_t>(run.skip_bits);
        st.bits_taken = static_cast<uint64_t>(is.read_in_length);
        in_pos = 1;
    }
    if (run.window_len > 0 &&
        isal_inflate_set_dict(&is, const_cast<uint8_t *>(run.window),
                              static_cast<uint32_t>(run.window_len)) != ISAL_DECOMP_OK)
        return EK_DATA_ERROR;
    st.live = true;
    return EK_OK;
}

bool finished(const inflate_state &is) {
    return is.block_state == ISAL_BLOCK_INPUT_DONE || is.block_state == ISAL_BLOCK_FINISH;
}

int32_t decode(void *opaque, ek_gzindex_run *run) {
    if (opaque == nullptr || run == nullptr)
        return EK_DATA_ERROR;
    State &st = *static_cast<State *>(opaque);
    inflate_state &is = st.isal;
    size_t in_pos = 0;
    size_t out_pos = 0;
    if (run->start != 0) {
        st.live = false;
        const int32_t begun = begin(st, *run, in_pos);
        if (begun != EK_OK)
            return begun;
    } else if (!st.live) {
        return EK_DATA_ERROR;
    }
    run->in_used = 0;
    run->produced = 0;
    run->between = 0;
    run->final_done = 0;
    run->boundary = 0;
    st.bits_taken += uint64_t{8} * (run->in_len - in_pos);
    is.avail_in = 0;
    is.avail_out = 0;
    for (;;) {
        if (is.avail_in == 0 && in_pos < run->in_len) {
            const size_t n = run->in_len - in_pos < kPiece ? run->in_len - in_pos : kPiece;
            is.next_in = const_cast<uint8_t *>(run->in + in_pos);
            is.avail_in = static_cast<uint32_t>(n);
            in_pos += n;
        }
        if (is.avail_out == 0 && out_pos < run->out_len) {
            const size_t n = run->out_len - out_pos < kPiece ? run->out_len - out_pos : kPiece;
            is.next_out = run->out + out_pos;
            is.avail_out = static_cast<uint32_t>(n);
            out_pos += n;
        }
        if (is.block_state == ISAL_BLOCK_FINISH)
            break;
        // After the final block, only output ISA-L holds back is left.
        const bool input_left =
            is.avail_in > 0 || in_pos < run->in_len || is.block_state == ISAL_BLOCK_INPUT_DONE;
        const bool room_left = is.avail_out > 0 || out_pos < run->out_len;
        if (!input_left || !room_left)
            break;
        const uint32_t had_in = is.avail_in;
        const uint32_t had_out = is.avail_out;
        const int ret = isal_inflate(&is);
        if (ret != ISAL_DECOMP_OK && ret != ISAL_END_INPUT && ret != ISAL_OUT_OVERFLOW) {
            st.live = false;
            return EK_DATA_ERROR;
        }
        if (is.avail_in == had_in && is.avail_out == had_out && finished(is))
            break;
    }
    const size_t unused_in = is.avail_in + (run->in_len - in_pos);
    const size_t unused_out = is.avail_out + (run->out_len - out_pos);
    run->in_used = run->in_len - unused_in;
    run->produced = run->out_len - unused_out;
    if (run->produced > 0)
        run->crc = crc32_gzip_refl(run->crc, run->out, run->produced);
    st.bits_taken -= uint64_t{8} * unused_in;
    // Output ISA-L holds back is not out yet: the run is not over, nor
    // between blocks, until it is written.
    const bool held_out = is.tmp_out_valid > is.tmp_out_processed;
    uint64_t unused_bits = static_cast<uint64_t>(is.read_in_length);
    if (finished(is) && !held_out) {
        st.live = false;
        run->final_done = 1;
        run->between = 1;
    } else if (is.block_state == ISAL_BLOCK_NEW_HDR && !held_out) {
        run->between = 1;
    } else if (is.block_state == ISAL_BLOCK_HDR && !held_out) {
        run->between = 1;
        unused_bits += uint64_t{8} * static_cast<uint64_t>(is.tmp_in_size);
    }
    if (run->between != 0) {
        if (unused_bits > st.bits_taken) {
            st.live = false;
            return EK_DATA_ERROR;
        }
        run->boundary = st.bits_taken - unused_bits;
    }
    return EK_OK;
}

constexpr ek_gzindex_run_decoder kIsalRunDecoder = {"isal", create_state, destroy_state, decode};

}  // namespace

extern "C" const ek_gzindex_run_decoder *ek_gzindex_run_decoder_isal(void) {
    return &kIsalRunDecoder;
}
