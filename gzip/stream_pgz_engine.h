// The engine of the parallel gzip writer: a ring of block slots and the
// worker threads that deflate them. The caller's thread fills the block at
// the head of the ring, submits it, and takes finished blocks back from the
// tail in order; the engine never touches the base stream. Each block is raw
// deflate data that starts with the previous 32 KiB of input as dictionary
// and ends with a sync flush, or with the end of the deflate data for the
// last block, so blocks joined in order form one deflate stream.
//
// Block i is job i of the library's worker pool (worker_pool.h) and lives in
// slot i % slots; a slot's buffers belong to the caller until the block is
// submitted and to one worker until the pool has it done. Built on pthreads
// and malloc so that the library needs no C++ runtime.
//
// Header-only, for stream_pgz.cpp alone: its functions have internal linkage,
// so the library exports nothing but its ek_ functions.
#ifndef EK_STREAM_PGZ_ENGINE_H
#define EK_STREAM_PGZ_ENGINE_H

#include <pthread.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <new>

#include "ek/ek_stream_pgz.h"
#include "holder.h"
#include "worker_pool.h"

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
    size_t in_len;        // input bytes it holds
    int zresult;          // Z_OK, or zlib's failing result (out is then unusable)
    const uint8_t *dict;  // the kDict input bytes before it; null for the first block
    uint32_t crc;         // CRC-32 of its input
};

constexpr size_t kDict = 32768;  // deflate's window: the dictionary of a block
constexpr int kMemLevel = 8;
// Room beyond deflateBound for the sync-flush marker and the empty stored
// block a flush at level 0 may add.
constexpr size_t kFlushSlack = 64;

struct Slot {
    uint8_t *in = nullptr;  // kDict bytes of dictionary, then the block's input
    uint8_t *out = nullptr;
    size_t out_cap = 0;
    size_t out_len = 0;
    size_t in_len = 0;
    uint32_t crc = 0;
    bool has_dict = false;
    bool last = false;
};

// One worker's deflate state.
struct Compressor {
    z_stream zs{};
    bool zs_ready = false;
};

}  // namespace ek::pgz

struct ek_pgz_engine {
    ek::pgz::Settings settings{};
    ek::pgz::Slot *slots = nullptr;
    size_t slot_count = 0;
    ek::pgz::Compressor *compressors = nullptr;  // one per worker of the pool
    int compressor_count = 0;
    ek::WorkerPool pool;

    // The caller's alone.
    uint64_t filling = 0;  // index of the block being filled (the pool's next job)
    uint64_t released = 0;
    uint32_t crc = 0;
};

namespace ek::pgz {
namespace {

void stop(ek_pgz_engine *engine);

Slot &slot_of(const ek_pgz_engine *e, uint64_t block) {
    return e->slots[block % e->slot_count];
}

// Gives the slot half as much output room again, keeping what deflate wrote.
[[nodiscard]] bool grow_output(Slot &slot, z_stream &zs) {
    const size_t used = slot.out_cap - zs.avail_out;
    const size_t cap = slot.out_cap + slot.out_cap / 2 + kFlushSlack;
    auto *out = static_cast<uint8_t *>(std::realloc(slot.out, cap));
    if (out == nullptr)
        return false;
    slot.out = out;
    slot.out_cap = cap;
    zs.next_out = out + used;
    zs.avail_out = static_cast<uInt>(cap - used);
    return true;
}

// Deflates one block with the given compressor's zlib state; the slot gets
// its output, length and CRC. Returns Z_OK or zlib's failing result.
int compress_block(z_stream &zs, Slot &slot) {
    int result = deflateReset(&zs);
    if (result == Z_OK && slot.has_dict)
        result = deflateSetDictionary(&zs, slot.in, static_cast<uInt>(kDict));
    if (result != Z_OK)
        return result;
    zs.next_in = slot.in + kDict;
    zs.avail_in = static_cast<uInt>(slot.in_len);
    zs.next_out = slot.out;
    zs.avail_out = static_cast<uInt>(slot.out_cap);
    const int flush = slot.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        result = deflate(&zs, flush);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return result;
        // A flush is complete once deflate returns with output space left.
        if (flush == Z_SYNC_FLUSH && zs.avail_out > 0 && zs.avail_in == 0)
            break;
        if (zs.avail_out == 0 && !grow_output(slot, zs))
            return Z_MEM_ERROR;
    }
    slot.out_len = slot.out_cap - zs.avail_out;
    slot.crc = static_cast<uint32_t>(crc32(0, slot.in + kDict, static_cast<uInt>(slot.in_len)));
    return Z_OK;
}

// The pool's work: compresses block `job` with the worker's zlib state.
int32_t compress_job(void *context, int32_t worker, uint64_t job) {
    auto *e = static_cast<ek_pgz_engine *>(context);
    return compress_block(e->compressors[worker].zs, slot_of(e, job));
}

// Allocates the slots and their buffers; false when memory runs out.
[[nodiscard]] bool make_slots(ek_pgz_engine *e, size_t out_cap) {
    e->slots = static_cast<Slot *>(std::calloc(e->slot_count, sizeof(Slot)));
    if (e->slots == nullptr)
        return false;
    for (size_t i = 0; i < e->slot_count; i++) {
        Slot &slot = e->slots[i];
        slot = Slot{};
        slot.in = static_cast<uint8_t *>(std::malloc(kDict + e->settings.block_size));
        slot.out = static_cast<uint8_t *>(std::malloc(out_cap));
        if (slot.in == nullptr || slot.out == nullptr)
            return false;
        slot.out_cap = out_cap;
    }
    return true;
}

// zlib states for every compressor; zlib's result of the first that fails.
[[nodiscard]] int make_compressors(ek_pgz_engine *e) {
    e->compressors = static_cast<Compressor *>(
        std::calloc(static_cast<size_t>(e->compressor_count), sizeof(Compressor)));
    if (e->compressors == nullptr)
        return Z_MEM_ERROR;
    for (int i = 0; i < e->compressor_count; i++) {
        Compressor &c = e->compressors[i];
        c = Compressor{};
        const int result = deflateInit2(&c.zs, e->settings.level, Z_DEFLATED, -MAX_WBITS, kMemLevel,
                                        Z_DEFAULT_STRATEGY);
        if (result != Z_OK)
            return result;
        c.zs_ready = true;
    }
    return Z_OK;
}

// Starts an engine: EK_OK, or EK_MEM_ERROR with nothing left behind when
// memory, a zlib state or a thread cannot be had (zlib's result, if it was
// zlib that failed, goes to *zlib_error). The first block is open for filling.
int32_t start(const Settings &settings, ek_pgz_engine **engine, int32_t *zlib_error) {
    *engine = nullptr;
    *zlib_error = Z_OK;
    // Whatever start gets so far, the holder stops and frees on failure.
    ek::Holder<ek_pgz_engine, stop> held(
        static_cast<ek_pgz_engine *>(std::calloc(1, sizeof(ek_pgz_engine))));
    if (!held)
        return EK_MEM_ERROR;
    ek_pgz_engine *e = new (held.get()) ek_pgz_engine;
    e->settings = settings;
    const bool threaded = settings.threads > 1;
    e->compressor_count = threaded ? settings.threads : 1;
    // Two blocks per worker keep each one busy while the caller waits for
    // the oldest; one more is being filled and one handed to the base.
    e->slot_count = threaded ? 2 * static_cast<size_t>(settings.threads) + 2 : 1;

    const int zresult = make_compressors(e);
    if (zresult != Z_OK) {
        *zlib_error = zresult;
        return EK_MEM_ERROR;
    }
    const size_t out_cap =
        deflateBound(&e->compressors[0].zs, static_cast<uLong>(settings.block_size)) + kFlushSlack;
    if (!make_slots(e, out_cap) ||
        !e->pool.start(threaded ? settings.threads : 1, e->slot_count, compress_job, e))
        return EK_MEM_ERROR;
    *engine = held.release();
    return EK_OK;
}

// Stops and joins the workers, abandoning blocks not yet compressed, and
// frees everything. A null engine does nothing.
void stop(ek_pgz_engine *e) {
    if (e == nullptr)
        return;
    e->pool.stop();
    if (e->compressors != nullptr) {
        for (int i = 0; i < e->compressor_count; i++) {
            Compressor &c = e->compressors[i];
            if (c.zs_ready)
                deflateEnd(&c.zs);
        }
        std::free(e->compressors);
    }
    if (e->slots != nullptr) {
        for (size_t i = 0; i < e->slot_count; i++) {
            std::free(e->slots[i].in);
            std::free(e->slots[i].out);
        }
        std::free(e->slots);
    }
    e->~ek_pgz_engine();
    std::free(e);
}

// The settings the engine was started with.
const Settings &settings(const ek_pgz_engine *e) {
    return e->settings;
}

// Copies up to len bytes into the block being filled; returns how many fit.
size_t fill(ek_pgz_engine *e, const uint8_t *bytes, size_t len) {
    Slot &slot = slot_of(e, e->filling);
    const size_t n =
        len < e->settings.block_size - slot.in_len ? len : e->settings.block_size - slot.in_len;
    std::memcpy(slot.in + kDict + slot.in_len, bytes, n);
    slot.in_len += n;
    return n;
}

bool block_full(const ek_pgz_engine *e) {
    return slot_of(e, e->filling).in_len == e->settings.block_size;
}

// Hands the block being filled to the workers (or compresses it at once when
// there are none). A block that is not the last must be full.
void submit(ek_pgz_engine *e, bool last) {
    slot_of(e, e->filling).last = last;
    e->pool.submit();
}

// Whether a new block can be opened after a submit: false while the ring is
// full of blocks not yet released.
bool can_begin(const ek_pgz_engine *e) {
    return e->filling + 1 - e->released < e->slot_count;
}

// Opens the next block for filling, with the last 32 KiB of the one before as
// its dictionary. Needs can_begin().
void begin(ek_pgz_engine *e) {
    const Slot &previous = slot_of(e, e->filling);
    e->filling++;
    e->pool.acquire(e->filling);
    Slot &slot = slot_of(e, e->filling);
    // With one slot the previous block is this one: its tail moves to the front.
    std::memmove(slot.in, previous.in + previous.in_len, kDict);
    slot.has_dict = true;
    slot.in_len = 0;
    slot.last = false;
}

// The oldest submitted block that is not released, once it is finished.
// With wait, blocks until it is; false when no block is submitted and
// unreleased, or (without wait) when the oldest is still being compressed.
bool oldest(ek_pgz_engine *e, bool wait, Finished *block) {
    if (e->released == e->pool.next())
        return false;
    int32_t zresult = Z_OK;
    if (wait)
        zresult = e->pool.wait(e->released);
    else if (!e->pool.done(e->released, &zresult))
        return false;
    const Slot &slot = slot_of(e, e->released);
    *block = Finished{slot.out,
                      slot.out_len,
                      slot.in_len,
                      static_cast<int>(zresult),
                      slot.has_dict ? slot.in : nullptr,
                      slot.crc};
    return true;
}

// Gives the oldest block's slot back and folds its CRC-32 into the total.
void release(ek_pgz_engine *e) {
    const Slot &slot = slot_of(e, e->released);
    e->crc =
        static_cast<uint32_t>(crc32_combine(e->crc, slot.crc, static_cast<z_off_t>(slot.in_len)));
    e->released++;
}

// Blocks released so far, and the CRC-32 of their input.
uint64_t released(const ek_pgz_engine *e) {
    return e->released;
}

uint32_t crc(const ek_pgz_engine *e) {
    return e->crc;
}

// zlib's result of the first block that failed in a worker, 0 if none.
int32_t failure(ek_pgz_engine *e) {
    return e->pool.first_failure();
}

}  // namespace
}  // namespace ek::pgz

#endif  // EK_STREAM_PGZ_ENGINE_H
