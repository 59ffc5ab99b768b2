// Decoding one raw deflate stream in chunks, each started at a block found
// without the data before it: the design of parallel decoding without an
// index, run on one thread, for the tests and the benchmark.
//
// The compressed data is cut every chunk_size bytes. Each chunk after the
// first starts at the first block find_block_start confirms in its range
// (a chunk where none is found is decoded by the one before it) and is
// decoded with an unknown window until the next chunk's start; once it has
// produced kWindowSize bytes without markers, zlib takes over with those
// bytes as dictionary. Then, in order, each chunk is checked to start where
// the one before it ended (same_block_start); if so its markers are resolved
// with the output so far, otherwise it is decoded again from where the one
// before truly ended. The output never depends on the guesses.
#ifndef EK_GZIP_CHUNK_DRIVER_H
#define EK_GZIP_CHUNK_DRIVER_H

#include <cstddef>
#include <cstdint>

namespace ek::chunk {

enum class ChunkedStatus { kOk, kNeedInput, kCorrupt, kNoMemory };

// What the phases cost, for a model of many threads.
struct ChunkedStats {
    size_t chunks = 0;        // chunks with a start of their own
    size_t no_start = 0;      // ranges with no block found, decoded by the chunk before
    size_t false_starts = 0;  // chunks decoded again from the true end of the one before
    uint64_t searched_bits = 0;
    uint64_t find_ns = 0;         // finding the chunks' starts
    uint64_t placeholder_ns = 0;  // decoding with an unknown window
    uint64_t placeholder_symbols = 0;
    uint64_t fast_ns = 0;  // zlib, once the window is known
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

ChunkedResult decode_chunked(const uint8_t *deflate, size_t len, size_t chunk_size);

}  // namespace ek::chunk

#endif  // EK_GZIP_CHUNK_DRIVER_H
