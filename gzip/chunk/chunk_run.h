// Decoding deflate data from a block boundary with its window known, to a
// block boundary at or after a given bit: the fast part of a chunk, on a
// worker once its window is known, or on the reader's thread when it
// decodes a range itself. zlib's inflate stops exactly at the first
// boundary at or after the bit (Z_BLOCK); a run decoder table (such as
// ISA-L's) is given the input up to the byte that holds the bit, then a
// few bytes at a time until it stands between two blocks at or after it.
#ifndef EK_GZIP_CHUNK_RUN_H
#define EK_GZIP_CHUNK_RUN_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ek/ek_gzindex_decoder.h"

namespace ek::chunk {

// kLimit: an output limit was passed inside a block, or the decoding was
// cancelled; what it decoded does not count.
enum class ChunkedStatus { kOk, kNeedInput, kCorrupt, kNoMemory, kLimit };

// A growing output buffer, malloc'd; its owner frees data. A fixed one is
// its owner's buffer of cap bytes, which never grows (nor is freed here).
struct Output {
    uint8_t *data = nullptr;
    size_t size = 0;
    size_t cap = 0;
    bool fixed = false;
};

// Makes room for `more` bytes past out->size. false when memory runs out,
// or a fixed buffer is full.
[[nodiscard]] bool output_room(Output *out, size_t more);

// A run decoder table and one state of it; a null table is zlib's own
// inflate, with no state.
struct FastDecoder {
    const ek_gzindex_run_decoder *table = nullptr;
    void *state = nullptr;
    // Set from another thread: the decoding ends soon after, with kLimit.
    const std::atomic<bool> *cancel = nullptr;
};

struct FastResult {
    ChunkedStatus status = ChunkedStatus::kCorrupt;
    uint64_t end_bit = 0;  // kOk: where it stopped, the bit after the final block when last
    bool last = false;     // the final block ended
    uint32_t crc = 0;      // kOk: CRC-32 of the bytes appended
};

// Decodes from from_bit (a block boundary of in, whose len bytes may run
// past the stop) with the window_len bytes before it, appending to out, up
// to the first block boundary at or after stop_bit that the decoder can
// find (a later one when a table passes the first unseen), or the first
// past max_output bytes appended, or the final block's end; kLimit when
// the output passes max_output by kKnownSlack inside a block (it is not all
// taken back: out->size is past the bytes of the call). With `exact`,
// stop_bit is the boundary wanted: a table is given the input up to the
// byte that holds it before any more, and a result that stopped past it
// means it is no boundary of this data. kNeedInput when in ends before.
// The slack holds a whole block of gzip -6 on text of a high ratio (its
// blocks of 16 Ki symbols and more pass 1 MiB of output there).
constexpr size_t kKnownSlack = size_t{4} << 20;
FastResult decode_known(const FastDecoder &decoder, const uint8_t *in, size_t len,
                        uint64_t from_bit, const uint8_t *window, size_t window_len,
                        uint64_t stop_bit, bool exact, size_t max_output, Output *out);

}  // namespace ek::chunk

#endif  // EK_GZIP_CHUNK_RUN_H
