// Decoding one raw deflate stream in chunks, each started at a block found
// without the data before it: the design of parallel decoding without an
// index, for the tests and the benchmark.
//
// The compressed data is cut every chunk_size bytes into ranges. A worker
// takes range j: it finds the first block find_block_start confirms in the
// range (range 0 starts at the stream's start; a range where none is found
// has no chunk of its own), decodes from there with an unknown window, and
// once the chunk has produced kWindowSize bytes without markers, hands over
// to zlib with those bytes as dictionary; it stops at the first block
// boundary at or after the range's end. The caller joins the chunks in
// order: the data between the end of the chunk before and a chunk's start,
// if any, it decodes itself with the window known; a chunk whose start is
// not where the one before truly ended (same_block_start) it decodes again
// from there; then it resolves the chunk's markers with the output so far.
// The output never depends on the guesses.
#ifndef EK_GZIP_CHUNK_DRIVER_H
#define EK_GZIP_CHUNK_DRIVER_H

#include <cstddef>
#include <cstdint>

#include "chunk_inflate.h"
#include "chunk_run.h"

namespace ek::chunk {

// What the phases cost, for a model of many threads.
struct ChunkedStats {
    size_t chunks = 0;        // chunks with a start of their own, joined
    size_t no_start = 0;      // ranges with no block found
    size_t false_starts = 0;  // chunks decoded again from the true end of the one before
    uint64_t searched_bits = 0;
    uint64_t find_ns = 0;         // finding the chunks' starts
    uint64_t placeholder_ns = 0;  // decoding with an unknown window
    uint64_t placeholder_symbols = 0;
    uint64_t fast_ns = 0;  // zlib once the window is known, and the caller's own decoding
    uint64_t fast_bytes = 0;
    uint64_t resolve_ns = 0;  // turning markers into bytes, in order
};

struct ChunkedResult {
    ChunkedStatus status = ChunkedStatus::kCorrupt;
    uint8_t *data = nullptr;  // the output, malloc'd (the caller frees it), even on failure
    size_t size = 0;          // on failure: the output of the chunks before the failing one
    uint64_t end_bit = 0;     // kOk: the bit after the final block
    ChunkedStats stats;
};

// One chunk's decoding: symbols from its start until its window is known,
// then bytes from zlib, until its stop or the final block's end. Positions
// are bits of the data given to decode_piece.
struct Piece {
    bool no_start;  // no block found in its range
    uint64_t start_bit;
    uint64_t stop_bit;
    size_t max_output;  // stop at the first block boundary past this many symbols and bytes
    // The symbols with the window unknown pass this only to end their block
    // (kLimitSlack): a block that goes further ends the piece at its start,
    // or fails it (kLimit) when it is the first. SIZE_MAX: none.
    size_t max_symbols;
    const std::atomic<bool> *cancel;  // null, or set from another thread: ends it soon (kLimit)
    // The buffers: malloc'd by decode_piece and freed by release() when
    // symbols_cap is 0; else the caller's own, symbols_cap symbols and
    // bytes_cap bytes, which decode_piece fills but never grows (a piece
    // they cannot hold fails, kNoMemory) and release() leaves alone.
    size_t symbols_cap;
    uint16_t *symbols;  // markers name the window before start_bit
    size_t symbol_count;
    // Room for the symbols once resolved (bytes_at of them), then the output
    // after the symbols, so that the joined chunk needs no copy.
    uint8_t *bytes;
    size_t bytes_at;
    size_t bytes_cap;
    size_t byte_count;
    uint32_t bytes_crc;  // CRC-32 of the byte_count bytes
    ChunkedStatus status;
    bool last;         // the final block ended in it
    uint64_t end_bit;  // where it stopped (kOk), the bit after the final block when last
};

// Decodes p from p->start_bit to the first block boundary at or after
// p->stop_bit (or past p->max_output), without the data before, with inf,
// and once the window is known with `fast` (zlib's inflate by default; a
// table may stop at a later boundary than the first, as decode_known says).
// Adds to stats the time of each phase.
void decode_piece(const uint8_t *in, size_t len, Inflater *inf, Piece *p, ChunkedStats *stats,
                  const FastDecoder &fast = FastDecoder{});

// Frees p's output (keeps the caller's buffers, emptied).
void release(Piece *p);

// At most kChunksPerThread chunks per thread are decoded or waiting to be
// joined at any time.
constexpr size_t kChunksPerThread = 2;

// Decodes on `threads` workers of the worker pool (1: on the caller's
// thread), which are joined before it returns.
ChunkedResult decode_chunked(const uint8_t *deflate, size_t len, size_t chunk_size,
                             int32_t threads = 1);

}  // namespace ek::chunk

#endif  // EK_GZIP_CHUNK_DRIVER_H
