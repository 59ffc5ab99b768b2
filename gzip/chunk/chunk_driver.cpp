// The driver: workers find the chunks' starts and decode them; the caller
// checks and joins them in order.

#include "chunk_driver.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "chunk_boundary.h"
#include "chunk_inflate.h"
#include "holder.h"
#include "worker_pool.h"

namespace ek::chunk {

namespace {

uint64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

ChunkedStatus status_of(InflateStatus s) {
    switch (s) {
        case InflateStatus::kEnd:
        case InflateStatus::kStopped:
            return ChunkedStatus::kOk;
        case InflateStatus::kNeedInput:
            return ChunkedStatus::kNeedInput;
        case InflateStatus::kNoMemory:
            return ChunkedStatus::kNoMemory;
        case InflateStatus::kLimit:
            return ChunkedStatus::kLimit;
        case InflateStatus::kCorrupt:
            break;
    }
    return ChunkedStatus::kCorrupt;
}

}  // namespace

void release(Piece *p) {
    if (p->symbols_cap == 0) {
        std::free(p->symbols);
        std::free(p->bytes);
        p->symbols = nullptr;
        p->bytes = nullptr;
        p->bytes_cap = 0;
    }
    p->bytes_at = 0;
    p->symbol_count = 0;
    p->byte_count = 0;
}

void decode_piece(const uint8_t *in, size_t len, Inflater *inf, Piece *p, ChunkedStats *stats,
                  const FastDecoder &fast) {
    p->bytes_crc = 0;
    InflateLimits limits;
    limits.stop_bit = p->stop_bit;
    limits.stop_when_known = true;
    limits.stop_output = p->max_output;
    limits.max_output = p->max_symbols;
    limits.cancel = p->cancel;
    uint64_t t0 = now_ns();
    InflateResult r = inflate_symbols(inf, in, len, p->start_bit, limits);
    const bool cancelled = p->cancel != nullptr && p->cancel->load(std::memory_order_relaxed);
    // Stopped at the start of a block too long: the piece ends there.
    const bool cut = r.status == InflateStatus::kLimit && r.blocks > 0 && !cancelled;
    if (cut)
        r.status = InflateStatus::kStopped;
    stats->placeholder_ns += now_ns() - t0;
    stats->placeholder_symbols += r.produced;
    const bool given = p->symbols_cap != 0;
    if (!given)
        p->symbols = static_cast<uint16_t *>(std::malloc((r.produced + 1) * sizeof(uint16_t)));
    if (p->symbols == nullptr || (given && r.produced >= p->symbols_cap)) {
        p->status = ChunkedStatus::kNoMemory;
        return;
    }
    if (r.produced > 0)
        std::memcpy(p->symbols, inflater_symbols(inf), r.produced * sizeof(uint16_t));
    p->symbol_count = r.produced;
    p->status = status_of(r.status);
    p->end_bit = r.next_bit;
    p->last = r.status == InflateStatus::kEnd;
    if (cut || r.status != InflateStatus::kStopped || r.next_bit >= p->stop_bit ||
        r.produced >= p->max_output || r.produced - r.known_from < kWindowSize)
        return;
    // The window is known: its last kWindowSize symbols are bytes.
    uint8_t dict[kWindowSize];
    const uint16_t *tail = p->symbols + p->symbol_count - kWindowSize;
    for (size_t i = 0; i < kWindowSize; ++i)
        dict[i] = static_cast<uint8_t>(tail[i]);
    t0 = now_ns();
    Output out;
    if (given)
        out = Output{p->bytes, 0, p->bytes_cap, true};
    if (!output_room(&out, p->symbol_count)) {
        p->status = ChunkedStatus::kNoMemory;
        return;
    }
    out.size = p->symbol_count;
    FastDecoder with_cancel = fast;
    with_cancel.cancel = p->cancel;
    const FastResult f = decode_known(with_cancel, in, len, r.next_bit, dict, kWindowSize,
                                      p->stop_bit, false, p->max_output - p->symbol_count, &out);
    p->bytes = out.data;
    p->bytes_at = p->symbol_count;
    p->bytes_cap = out.cap;
    p->byte_count = out.size - p->symbol_count;
    p->bytes_crc = f.crc;
    p->status = f.status;
    p->end_bit = f.end_bit;
    p->last = f.last;
    stats->fast_ns += now_ns() - t0;
    stats->fast_bytes += p->byte_count;
}

namespace {

bool grow(ChunkedResult *result, size_t *cap, size_t more) {
    Output out{result->data, result->size, *cap};
    if (!output_room(&out, more))
        return false;
    result->data = out.data;
    *cap = out.cap;
    return true;
}

// What the workers and the caller share; each worker uses only its own
// decoder and figures, and a piece only while its job runs.
struct Run {
    const uint8_t *in;
    size_t len;
    size_t chunk_size;
    Piece *pieces;  // one per place of the pool
    size_t places;
    Inflater **inflaters;  // one per worker
    ChunkedStats *stats;   // one per worker
};

// Job j: the chunk of range j, from the first block found in the range (the
// stream's start for range 0) to the first block boundary at or after the
// range's end.
int32_t decode_range(void *context, int32_t worker, uint64_t job) {
    Run *run = static_cast<Run *>(context);
    Piece *p = &run->pieces[job % run->places];
    ChunkedStats *stats = &run->stats[worker];
    Inflater *inf = run->inflaters[worker];
    const uint64_t from = job * run->chunk_size * 8;
    p->max_output = SIZE_MAX;
    p->max_symbols = SIZE_MAX;
    p->cancel = nullptr;
    p->stop_bit = from + uint64_t{run->chunk_size} * 8;
    p->start_bit = 0;
    p->no_start = false;
    if (job > 0) {
        const uint64_t t0 = now_ns();
        p->start_bit = find_block_start(run->in, run->len, from, p->stop_bit, inf);
        stats->find_ns += now_ns() - t0;
        stats->searched_bits += (p->start_bit == UINT64_MAX ? p->stop_bit : p->start_bit) - from;
        p->no_start = p->start_bit == UINT64_MAX;
        if (p->no_start)
            return 0;
    }
    decode_piece(run->in, run->len, inf, p, stats);
    return 0;
}

// The caller's side: the output so far and where the decoding truly is.
struct Joiner {
    const uint8_t *in;
    size_t len;
    Inflater *inf;
    ChunkedResult *result;
    size_t cap;
    uint64_t end;   // the bit where the output so far ends
    bool finished;  // the final block ended, or a failure

    void fail(ChunkedStatus status) {
        result->status = status;
        finished = true;
    }

    // Decodes from end with the output so far as window, to the first block
    // boundary at or after stop_bit.
    void decode_known(uint64_t stop_bit) {
        const size_t window = result->size < kWindowSize ? result->size : kWindowSize;
        InflateLimits limits;
        limits.stop_bit = stop_bit;
        const uint64_t t0 = now_ns();
        const InflateResult r =
            inflate_bytes(inf, in, len, end, result->data + result->size - window, window, limits);
        result->stats.fast_ns += now_ns() - t0;
        result->stats.fast_bytes += r.produced;
        if (r.status != InflateStatus::kEnd && r.status != InflateStatus::kStopped) {
            fail(status_of(r.status));
            return;
        }
        if (!grow(result, &cap, r.produced + 1)) {
            fail(ChunkedStatus::kNoMemory);
            return;
        }
        if (r.produced > 0)
            std::memcpy(result->data + result->size, inflater_bytes(inf), r.produced);
        result->size += r.produced;
        end = r.next_bit;
        if (r.status == InflateStatus::kEnd) {
            finished = true;
            result->status = ChunkedStatus::kOk;
            result->end_bit = end;
        }
    }

    // Joins piece p: the data up to its start first, when the chunk before
    // ended short of it; decoded again from the true end when its start was
    // false; then its markers resolved with the output so far.
    void join(Piece *p) {
        if (finished || p->no_start) {
            result->stats.no_start += p->no_start ? 1 : 0;
            return;
        }
        ++result->stats.chunks;
        if (end < p->start_bit && !same_block_start(in, len, p->start_bit, end))
            decode_known(p->start_bit);
        if (finished)
            return;
        if (!same_block_start(in, len, p->start_bit, end)) {
            ++result->stats.false_starts;
            release(p);
            p->start_bit = end;
            decode_piece(in, len, inf, p, &result->stats);
        }
        if (p->status != ChunkedStatus::kOk) {
            fail(p->status);
            return;
        }
        if (!grow(result, &cap, p->symbol_count + p->byte_count + 1)) {
            fail(ChunkedStatus::kNoMemory);
            return;
        }
        const uint64_t t0 = now_ns();
        const bool resolved = resolve_markers(p->symbols, p->symbol_count, result->data,
                                              result->size, result->data + result->size);
        result->stats.resolve_ns += now_ns() - t0;
        if (!resolved) {
            fail(ChunkedStatus::kCorrupt);
            return;
        }
        result->size += p->symbol_count;
        if (p->byte_count > 0)
            std::memcpy(result->data + result->size, p->bytes + p->bytes_at, p->byte_count);
        result->size += p->byte_count;
        end = p->end_bit;
        if (p->last) {
            finished = true;
            result->status = ChunkedStatus::kOk;
            result->end_bit = end;
        }
    }
};

void add(ChunkedStats *to, const ChunkedStats &from) {
    to->searched_bits += from.searched_bits;
    to->find_ns += from.find_ns;
    to->placeholder_ns += from.placeholder_ns;
    to->placeholder_symbols += from.placeholder_symbols;
    to->fast_ns += from.fast_ns;
    to->fast_bytes += from.fast_bytes;
}

}  // namespace

ChunkedResult decode_chunked(const uint8_t *in, size_t len, size_t chunk_size, int32_t threads) {
    ChunkedResult result;
    result.status = ChunkedStatus::kNoMemory;
    if (chunk_size == 0)
        chunk_size = 1;
    if (threads < 1)
        threads = 1;
    const uint64_t ranges = len / chunk_size + 1;
    const size_t places = kChunksPerThread * static_cast<size_t>(threads);
    const auto workers = static_cast<size_t>(threads);
    Holder<Inflater, inflater_delete> own(inflater_create());
    Piece *pieces = static_cast<Piece *>(std::calloc(places, sizeof(Piece)));
    auto **inflaters = static_cast<Inflater **>(std::calloc(workers, sizeof(Inflater *)));
    auto *stats = static_cast<ChunkedStats *>(std::calloc(workers, sizeof(ChunkedStats)));
    bool ready = own && pieces != nullptr && inflaters != nullptr && stats != nullptr;
    for (size_t w = 0; ready && w < workers; ++w) {
        stats[w] = ChunkedStats{};
        inflaters[w] = inflater_create();
        ready = inflaters[w] != nullptr;
    }
    Run run{in, len, chunk_size, pieces, places, inflaters, stats};
    Joiner joiner{in, len, own.get(), &result, 0, 0, false};
    {
        WorkerPool pool;
        if (ready && pool.start(threads, places, decode_range, &run)) {
            uint64_t submitted = 0;
            for (uint64_t job = 0; job < ranges && !joiner.finished; ++job) {
                for (; submitted < ranges && submitted < job + places; ++submitted) {
                    pool.acquire(submitted);
                    pool.submit();
                }
                (void)pool.wait(job);
                Piece *p = &pieces[job % places];
                joiner.join(p);
                release(p);
            }
            // Ends the data after the last chunk's start, when none of the
            // chunks reached the final block (or the data ends first).
            if (!joiner.finished)
                joiner.decode_known(UINT64_MAX);
            pool.stop();
            for (size_t i = 0; i < places; ++i)
                release(&pieces[i]);
        }
    }
    for (size_t w = 0; inflaters != nullptr && w < workers; ++w) {
        if (stats != nullptr)
            add(&result.stats, stats[w]);
        inflater_delete(&inflaters[w]);
    }
    std::free(stats);
    std::free(inflaters);
    std::free(pieces);
    return result;
}

}  // namespace ek::chunk
