// The chunked source: the seekable reader's parallel first read of one
// long member without an index. The member's deflate data, from its start, is cut into ranges of
// kChunkInput compressed bytes, one job each. threads - 1 workers of the
// worker pool take the newest jobs first, so that they work ahead of the
// caller: a worker finds the first block in its range without the data
// before it, decodes it with an unknown window and then with the run
// decoder (gzip/chunk/), to a block boundary at or after its range's end.
// The caller's thread joins the chunks in order. A job no worker has taken
// yet it takes and decodes itself with the window known (to where the next
// job's chunk starts, when that one is done); a worker's chunk it joins
// after decoding itself what lies between the end of the chunk before and
// the chunk's start, or the whole range instead when the chunk's start was
// false or none was found; it resolves the chunk's markers with the 32 KiB
// before, records a point at the join where the spacing rule asks for one
// (the first join at least the spacing past the point before), and only
// then hands the chunk's bytes out, into the member's CRC-32 as the
// reader's own decoding would. At the final block's end the reader takes
// over at the trailer, which it checks; members that follow are read on
// the reader's own path.
//
// A chunk that stops short of its range's end at its output limits
// (below) is gone on with by the caller's thread, at most kChunkMaxOutput
// at a time, before the next range is joined. Any failure or surprise
// (data that does not decode, a chunk that does not begin inside the bytes
// read for it, a block that passes the limits, a worker's search that runs
// out of work, memory) ends the chunked read: the reader restarts at its last point, with the
// member's CRC kept, and decodes on from the position itself, so it finds and reports the failure
// as a one-thread read would, at the same offset.
//
// Whether it pays: it is tried once per open, for the first member, when
// the stream has more than one thread, no index and no member chain, and
// the compressed data holds at least kChunkMinRanges ranges and does not
// begin with a stored block. The first chunk ends it before any of its
// bytes are handed out when its output is less than 3/2 of its compressed
// bytes (data that does not compress, in stored blocks, which one thread
// decodes at the speed of a copy).
// Beyond that it decides itself range by range: where workers fall behind,
// the caller decodes more ranges at one-thread speed.
//
// Work: a worker's search for its range's first block is bounded
// (chunk::kFindWork) whatever the data, and the caller does not wait for a
// search still going when it reaches the range: it decodes the range
// itself and the worker stops. Ending the read stops every worker's job at
// once (each looks at a cancel flag every 64 Ki symbols or so), so neither
// a failure nor a seek waits for work whose result is thrown away.
//
// Memory: the read maps its buffers once when it starts
// (gzindex_chunked_memory.h) and they go from range to range; nothing is
// allocated per range. A place (a range in flight) holds its kChunkInput +
// kChunkMargin compressed bytes, the symbols decoded with the window
// unknown (at most kChunkSymbolsCap: they stop at the start of a block
// that would take them past kChunkMaxSymbols, and pass it by a block's
// slack at most), and an output buffer of kChunkOutputCap: a chunk's output
// passes kChunkMaxOutput symbols and bytes only to end a block (by
// chunk::kKnownSlack at most; a block that goes further fails the chunk,
// whose range the reader's own decoding then reads). The joined output
// waiting to be handed out takes one more output buffer (two chunks' output
// at most). At most kChunkMaxThreads threads take part (one worker fewer,
// plus the caller), with chunk_places() places: kChunkReadMemory below
// bounds the mapping, 1.95 GiB at 8 threads or more and 0.45 GiB at 2, of
// which only the pages the ranges write are taken (a place's compressed
// bytes and its largest output: at 4 MiB ranges of ratio 4, about 0.17 GiB
// at 2 threads and 0.5 GiB at 8 or more, measured). Beside it, a worker's
// decoder keeps a buffer of at most kChunkSymbolsCap symbols
// (chunk::kConfirmSymbols for the search).
#ifndef EK_STREAM_GZINDEX_CHUNKED_H
#define EK_STREAM_GZINDEX_CHUNKED_H

#include <cstddef>
#include <cstdint>

#include "ek/ek_stream_gzindex.h"

namespace ek::gzindex {

constexpr size_t kChunkInput = size_t{4} << 20;
// Compressed bytes past a range's end that its chunk may read to reach the
// next block boundary.
constexpr size_t kChunkMargin = size_t{1} << 20;
constexpr size_t kChunkMaxOutput = size_t{32} << 20;
constexpr size_t kChunkMaxSymbols = size_t{4} << 20;
// Threads past this add memory, not speed: the caller's thread joins every
// range in turn, which ends the scaling near there.
constexpr int32_t kChunkMaxThreads = 8;
constexpr uint64_t kChunkMinRanges = 2;
// Ranges held beyond kChunksPerThread per thread from three threads on, so
// that the workers, which take the newest first, work far enough ahead of
// the caller's thread to be done when it reaches their chunks. With one
// worker the caller's own ranges keep it ahead: two ranges a thread read
// as fast, and the memory of four ranges is saved.
constexpr size_t kChunkCallerLead = 4;
// The first chunk's output must be at least this ratio (3/2) of its
// compressed bytes.
constexpr uint64_t kChunkMinRatioNum = 3;
constexpr uint64_t kChunkMinRatioDen = 2;

// The buffers' sizes, and the bound on a chunked read's mapping stated
// above, in bytes (chunk::kChunksPerThread places per thread; buffers
// start on 2 MiB boundaries).
constexpr size_t kChunkRangesPerThread = 2;
constexpr size_t kChunkSymbolsCap = kChunkMaxSymbols + (size_t{1} << 18);
constexpr size_t kChunkOutputCap = 2 * (kChunkMaxOutput + (size_t{8} << 20));
constexpr uint64_t kChunkAlign = uint64_t{2} << 20;
constexpr uint64_t chunk_round(uint64_t bytes) {
    return (bytes + kChunkAlign - 1) / kChunkAlign * kChunkAlign;
}
constexpr uint64_t kChunkPlaceBytes = chunk_round(kChunkInput + kChunkMargin) +
                                      chunk_round(2 * uint64_t{kChunkSymbolsCap}) +
                                      chunk_round(kChunkOutputCap);
// The places (ranges in flight) of a read on `threads` threads, at most
// kChunkMaxThreads of which take part.
constexpr size_t chunk_places(int32_t threads) {
    const auto taking =
        static_cast<size_t>(threads < kChunkMaxThreads ? threads : kChunkMaxThreads);
    return kChunkRangesPerThread * taking + (taking > 2 ? kChunkCallerLead : 0);
}
constexpr uint64_t chunk_read_memory(int32_t threads) {
    return chunk_places(threads) * kChunkPlaceBytes + chunk_round(kChunkOutputCap);
}
constexpr uint64_t kChunkReadMemory = chunk_read_memory(kChunkMaxThreads);

// Whether the chunked read is used at all, the range size it uses (0:
// kChunkInput), and whether it is used whatever the first chunk's ratio:
// internal, for the tests. Set before the first read.
void chunked_configure(bool enabled, size_t chunk_input, bool always = false);

// What the chunked reads ended since the last call of chunked_figures()
// cost, summed: for the benchmark's model of many threads.
struct ChunkedFigures {
    uint64_t wall_ns = 0;         // from each start to its end
    uint64_t own_ranges = 0;      // ranges the caller's thread decoded itself
    uint64_t own_ns = 0;          // its decoding of them (and of gaps), with the run decoder
    uint64_t own_bytes = 0;       // their output
    uint64_t worker_ranges = 0;   // ranges a worker found a start in and decoded
    uint64_t find_ns = 0;         // the workers finding starts
    uint64_t placeholder_ns = 0;  // the workers decoding with the window unknown
    uint64_t fast_ns = 0;         // the workers decoding with the window known
    uint64_t joined_ranges = 0;   // workers' chunks the caller joined
    uint64_t joined_bytes = 0;    // their output
    uint64_t join_ns = 0;         // the caller resolving and taking them
    uint64_t wait_ns = 0;         // the caller waiting for a worker's chunk
};
void chunked_figures(ChunkedFigures *out);

// Before a read of a stream on several threads: starts the chunked read
// when the rules above allow it (else, or when it cannot start, nothing
// changes). The source (gzindex_source.h) is kChunkedSource: its read
// hands back once the chunked read has ended itself, its seek ends it and
// hands back.
void chunked_try(ek_stream_gzindex *g);

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_CHUNKED_H
