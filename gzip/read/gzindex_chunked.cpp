// The chunked source: the first read's start and end, the caller's joining
// of the chunks, and the hand-back to the reader's own decoding (the
// workers' jobs are in gzindex_chunked_jobs.cpp).

#include "gzindex_chunked.h"

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "chunk/chunk_boundary.h"
#include "chunk/chunk_driver.h"
#include "chunk/chunk_inflate.h"
#include "chunk/chunk_run.h"
#include "gzindex_chunked_memory.h"
#include "gzindex_chunked_state.h"
#include "gzindex_source.h"
#include "index/gzindex_model.h"
#include "worker_pool.h"

namespace ek::gzindex {

namespace {

static_assert(kChunkRangesPerThread == chunk::kChunksPerThread);
static_assert(kChunkMaxSymbols >= chunk::kConfirmSymbols);
static_assert(kChunkAlign == kChunkMemoryAlign);
// The symbols pass their cap by a block's slack and a stored block at most;
// an output passes its cap inside a block by kKnownSlack, then by what one
// more decoding step writes (a table's half slack, zlib's 256 KiB).
static_assert(kChunkSymbolsCap > kChunkMaxSymbols + chunk::kLimitSlack + 65536 + 512);
static_assert(kChunkOutputCap >
              2 * (kChunkMaxOutput + chunk::kKnownSlack + chunk::kKnownSlack / 2 + (1u << 18)));
using chunk::kWindowSize;

std::atomic<bool> g_enabled{true};
std::atomic<size_t> g_chunk_input{0};
std::atomic<bool> g_always{false};

// The sums of chunked_figures(), field by field.
constexpr size_t kFigureCount = sizeof(ChunkedFigures) / sizeof(uint64_t);
static_assert(sizeof(ChunkedFigures) == kFigureCount * sizeof(uint64_t));
std::atomic<uint64_t> g_figures[kFigureCount];

void add_figures(Chunked *c) {
    ChunkedFigures f = c->figures;
    f.wall_ns = now_ns() - c->started_ns;
    for (int32_t w = 0; c->stats != nullptr && w < c->workers; ++w) {
        f.worker_ranges += c->stats[w].chunks;
        f.find_ns += c->stats[w].find_ns;
        f.placeholder_ns += c->stats[w].placeholder_ns;
        f.fast_ns += c->stats[w].fast_ns;
    }
    uint64_t values[kFigureCount];
    std::memcpy(values, &f, sizeof values);
    for (size_t i = 0; i < kFigureCount; ++i)
        g_figures[i].fetch_add(values[i], std::memory_order_relaxed);
}

void free_chunked(Chunked *c) {
    // Running jobs end at once rather than run their course.
    for (size_t i = 0; c->slots != nullptr && i < c->places; ++i)
        c->slots[i].cancel.store(true, std::memory_order_relaxed);
    c->pool.stop();
    add_figures(c);
    for (int32_t w = 0; c->inflaters != nullptr && w < c->workers; ++w)
        chunk::inflater_delete(&c->inflaters[w]);
    for (int32_t w = 0; c->fast != nullptr && w <= c->workers; ++w)
        if (c->fast[w].state != nullptr)
            c->fast[w].table->destroy(c->fast[w].state);
    std::free(c->slots);
    std::free(c->inflaters);
    std::free(c->fast);
    std::free(c->stats);
    chunk_memory_unmap(&c->memory);
    c->~Chunked();
    std::free(c);
}

bool ready_room(Chunked *c, size_t more) {
    return c->ready_cap - c->ready_len >= more;
}

// The window after n more bytes of output.
void slide_window(Chunked *c, const uint8_t *bytes, size_t n) {
    if (n == 0)
        return;  // bytes may be null
    if (n >= kWindowSize) {
        std::memcpy(c->window, bytes + n - kWindowSize, kWindowSize);
        c->window_len = kWindowSize;
        return;
    }
    const size_t keep = c->window_len + n > kWindowSize ? kWindowSize - n : c->window_len;
    std::memmove(c->window, c->window + c->window_len - keep, keep);
    std::memcpy(c->window + keep, bytes, n);
    c->window_len = keep + n;
}

// Appends n bytes whose CRC-32 is crc.
bool append(Chunked *c, const uint8_t *bytes, size_t n, uint32_t crc) {
    if (!ready_room(c, n + 1))
        return false;
    if (n > 0)
        std::memcpy(c->ready + c->ready_len, bytes, n);
    c->ready_len += n;
    c->ready_crc = static_cast<uint32_t>(crc32_combine(c->ready_crc, crc, static_cast<z_off_t>(n)));
    slide_window(c, bytes, n);
    return true;
}

// Decodes the slot's data itself, with the window known, from bit `at` of
// the slot to the chunk boundary at `stop` (exact: where the next chunk
// starts) or the first one at or after it the decoder finds, appending to
// ready. false: the chunked read ends here.
bool decode_own(Chunked *c, Chunked::Slot *s, uint64_t at, uint64_t stop, bool exact) {
    chunk::Output out{c->ready, c->ready_len, c->ready_cap, true};
    const size_t before = c->ready_len;
    const uint64_t t0 = now_ns();
    const chunk::FastResult f =
        chunk::decode_known(c->fast[c->workers], s->in, s->in_len, at, c->window, c->window_len,
                            stop, exact, kChunkMaxOutput, &out);
    c->figures.own_ns += now_ns() - t0;
    c->figures.own_bytes += out.size - before;
    if (f.status != ChunkedStatus::kOk) {
        // None of it goes out: the reader decodes it again and reports the
        // failure where a one-thread read would.
        c->ready_len = before;
        return false;
    }
    c->ready_len = out.size;
    c->ready_crc = static_cast<uint32_t>(
        crc32_combine(c->ready_crc, f.crc, static_cast<z_off_t>(c->ready_len - before)));
    slide_window(c, c->ready + before, c->ready_len - before);
    c->end_bit = s->in_at * 8 + f.end_bit;
    c->finished = f.last;
    // Stopped short of the stop at the output limit: the next join goes on.
    if (!f.last && f.end_bit < stop)
        c->partial = true;
    return true;
}

// Whether the chunk of job `job` is done and starts at a block of its own:
// where, as a bit of slot s's data, when that lies in it.
bool next_start(Chunked *c, uint64_t job, const Chunked::Slot *s, uint64_t *bit) {
    int32_t status = 0;
    if (job >= c->submitted || !c->pool.done(job, &status))
        return false;
    const Chunked::Slot *n = &c->slots[job % c->places];
    if (n->piece.no_start || n->piece.status != ChunkedStatus::kOk || n->in_len == 0)
        return false;
    const uint64_t at = n->in_at * 8 + n->piece.start_bit;
    if (at < s->in_at * 8 || at >= (s->in_at + s->in_len) * 8)
        return false;
    *bit = at - s->in_at * 8;
    return true;
}

// Whether the chunked read pays, from the first chunk joined: data that
// hardly compresses (stored blocks) decodes at the speed of a copy on one
// thread, which the chunks' extra copies would only slow down.
bool pays(const Chunked *c, uint64_t from_bit, size_t produced) {
    if (c->joined != 1 || c->finished || c->always)
        return true;
    const uint64_t in_bytes = (c->end_bit - from_bit) / 8;
    return produced * kChunkMinRatioDen >= in_bytes * kChunkMinRatioNum;
}

// Joins the next job's chunk into ready (empty before), after a point at
// the join when the spacing asks for one. The caller decodes the job itself
// when no worker has taken it (workers take the newest jobs first, so they
// work ahead of it), and whatever a worker's chunk does not cover: the data
// up to its start, or the whole range when its start was false or none was
// found. false: the chunked read ends here (what was joined is still handed
// out).
// Records a point at the join (end_bit, a block boundary inside slot s)
// when the spacing asks for one. false: the join is not where it should
// be, or the point could not be recorded.
bool point_at_join(Chunked *c, Reader *r, const Chunked::Slot *s) {
    c->crc_base = r->span_crc;
    const uint64_t slot_bit = s->in_at * 8;
    if (s->in_len == 0 || c->end_bit < slot_bit || c->end_bit >= slot_bit + uint64_t{s->in_len} * 8)
        return false;
    const Point &last = r->index.point(r->index.count() - 1);
    if (c->end_bit > c->data_at * 8 && r->pos >= last.out + r->index.spacing &&
        reader_add_boundary(r, c->end_bit, c->window, static_cast<uint32_t>(c->window_len)) !=
            EK_OK)
        return false;
    c->crc_base = r->span_crc;  // after the point, which may start a span
    return true;
}

// Goes on in the range of the last job joined, which stopped short at the
// output limit, to its end (the next chunk's start when that is known).
bool continue_range(Chunked *c, Reader *r) {
    c->partial = false;
    c->ready_crc = 0;
    Chunked::Slot *s = &c->slots[(c->joined - 1) % c->places];
    if (!point_at_join(c, r, s))
        return false;
    const uint64_t at = c->end_bit - s->in_at * 8;
    uint64_t stop = uint64_t{c->chunk_input} * 8;
    if (at >= stop)
        return true;
    const bool exact = next_start(c, c->joined, s, &stop) && stop > at;
    if (!exact)
        stop = uint64_t{c->chunk_input} * 8;
    return decode_own(c, s, at, stop, exact);
}

bool join_next(Chunked *c, Reader *r) {
    if (c->abandon.load())
        return false;
    if (c->partial)
        return continue_range(c, r);
    if (c->joined >= c->submitted)
        return false;
    const uint64_t job = c->joined;
    c->ready_crc = 0;
    Chunked::Slot *s = &c->slots[job % c->places];
    Piece *p = &s->piece;
    const bool own = s->mine || c->pool.take(job);
    // A worker still looking for the range's first block may take long on
    // data made to look like block starts everywhere: the caller decodes
    // the range itself rather than wait, and the worker stops.
    int32_t status = 0;
    const bool cancelled = !own && !c->pool.done(job, &status) && s->searching.load();
    if (cancelled)
        s->cancel.store(true);
    if (!own) {
        const uint64_t t0 = now_ns();
        (void)c->pool.wait(job);
        c->figures.wait_ns += now_ns() - t0;
    }
    ++c->joined;
    const uint64_t slot_bit = s->in_at * 8;
    bool ok = point_at_join(c, r, s);
    if (own || cancelled) {
        p->stop_bit = uint64_t{c->chunk_input} * 8;
        p->no_start = true;  // nothing of a worker's to join
    }
    if (own)
        c->pool.finish_taken(job, 0);
    const uint64_t from_bit = c->end_bit;
    uint64_t at = c->end_bit - slot_bit;  // where the output so far ends, in the slot
    if (!ok || at >= p->stop_bit) {
        chunk::release(p);  // a failure, or the chunk before covered the whole range
        return ok;
    }
    bool use_piece = !p->no_start && p->status == ChunkedStatus::kOk;
    if (use_piece && at < p->start_bit &&
        !chunk::same_block_start(s->in, s->in_len, p->start_bit, at)) {
        // The chunk before ended short of this one's start: the data up to
        // it, when the start is true.
        ok = decode_own(c, s, at, p->start_bit, true);
        at = c->end_bit - slot_bit;
        if (ok && (c->finished || c->partial))
            use_piece = false;
    }
    // A decoder that passed short empty blocks unseen ends past the start
    // found: the chunk's output is the same from there.
    use_piece =
        use_piece && ok &&
        (chunk::same_block_start(s->in, s->in_len, p->start_bit, at) ||
         (at > p->start_bit && chunk::empty_blocks_between(s->in, s->in_len, p->start_bit, at)));
    if (ok && !use_piece && !c->finished && !c->partial && at < p->stop_bit) {
        // The whole range: to the next chunk's start when it is known.
        uint64_t stop = p->stop_bit;
        const bool exact = next_start(c, job + 1, s, &stop) && stop > at;
        ok = decode_own(c, s, at, exact ? stop : p->stop_bit, exact);
        ++c->figures.own_ranges;
    }
    const uint64_t join_from = now_ns();
    if (ok && use_piece) {
        // Into the room the chunk's own buffer keeps before its bytes when
        // nothing is ready yet (ready and the place trade buffers, of the
        // same size: no copy), else after the ready bytes.
        const bool in_place = c->ready_len == 0 && p->bytes != nullptr;
        ok = in_place || ready_room(c, p->symbol_count + 1);
        if (ok) {
            uint8_t *out = in_place ? p->bytes : c->ready + c->ready_len;
            ok = chunk::resolve_markers(p->symbols, p->symbol_count, c->window, c->window_len, out);
            if (ok) {
                const uint32_t crc = static_cast<uint32_t>(crc32_z(0, out, p->symbol_count));
                slide_window(c, out, p->symbol_count);
                if (in_place) {
                    uint8_t *old = c->ready;
                    c->ready = p->bytes;
                    c->ready_cap = p->bytes_cap;
                    c->ready_len = p->symbol_count + p->byte_count;
                    c->ready_crc = static_cast<uint32_t>(
                        crc32_combine(crc, p->bytes_crc, static_cast<z_off_t>(p->byte_count)));
                    slide_window(c, p->bytes + p->bytes_at, p->byte_count);
                    p->bytes = old;  // the place's buffer from now on
                } else {
                    c->ready_len += p->symbol_count;
                    c->ready_crc = static_cast<uint32_t>(
                        crc32_combine(c->ready_crc, crc, static_cast<z_off_t>(p->symbol_count)));
                    ok = append(c, p->bytes + p->bytes_at, p->byte_count, p->bytes_crc);
                }
            }
        }
        if (ok) {
            c->end_bit = slot_bit + p->end_bit;
            c->finished = p->last;
            ++c->figures.joined_ranges;
            c->figures.joined_bytes += p->symbol_count + p->byte_count;
        }
        c->figures.join_ns += now_ns() - join_from;
        // A chunk that stopped short at its limits: the next join decodes
        // the rest of its range.
        c->partial = ok && !p->last && p->end_bit < p->stop_bit;
    }
    chunk::release(p);
    if (ok && !pays(c, from_bit, c->ready_len)) {
        // Nothing of it goes out: the reader decodes it again itself.
        c->ready_len = 0;
        c->ready_crc = 0;
        c->end_bit = from_bit;
        return false;
    }
    return ok;
}

[[nodiscard]] int32_t start(ek_stream_gzindex *g, uint64_t data_at) {
    Reader *r = g->reader;
    void *memory = std::malloc(sizeof(Chunked));
    if (memory == nullptr)
        return EK_MEM_ERROR;
    Chunked *c = new (memory) Chunked;
    c->started_ns = now_ns();
    const size_t configured = g_chunk_input.load();
    c->chunk_input = configured != 0 ? configured : kChunkInput;
    c->always = g_always.load();
    c->data_at = data_at;
    c->file_size = r->index.file.size;
    c->ranges = (c->file_size - data_at + c->chunk_input - 1) / c->chunk_input;
    c->end_bit = data_at * 8;
    // The caller's thread decodes too: one worker fewer than threads.
    const int32_t threads = g->threads < kChunkMaxThreads ? g->threads : kChunkMaxThreads;
    c->workers = threads - 1;
    c->table = g->run_decoder;
    c->places = chunk_places(threads);
    c->slots = static_cast<Chunked::Slot *>(std::calloc(c->places, sizeof(Chunked::Slot)));
    c->inflaters = static_cast<Inflater **>(std::calloc(size_t(c->workers), sizeof(Inflater *)));
    c->fast = static_cast<FastDecoder *>(std::calloc(size_t(c->workers) + 1, sizeof(FastDecoder)));
    c->stats = static_cast<ChunkedStats *>(std::calloc(size_t(c->workers), sizeof(ChunkedStats)));
    bool ready =
        c->slots != nullptr && c->inflaters != nullptr && c->fast != nullptr && c->stats != nullptr;
    // Every buffer at once; pages are taken as the ranges first use them.
    c->output_cap = kChunkOutputCap;
    const size_t in_size = c->chunk_input + kChunkMargin;
    const size_t place_size = chunk_memory_round(in_size) +
                              chunk_memory_round(kChunkSymbolsCap * sizeof(uint16_t)) +
                              chunk_memory_round(c->output_cap);
    ready = ready && chunk_memory_map(&c->memory,
                                      c->places * place_size + chunk_memory_round(c->output_cap));
    for (size_t i = 0; ready && i < c->places; ++i) {
        Chunked::Slot *s = &c->slots[i];
        s->in = chunk_memory_take(&c->memory, in_size);
        s->piece.symbols = reinterpret_cast<uint16_t *>(
            chunk_memory_take(&c->memory, kChunkSymbolsCap * sizeof(uint16_t)));
        s->piece.symbols_cap = kChunkSymbolsCap;
        s->piece.bytes = chunk_memory_take(&c->memory, c->output_cap);
        s->piece.bytes_cap = c->output_cap;
        ready = s->in != nullptr && s->piece.symbols != nullptr && s->piece.bytes != nullptr;
    }
    c->ready = ready ? chunk_memory_take(&c->memory, c->output_cap) : nullptr;
    c->ready_cap = c->output_cap;
    ready = ready && c->ready != nullptr;
    for (int32_t w = 0; ready && w < c->workers; ++w) {
        c->stats[w] = ChunkedStats{};
        c->inflaters[w] = chunk::inflater_create();
        ready = c->inflaters[w] != nullptr;
    }
    for (int32_t w = 0; ready && w <= c->workers; ++w) {
        c->fast[w] = FastDecoder{};
        if (c->table != nullptr) {
            c->fast[w].table = c->table;
            c->fast[w].state = c->table->create();
            ready = c->fast[w].state != nullptr;
        }
    }
    if (!ready || !c->pool.start(c->workers, c->places, decode_range, c,
                                 ek::WorkerPool::Order::kNewestFirst, true)) {
        free_chunked(c);
        return EK_MEM_ERROR;
    }
    g->parallel->chunked = c;
    (void)submit_more(c, r->base);
    return EK_OK;
}

}  // namespace

void chunked_figures(ChunkedFigures *out) {
    uint64_t values[kFigureCount];
    for (size_t i = 0; i < kFigureCount; ++i)
        values[i] = g_figures[i].exchange(0, std::memory_order_relaxed);
    std::memcpy(out, values, sizeof values);
}

void chunked_configure(bool enabled, size_t chunk_input, bool always) {
    g_enabled.store(enabled);
    g_chunk_input.store(chunk_input);
    g_always.store(always);
}

void chunked_try(ek_stream_gzindex *g) {
    Reader *r = g->reader;
    Paths *p = g->parallel;
    if (p->chunked_tried || g->threads < 2 || !g_enabled.load())
        return;
    p->chunked_tried = true;
    if (r->index.complete || p->provisional || r->index.count() != 0 || r->pos != 0 ||
        r->failure != 0 || (!r->resync && r->phase != GzPhase::kHeader))
        return;
    const size_t configured = g_chunk_input.load();
    const uint64_t chunk_input = configured != 0 ? configured : kChunkInput;
    if (r->index.file.size < kChunkMinRanges * chunk_input)
        return;
    uint64_t data_at = 0;
    if (reader_enter_data(r, &data_at) != EK_OK)
        return;  // the reader keeps its failure, if any, and reports it
    if (r->index.file.size - data_at < kChunkMinRanges * chunk_input)
        return;
    // A member that starts with a stored block holds data that does not
    // compress: one thread reads it at the speed of a copy.
    constexpr unsigned kStoredType = 0;
    if (!g_always.load() && r->zs.avail_in > 0 && ((r->zs.next_in[0] >> 1) & 3u) == kStoredType)
        return;
    if (start(g, data_at) != EK_OK)
        reader_resume(r);
}

namespace {

// Ends the chunked read, joining its workers: the reader restarts at its
// position at the next decode. Nothing happens when none is going on.
void chunked_end(ek_stream_gzindex *g) {
    Reader *r = g->reader;
    Chunked *c = g->parallel->chunked;
    if (c == nullptr)
        return;
    // Bytes joined but not all handed out: the span CRC covers those that were.
    if (c->ready_pos > 0 && c->ready_pos < c->ready_len)
        r->span_crc = static_cast<uint32_t>(crc32_z(c->crc_base, c->ready, c->ready_pos));
    free_chunked(c);
    g->parallel->chunked = nullptr;
    reader_resume(r);
}

// Hands out what is joined, joining the next chunk when it runs out. When
// the chunked read has nothing more to give (the member's final block
// handed out, or a failure or surprise met), it ends itself and hands back
// for the reader's own decoding to go on: at the member's trailer, or from
// its last point.
int64_t chunked_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size) {
    Reader *r = g->reader;
    Chunked *c = g->parallel->chunked;
    int64_t given = 0;
    while (given < size) {
        if (c->ready_pos < c->ready_len) {
            size_t n = c->ready_len - c->ready_pos;
            if (n > static_cast<size_t>(size - given))
                n = static_cast<size_t>(size - given);
            std::memcpy(dest + given, c->ready + c->ready_pos, n);
            r->pos += n;
            c->ready_pos += n;
            given += static_cast<int64_t>(n);
            if (c->ready_pos == c->ready_len)
                r->span_crc = static_cast<uint32_t>(
                    crc32_combine(c->crc_base, c->ready_crc, static_cast<z_off_t>(c->ready_len)));
            continue;
        }
        c->ready_pos = 0;
        c->ready_len = 0;
        if (c->finished) {
            // The trailer follows the final block, at the next byte.
            const uint64_t trailer = (c->end_bit + 7) / 8;
            free_chunked(c);
            g->parallel->chunked = nullptr;
            reader_enter_trailer(r, trailer);
            break;
        }
        if (c->stop_after) {
            chunked_end(g);
            break;
        }
        // What was joined before a failure still goes out first.
        const uint64_t from_bit = c->end_bit;
        if (!join_next(c, r))
            c->stop_after = true;
        r->total_in += static_cast<int64_t>(c->end_bit / 8 - from_bit / 8);
        (void)submit_more(c, r->base);
    }
    return given > 0 ? given : kHandBack;
}

// A seek ends the chunked read: the reader's own decoding (or the engine
// once the index is complete) goes on from there.
int64_t chunked_seek(ek_stream_gzindex *g, uint64_t /*target*/) {
    chunked_end(g);
    return kHandBack;
}

}  // namespace

const Source kChunkedSource = {"chunked", chunked_read, chunked_seek, chunked_end};

}  // namespace ek::gzindex
