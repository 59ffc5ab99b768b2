// The engine of the parallel gzip writer: a ring of block slots and the
// worker threads that compress them through the writer's compressor table
// (ek_pgz_compressor.h). The caller's thread fills the block at the head of
// the ring, submits it, and takes finished blocks back from the tail in
// order; the engine never touches the base stream. In one-member mode each
// block is raw deflate data that starts with the previous 32 KiB of input as
// dictionary and ends byte-aligned without a final block, or with the end of
// the deflate data for the last block, so blocks joined in order form one
// deflate stream. In the independent modes every block is complete deflate
// data of its own, and in BGZF mode one whose member fits in 64 KiB (a
// stored block where compression would not fit).
//
// Block i is job i of the library's worker pool (worker_pool.h) and lives in
// slot i % slots; a slot's buffers belong to the caller until the block is
// submitted and to one worker until the pool has it done. A caller that
// would wait for a block compresses a block no worker has taken yet itself,
// with a state of its own, so a busy machine that holds back the workers
// does not hold back the caller too. Built on pthreads and malloc so that
// the library needs no C++ runtime.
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

#include "ek/ek_pgz_compressor.h"
#include "ek/ek_stream_pgz.h"
#include "holder.h"
#include "index/bgzf_format.h"
#include "worker_pool.h"

namespace ek::pgz {

struct Settings {
    const ek_pgz_compressor *table;
    int level;          // in the table's range
    int threads;        // 1: no worker threads, blocks compress on submit
    size_t block_size;  // input bytes per block
    int members;        // EK_PGZ_ONE_MEMBER, EK_PGZ_INDEPENDENT or EK_PGZ_BGZF
};

// A finished block, valid until it is released.
struct Finished {
    const uint8_t *out;  // its deflate data
    size_t out_len;
    size_t in_len;        // input bytes it holds
    int32_t error;        // 0, or the deflater's failing code (out is then unusable)
    const uint8_t *dict;  // the kDict input bytes before it; null for the first block
    uint32_t crc;         // CRC-32 of its input
};

constexpr size_t kDict = EK_PGZ_DICT_SIZE;  // deflate's window: the dictionary of a block
// The most deflate data a BGZF member may hold: 64 KiB less its 18-byte
// header and 8-byte trailer.
constexpr size_t kBgzfMaxDeflate = gzindex::kBgzfMaxMember - gzindex::kBgzfHeaderSize - 8;
// A stored block's header: the final-block bit and type, then LEN and NLEN.
constexpr size_t kStoredHeader = 5;
// Times the output room is doubled for a block before the block fails.
constexpr int kGrowTries = 4;

struct Slot {
    uint8_t *in = nullptr;  // kDict bytes of dictionary, then the block's input
    uint8_t *out = nullptr;
    size_t out_cap = 0;
    size_t out_len = 0;
    size_t in_len = 0;
    uint32_t crc = 0;
    int32_t error = 0;
    bool has_dict = false;
    bool last = false;
};

}  // namespace ek::pgz

struct ek_pgz_engine {
    ek::pgz::Settings settings{};
    ek::pgz::Slot *slots = nullptr;
    size_t slot_count = 0;
    void **states = nullptr;  // one per worker of the pool, and one for the caller
    int state_count = 0;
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

// Writes the block's input as one final stored block, for a BGZF member
// whose compressed data would not fit. The output room holds it: the slot
// has at least the block's size and a stored header.
void store_block(Slot &slot) {
    uint8_t *out = slot.out;
    const auto len = static_cast<uint16_t>(slot.in_len);
    out[0] = 1;  // final, stored
    out[1] = static_cast<uint8_t>(len);
    out[2] = static_cast<uint8_t>(len >> 8);
    out[3] = static_cast<uint8_t>(~len);
    out[4] = static_cast<uint8_t>(~len >> 8);
    std::memcpy(out + kStoredHeader, slot.in + kDict, slot.in_len);
    slot.out_len = kStoredHeader + slot.in_len;
}

// Compresses one block with the given state; the slot gets its output,
// length and CRC. A block whose output does not fit gets twice the room and
// another try. Returns 0 or the deflater's failing code (nonzero).
int32_t compress_block(const Settings &settings, void *state, Slot &slot) {
    const bool one_member = settings.members == EK_PGZ_ONE_MEMBER;
    ek_pgz_block block{};
    block.in = slot.in + kDict;
    block.in_len = slot.in_len;
    if (one_member && slot.has_dict) {
        block.dict = slot.in;
        block.dict_len = kDict;
    }
    block.last = !one_member || slot.last ? 1 : 0;
    for (int tries = 0;; tries++) {
        block.out = slot.out;
        block.out_cap = slot.out_cap;
        block.error = 0;
        const int32_t status = settings.table->compress(state, &block);
        if (status == EK_OK)
            break;
        if (status != EK_BUF_ERROR || tries == kGrowTries) {
            slot.error = block.error != 0 ? block.error : status;
            return slot.error;
        }
        auto *out = static_cast<uint8_t *>(std::realloc(slot.out, 2 * slot.out_cap));
        if (out == nullptr) {
            slot.error = EK_MEM_ERROR;
            return slot.error;
        }
        slot.out = out;
        slot.out_cap *= 2;
    }
    slot.out_len = block.out_len;
    slot.crc = block.crc;
    slot.error = 0;
    if (settings.members == EK_PGZ_BGZF && slot.out_len > kBgzfMaxDeflate)
        store_block(slot);
    return 0;
}

// The pool's work: compresses block `job` with the worker's state (the
// caller's own state when the caller helps).
int32_t compress_job(void *context, int32_t worker, uint64_t job) {
    auto *e = static_cast<ek_pgz_engine *>(context);
    return compress_block(e->settings, e->states[worker], slot_of(e, job));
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

// A compressor state for every worker and the caller; false when one
// cannot be had.
[[nodiscard]] bool make_states(ek_pgz_engine *e) {
    e->states =
        static_cast<void **>(std::calloc(static_cast<size_t>(e->state_count), sizeof(void *)));
    if (e->states == nullptr)
        return false;
    for (int i = 0; i < e->state_count; i++) {
        e->states[i] = e->settings.table->create(e->settings.level);
        if (e->states[i] == nullptr)
            return false;
    }
    return true;
}

// Starts an engine: EK_OK, or EK_MEM_ERROR with nothing left behind when
// memory, a compressor state or a thread cannot be had. The first block is
// open for filling.
int32_t start(const Settings &settings, ek_pgz_engine **engine) {
    *engine = nullptr;
    // Whatever start gets so far, the holder stops and frees on failure.
    ek::Holder<ek_pgz_engine, stop> held(
        static_cast<ek_pgz_engine *>(std::calloc(1, sizeof(ek_pgz_engine))));
    if (!held)
        return EK_MEM_ERROR;
    ek_pgz_engine *e = new (held.get()) ek_pgz_engine;
    e->settings = settings;
    const bool threaded = settings.threads > 1;
    // The workers' states and, when there are workers, the caller's.
    e->state_count = threaded ? settings.threads + 1 : 1;
    // Two blocks per worker keep each one busy while the caller waits for
    // the oldest; one more is being filled and one handed to the base.
    e->slot_count = threaded ? 2 * static_cast<size_t>(settings.threads) + 2 : 1;

    if (!make_states(e))
        return EK_MEM_ERROR;
    size_t out_cap = settings.table->bound(e->states[0], settings.block_size);
    // A BGZF block may be stored instead.
    if (out_cap < settings.block_size + kStoredHeader)
        out_cap = settings.block_size + kStoredHeader;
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
    if (e->states != nullptr) {
        for (int i = 0; i < e->state_count; i++)
            if (e->states[i] != nullptr)
                e->settings.table->destroy(e->states[i]);
        std::free(e->states);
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
// its dictionary in one-member mode. Needs can_begin().
void begin(ek_pgz_engine *e) {
    const Slot &previous = slot_of(e, e->filling);
    e->filling++;
    e->pool.acquire(e->filling);
    Slot &slot = slot_of(e, e->filling);
    // With one slot the previous block is this one: its tail moves to the front.
    if (e->settings.members == EK_PGZ_ONE_MEMBER)
        std::memmove(slot.in, previous.in + previous.in_len, kDict);
    slot.has_dict = true;
    slot.in_len = 0;
    slot.last = false;
}

// The oldest submitted block that is not released, once it is finished.
// With wait, blocks until it is, compressing blocks no worker has taken yet
// meanwhile; false when no block is submitted and unreleased, or (without
// wait) when the oldest is still being compressed.
bool oldest(ek_pgz_engine *e, bool wait, Finished *block) {
    if (e->released == e->pool.next())
        return false;
    int32_t error = 0;
    if (wait) {
        while (!e->pool.done(e->released, &error)) {
            if (!e->pool.help()) {
                error = e->pool.wait(e->released);
                break;
            }
        }
    } else if (!e->pool.done(e->released, &error)) {
        return false;
    }
    const Slot &slot = slot_of(e, e->released);
    *block = Finished{slot.out, slot.out_len, slot.in_len, error, slot.has_dict ? slot.in : nullptr,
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

// The deflater's code of the first block that failed in a worker, 0 if none.
int32_t failure(ek_pgz_engine *e) {
    return e->pool.first_failure();
}

}  // namespace
}  // namespace ek::pgz

#endif  // EK_STREAM_PGZ_ENGINE_H
