// The fast part of a chunk: zlib's inflate, or a run decoder table fed so
// that it ends at a block boundary.

#include "chunk_run.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>

#include "holder.h"

namespace ek::chunk {

namespace {

constexpr size_t kStep = size_t{1} << 18;  // output room given at a time
// Input given to a table at a time before the stop, so that the output cap
// is looked at now and then.
constexpr size_t kTableInput = size_t{1} << 20;
// Input given at a time past the stop, until the table stands between two
// blocks. A table stays between blocks while a block's header is not whole
// (tens of bytes for dynamic codes), so it sees those boundaries; it may
// pass short ones (empty or fixed-code blocks) unseen, which costs the
// caller a check (empty_blocks_between) or a range decoded again, never a
// wrong byte.
constexpr size_t kTailStep = 16;

void end_zlib(z_stream *z) {
    inflateEnd(z);
}

// Whether the call must end inside a block: base is where its output began.
bool past_limit(const FastDecoder &decoder, const Output *out, size_t base, size_t max_output) {
    return out->size - base > max_output + kKnownSlack ||
           (decoder.cancel != nullptr && decoder.cancel->load(std::memory_order_relaxed));
}

FastResult zlib_known(const FastDecoder &decoder, const uint8_t *in, size_t len, uint64_t from_bit,
                      const uint8_t *window, size_t window_len, uint64_t stop_bit,
                      size_t max_output, Output *out) {
    FastResult result;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        result.status = ChunkedStatus::kNoMemory;
        return result;
    }
    Holder<z_stream, end_zlib> hold(&z);
    if (window_len > 0 && inflateSetDictionary(&z, window, static_cast<uInt>(window_len)) != Z_OK) {
        result.status = ChunkedStatus::kNoMemory;
        return result;
    }
    size_t byte = static_cast<size_t>(from_bit / 8);
    const unsigned shift = static_cast<unsigned>(from_bit % 8);
    if (shift != 0) {
        if (byte >= len) {
            result.status = ChunkedStatus::kNeedInput;
            return result;
        }
        inflatePrime(&z, static_cast<int>(8 - shift), in[byte] >> shift);
        ++byte;
    }
    z.next_in = const_cast<Bytef *>(in + byte);
    const size_t base = out->size;
    for (;;) {
        if (z.avail_in == 0) {
            const size_t left = len - static_cast<size_t>(z.next_in - in);
            z.avail_in = static_cast<uInt>(left > UINT_MAX ? UINT_MAX : left);
        }
        if (past_limit(decoder, out, base, max_output)) {
            result.status = ChunkedStatus::kLimit;
            return result;
        }
        if (!output_room(out, kStep)) {
            result.status = ChunkedStatus::kNoMemory;
            return result;
        }
        z.next_out = out->data + out->size;
        z.avail_out = static_cast<uInt>(kStep);
        const uInt had_in = z.avail_in;
        const int ret = inflate(&z, Z_BLOCK);
        out->size += kStep - z.avail_out;
        const uint64_t at = uint64_t(z.next_in - in) * 8 - (unsigned(z.data_type) & 7u);
        if (ret == Z_STREAM_END) {
            result.status = ChunkedStatus::kOk;
            result.last = true;
            result.end_bit = at;
            result.crc = static_cast<uint32_t>(crc32_z(0, out->data + base, out->size - base));
            return result;
        }
        if (ret == Z_MEM_ERROR) {
            result.status = ChunkedStatus::kNoMemory;
            return result;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            return result;
        // At a block's end (128), unless it was the final block (64), whose
        // end the next call reports as the stream's.
        if ((z.data_type & 192) == 128 && (at >= stop_bit || out->size - base >= max_output)) {
            result.status = ChunkedStatus::kOk;
            result.end_bit = at;
            result.crc = static_cast<uint32_t>(crc32_z(0, out->data + base, out->size - base));
            return result;
        }
        if (ret == Z_BUF_ERROR && had_in == 0) {
            result.status = ChunkedStatus::kNeedInput;
            return result;
        }
    }
}

// A table's run: what it was given and where it stands.
struct TableRun {
    const FastDecoder &decoder;
    ek_gzindex_run run{};
    Output *out;
    uint64_t from_bit;
    size_t base;  // out->size at the start
    size_t max_output;
    bool begun = false;
    bool between = false;
    bool final_done = false;
    uint64_t at = 0;  // when between: the boundary's bit

    // Gives in[from, to) to the decoder, making output room as it asks;
    // *taken: where the input it took ends. `to_cap`: it stops early once
    // the output reaches max_output, so that the caller looks for a
    // boundary from there (input of a high ratio would otherwise take the
    // output past the cap's slack before the next look).
    ChunkedStatus give(const uint8_t *in, size_t from, size_t to, size_t *taken,
                       bool to_cap = false) {
        bool first = true;
        *taken = from;
        // On until the input is taken and the last call left room unused.
        while (first || from < to || run.produced == run.out_len) {
            if (!first && to_cap && out->size - base >= max_output) {
                // The output the last call held back, if any, comes with
                // the next input: the caller gives more before it asks
                // whether the table stands between blocks.
                between = false;
                return ChunkedStatus::kOk;
            }
            first = false;
            if (past_limit(decoder, out, base, max_output))
                return ChunkedStatus::kLimit;
            if (!output_room(out, kStep))
                return ChunkedStatus::kNoMemory;
            run.in = in + from;
            run.in_len = to - from;
            run.out = out->data + out->size;
            // No more than the limit allows before the next look.
            const size_t room = out->cap - out->size;
            run.out_len = room < kKnownSlack / 2 ? room : kKnownSlack / 2;
            run.start = begun ? 0 : 1;
            const int32_t status = decoder.table->decode(decoder.state, &run);
            if (status == EK_MEM_ERROR)
                return ChunkedStatus::kNoMemory;
            if (status != EK_OK)
                return ChunkedStatus::kCorrupt;
            begun = true;
            from += run.in_used;
            *taken = from;
            out->size += run.produced;
            between = run.between != 0;
            final_done = run.final_done != 0;
            at = from_bit + run.boundary;
            if (final_done)
                return ChunkedStatus::kOk;
            if (run.produced == 0 && run.in_used == 0 && from < to)
                return ChunkedStatus::kCorrupt;  // a table that neither takes nor gives
        }
        return ChunkedStatus::kOk;
    }
};

FastResult table_known(const FastDecoder &decoder, const uint8_t *in, size_t len, uint64_t from_bit,
                       const uint8_t *window, size_t window_len, uint64_t stop_bit, bool exact,
                       size_t max_output, Output *out) {
    FastResult result;
    TableRun t{decoder, {}, out, from_bit, out->size, max_output};
    t.run.skip_bits = static_cast<uint32_t>(from_bit % 8);
    t.run.window = window;
    t.run.window_len = window_len;
    size_t at_byte = static_cast<size_t>(from_bit / 8);
    if (at_byte > len) {
        result.status = ChunkedStatus::kNeedInput;
        return result;
    }
    const size_t base = out->size;
    // Up to the byte that holds the stop's bit (exact), or short of it, the
    // output cap looked at every kTableInput bytes.
    const uint64_t bulk_bits = exact ? stop_bit + 7 : stop_bit;
    size_t bulk = bulk_bits / 8 < len ? static_cast<size_t>(bulk_bits / 8) : len;
    if (bulk < at_byte)
        bulk = at_byte;
    bool capped = false;
    while (!t.final_done && !capped && (at_byte < bulk || !t.begun)) {
        size_t to = bulk - at_byte <= kTableInput ? bulk : at_byte + kTableInput;
        if (!t.begun && t.run.skip_bits != 0 && to == at_byte)
            to = at_byte + 1;  // the first call holds the byte of the first bit
        if (to > len) {
            result.status = ChunkedStatus::kNeedInput;
            return result;
        }
        size_t taken = at_byte;
        result.status = t.give(in, at_byte, to, &taken, true);
        if (result.status != ChunkedStatus::kOk)
            return result;
        at_byte = taken;
        capped = out->size - base >= max_output;
    }
    // Then kTailStep bytes at a time, until it stands between two blocks at
    // or after the stop (or anywhere, past the output cap).
    while (!t.final_done && !(t.between && (t.at >= stop_bit || capped))) {
        if (at_byte >= len) {
            result.status = ChunkedStatus::kNeedInput;
            return result;
        }
        const size_t step = len - at_byte < kTailStep ? len - at_byte : kTailStep;
        size_t taken = at_byte;
        result.status = t.give(in, at_byte, at_byte + step, &taken);
        if (result.status != ChunkedStatus::kOk)
            return result;
        at_byte += step;
        capped = capped || out->size - base >= max_output;
    }
    result.status = ChunkedStatus::kOk;
    result.last = t.final_done;
    result.end_bit = t.at;
    result.crc = t.run.crc;
    return result;
}

}  // namespace

bool output_room(Output *out, size_t more) {
    if (out->cap - out->size >= more)
        return true;
    if (out->fixed)
        return false;
    size_t want = out->cap == 0 ? more * 4 : out->cap;
    while (want - out->size < more)
        want *= 2;
    void *grown = std::realloc(out->data, want);
    if (grown == nullptr)
        return false;
    out->data = static_cast<uint8_t *>(grown);
    out->cap = want;
    return true;
}

FastResult decode_known(const FastDecoder &decoder, const uint8_t *in, size_t len,
                        uint64_t from_bit, const uint8_t *window, size_t window_len,
                        uint64_t stop_bit, bool exact, size_t max_output, Output *out) {
    if (decoder.table == nullptr)
        return zlib_known(decoder, in, len, from_bit, window, window_len, stop_bit, max_output,
                          out);
    return table_known(decoder, in, len, from_bit, window, window_len, stop_bit, exact, max_output,
                       out);
}

}  // namespace ek::chunk
