// The engine of the parallel gzip writer: a ring of block slots and the
// worker threads that deflate them. The caller's thread fills the block at
// the head of the ring, submits it, and takes finished blocks back from the
// tail in order; the engine never touches the base stream. Each block is raw
// deflate data that starts with the previous 32 KiB of input as dictionary
// and ends with a sync flush, or with the end of the deflate data for the
// last block, so blocks joined in order form one deflate stream.
#ifndef EK_STREAM_PGZ_ENGINE_H
#define EK_STREAM_PGZ_ENGINE_H

#include <cstddef>
#include <cstdint>

#include "ek/ek_stream_pgz.h"

namespace ek::pgz {

struct Settings {
    int level;          // 0 to 9
    int threads;        // 1: no worker threads, blocks compress on submit
    size_t block_size;  // input bytes per block
};

// A finished block, valid until it is released.
struct Finished {
    const uint8_t *out;  // its deflate data
    size_t out_len;
    size_t in_len;  // input bytes it holds
    int zresult;    // Z_OK, or zlib's failing result (out is then unusable)
};

// Starts an engine: EK_OK, or EK_MEM_ERROR with nothing left behind when
// memory, a zlib state or a thread cannot be had (zlib's result, if it was
// zlib that failed, goes to *zlib_error). The first block is open for filling.
[[nodiscard]] int32_t start(const Settings &settings, ek_pgz_engine **engine, int32_t *zlib_error);

// Stops and joins the workers, abandoning blocks not yet compressed, and
// frees everything. A null engine does nothing.
void stop(ek_pgz_engine *engine);

// The settings the engine was started with.
[[nodiscard]] const Settings &settings(const ek_pgz_engine *engine);

// Copies up to len bytes into the block being filled; returns how many fit.
[[nodiscard]] size_t fill(ek_pgz_engine *engine, const uint8_t *bytes, size_t len);
[[nodiscard]] bool block_full(const ek_pgz_engine *engine);

// Hands the block being filled to the workers (or compresses it at once when
// there are none). A block that is not the last must be full.
void submit(ek_pgz_engine *engine, bool last);

// Whether a new block can be opened after a submit: false while the ring is
// full of blocks not yet released.
[[nodiscard]] bool can_begin(const ek_pgz_engine *engine);
// Opens the next block for filling, with the last 32 KiB of the one before as
// its dictionary. Needs can_begin().
void begin(ek_pgz_engine *engine);

// The oldest submitted block that is not released, once it is finished.
// With wait, blocks until it is; false when no block is submitted and
// unreleased, or (without wait) when the oldest is still being compressed.
[[nodiscard]] bool oldest(ek_pgz_engine *engine, bool wait, Finished *block);
// Gives the oldest block's slot back and folds its CRC-32 into the total.
void release(ek_pgz_engine *engine);
// Blocks released so far, and the CRC-32 of their input.
[[nodiscard]] uint64_t released(const ek_pgz_engine *engine);
[[nodiscard]] uint32_t crc(const ek_pgz_engine *engine);

// zlib's result of the first block that failed in a worker, 0 if none.
[[nodiscard]] int32_t failure(ek_pgz_engine *engine);

}  // namespace ek::pgz

#endif  // EK_STREAM_PGZ_ENGINE_H
