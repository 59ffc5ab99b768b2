// libek's run decoder: zlib's raw inflate, stopped at every block boundary
// (Z_BLOCK) so that it can say exactly where it stands when its input runs
// out. It never reads the header of the next block while no input is left
// after a boundary: the bits it holds then are the next block's first ones.

#include <zlib.h>

#include <climits>
#include <cstdlib>

#include "ek/ek_gzindex_decoder.h"

namespace {

constexpr int kRawBits = -MAX_WBITS;
// zlib counts in uInt; longer buffers are handed over in pieces of this size.
constexpr size_t kPiece = size_t{1} << 30;
// zlib's data_type: bits held, "stands before a block header", and "the
// block just read or being read is the final one".
constexpr int kHeldMask = 7;
constexpr int kAtBoundary = 128;
constexpr int kLastBlock = 64;

struct State {
    z_stream zs;
    uint64_t bits_taken;  // input bits given to zlib since the run's first bit
    bool live;            // a run started and neither failed nor ended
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

[[nodiscard]] int32_t begin(State &st, ek_gzindex_run &run, size_t &in_pos) {
    if (run.skip_bits > 7 || run.window_len > EK_GZINDEX_WINDOW_SIZE ||
        (run.skip_bits != 0 && run.in_len == 0))
        return EK_DATA_ERROR;
    if (inflateReset2(&st.zs, kRawBits) != Z_OK)
        return EK_MEM_ERROR;
    st.bits_taken = 0;
    if (run.skip_bits != 0) {
        const int kept = 8 - static_cast<int>(run.skip_bits);
        if (inflatePrime(&st.zs, kept, run.in[0] >> run.skip_bits) != Z_OK)
            return EK_DATA_ERROR;
        st.bits_taken = static_cast<uint64_t>(kept);
        in_pos = 1;
    }
    if (run.window_len > 0 &&
        inflateSetDictionary(&st.zs, run.window, static_cast<uInt>(run.window_len)) != Z_OK)
        return EK_DATA_ERROR;
    st.live = true;
    return EK_OK;
}

int32_t decode(void *opaque, ek_gzindex_run *run) {
    if (opaque == nullptr || run == nullptr)
        return EK_DATA_ERROR;
    State &st = *static_cast<State *>(opaque);
    z_stream &zs = st.zs;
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
    zs.avail_in = 0;
    zs.avail_out = 0;
    for (;;) {
        if (zs.avail_in == 0 && in_pos < run->in_len) {
            const size_t n = run->in_len - in_pos < kPiece ? run->in_len - in_pos : kPiece;
            zs.next_in = const_cast<Bytef *>(run->in + in_pos);
            zs.avail_in = static_cast<uInt>(n);
            in_pos += n;
        }
        if (zs.avail_out == 0 && out_pos < run->out_len) {
            const size_t n = run->out_len - out_pos < kPiece ? run->out_len - out_pos : kPiece;
            zs.next_out = run->out + out_pos;
            zs.avail_out = static_cast<uInt>(n);
            out_pos += n;
        }
        const bool input_left = zs.avail_in > 0 || in_pos < run->in_len;
        const bool room_left = zs.avail_out > 0 || out_pos < run->out_len;
        // At a boundary with no input left, zlib is not asked on: it would
        // take the next block's header from the bits it holds. After the
        // final block it is, to end the stream.
        if ((zs.data_type & (kAtBoundary | kLastBlock)) == kAtBoundary && !input_left)
            break;
        if (!room_left)
            break;
        const uInt had_in = zs.avail_in;
        const uInt had_out = zs.avail_out;
        const int ret = inflate(&zs, Z_BLOCK);
        if (ret == Z_STREAM_END) {
            st.live = false;
            run->final_done = 1;
            break;
        }
        if (ret == Z_MEM_ERROR) {
            st.live = false;
            return EK_MEM_ERROR;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            st.live = false;
            return EK_DATA_ERROR;
        }
        if (zs.avail_in == had_in && zs.avail_out == had_out && !input_left)
            break;  // the input ended inside a block
    }
    const size_t unused_in = zs.avail_in + (run->in_len - in_pos);
    const size_t unused_out = zs.avail_out + (run->out_len - out_pos);
    run->in_used = run->in_len - unused_in;
    run->produced = run->out_len - unused_out;
    run->crc = static_cast<uint32_t>(crc32_z(run->crc, run->out, run->produced));
    st.bits_taken -= uint64_t{8} * unused_in;
    if (run->final_done != 0 || (zs.data_type & kAtBoundary) != 0) {
        run->between = 1;
        run->boundary = st.bits_taken - static_cast<uint64_t>(zs.data_type & kHeldMask);
    }
    return EK_OK;
}

constexpr ek_gzindex_run_decoder kZlibRunDecoder = {"zlib", create_state, destroy_state, decode};

}  // namespace

extern "C" const ek_gzindex_run_decoder *ek_gzindex_run_decoder_zlib(void) {
    return &kZlibRunDecoder;
}
