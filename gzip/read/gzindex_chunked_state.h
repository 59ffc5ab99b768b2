// The chunked first read's state, shared by the caller's side
// (gzindex_chunked.cpp) and the workers' jobs (gzindex_chunked_jobs.cpp).
#ifndef EK_STREAM_GZINDEX_CHUNKED_STATE_H
#define EK_STREAM_GZINDEX_CHUNKED_STATE_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "chunk/chunk_driver.h"
#include "chunk/chunk_inflate.h"
#include "chunk/chunk_run.h"
#include "gzindex_chunked.h"
#include "gzindex_chunked_memory.h"
#include "worker_pool.h"

using ek::chunk::ChunkedStats;
using ek::chunk::ChunkedStatus;
using ek::chunk::FastDecoder;
using ek::chunk::Inflater;
using ek::chunk::Piece;

// The chunked read's state: the workers, the chunks in flight (one per
// place of the pool), and the joined output not yet handed out.
struct ek_gzindex_chunked {
    ek::WorkerPool pool;
    int32_t workers = 0;
    const ek_gzindex_run_decoder *table = nullptr;  // null: zlib's inflate
    size_t places = 0;
    size_t chunk_input = 0;
    bool always = false;   // the ratio rule is not applied
    uint64_t data_at = 0;  // file offset of the member's deflate data
    uint64_t file_size = 0;
    uint64_t ranges = 0;     // ranges from data_at to the end of the file
    uint64_t submitted = 0;  // jobs submitted; job j is range j
    uint64_t joined = 0;     // jobs joined
    // A worker's search ran out of work: data made of false block starts,
    // where workers would only take time from the caller. The read ends.
    std::atomic<bool> abandon{false};

    // Place i: its compressed bytes, from file offset in_at.
    struct Slot {
        Piece piece;
        uint8_t *in;
        size_t in_len;
        uint64_t in_at;
        bool mine;  // the caller took it when it submitted it
        // Set by the caller: the worker's job ends soon, its piece unused.
        std::atomic<bool> cancel;
        std::atomic<bool> searching;  // the worker looks for the range's first block
    };
    Slot *slots = nullptr;
    // Every large buffer of the read: each place's compressed bytes, its
    // piece's symbols and output, and ready; each output buffer holds
    // output_cap bytes, and ready trades buffers with the pieces it takes.
    ek::gzindex::ChunkMemory memory;
    size_t output_cap = 0;
    Inflater **inflaters = nullptr;  // one per worker
    FastDecoder *fast = nullptr;     // one per worker, and the caller's last
    ChunkedStats *stats = nullptr;   // one per worker

    uint64_t end_bit = 0;     // file bit where the joined output ends
    bool finished = false;    // the member's final block ended there
    bool stop_after = false;  // hand out what is joined, then end
    // The last job joined stopped short of its range's end at the output
    // limit: the next join decodes on in its range (whose place stays held).
    bool partial = false;
    uint8_t *ready = nullptr;  // joined bytes, [ready_pos, ready_len) not yet handed out
    // CRC-32 of the ready bytes, and the reader's span CRC before them: the
    // reader's is brought on when the last ready byte goes out (or the read
    // ends), so that the caller's thread never runs over the bytes again.
    uint32_t ready_crc = 0;
    uint32_t crc_base = 0;
    size_t ready_len = 0;
    size_t ready_pos = 0;
    size_t ready_cap = 0;
    uint8_t window[ek::chunk::kWindowSize];  // the output just before ready_len
    size_t window_len = 0;

    uint64_t started_ns = 0;
    ek::gzindex::ChunkedFigures figures;  // the caller's side; the workers' is in stats
};

namespace ek::gzindex {

using Chunked = ek_gzindex_chunked;

uint64_t now_ns();

// Job j: the chunk of range j, from the first block found in it (the
// member's start for range 0), on the range's own copy of its bytes; the
// worker pool's work.
int32_t decode_range(void *context, int32_t worker, uint64_t job);

// Submits jobs, reading their ranges' bytes from base (the caller's thread
// alone reads it), until every place is taken or every range is. false
// when the base fails or memory runs out: the job submitted then decodes
// nothing, and its join ends the read.
bool submit_more(Chunked *c, ek_stream *base);

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_CHUNKED_STATE_H
