// The chunked first read: the workers' jobs, the caller's joining, and the
// hand-over to the reader's own decoding.

#include "gzindex_chunked.h"

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chunk/chunk_boundary.h"
#include "chunk/chunk_driver.h"
#include "chunk/chunk_inflate.h"
#include "index/gzindex_model.h"
#include "worker_pool.h"

using ek::chunk::ChunkedStats;
using ek::chunk::ChunkedStatus;
using ek::chunk::Inflater;
using ek::chunk::Piece;

// The chunked read's state: the workers, the chunks in flight (one per
// place of the pool), and the joined output not yet handed out.
struct ek_gzindex_chunked {
    ek::WorkerPool pool;
    int32_t workers = 0;
    size_t places = 0;
    size_t chunk_input = 0;
    bool always = false;   // the ratio rule is not applied
    uint64_t data_at = 0;  // file offset of the member's deflate data
    uint64_t file_size = 0;
    uint64_t ranges = 0;     // ranges from data_at to the end of the file
    uint64_t submitted = 0;  // jobs submitted; job j is range j
    uint64_t joined = 0;     // jobs joined

    // Place i: its compressed bytes, from file offset in_at.
    struct Slot {
        Piece piece;
        uint8_t *in;
        size_t in_len;
        uint64_t in_at;
    };
    Slot *slots = nullptr;
    Inflater **inflaters = nullptr;  // one per worker
    ChunkedStats *stats = nullptr;   // one per worker
    Inflater *own = nullptr;         // the caller's

    uint64_t end_bit = 0;      // file bit where the joined output ends
    bool finished = false;     // the member's final block ended there
    bool stop_after = false;   // hand out what is joined, then end
    uint8_t *ready = nullptr;  // joined bytes, [ready_pos, ready_len) not yet handed out
    size_t ready_len = 0;
    size_t ready_pos = 0;
    size_t ready_cap = 0;
    uint8_t window[ek::chunk::kWindowSize];  // the output just before ready_len
    size_t window_len = 0;
};

namespace ek::gzindex {

namespace {

using Chunked = ek_gzindex_chunked;
using chunk::kWindowSize;

std::atomic<bool> g_enabled{true};
std::atomic<size_t> g_chunk_input{0};
std::atomic<bool> g_always{false};

void free_chunked(Chunked *c) {
    c->pool.stop();
    for (size_t i = 0; c->slots != nullptr && i < c->places; ++i) {
        chunk::release(&c->slots[i].piece);
        std::free(c->slots[i].in);
    }
    for (int32_t w = 0; c->inflaters != nullptr && w < c->workers; ++w)
        chunk::inflater_delete(&c->inflaters[w]);
    chunk::inflater_delete(&c->own);
    std::free(c->slots);
    std::free(c->inflaters);
    std::free(c->stats);
    std::free(c->ready);
    c->~Chunked();
    std::free(c);
}

// Job j: the chunk of range j, from the first block found in it (the
// member's start for range 0), on the range's own copy of its bytes.
int32_t decode_range(void *context, int32_t worker, uint64_t job) {
    Chunked *c = static_cast<Chunked *>(context);
    Chunked::Slot *s = &c->slots[job % c->places];
    Piece *p = &s->piece;
    Inflater *inf = c->inflaters[worker];
    p->stop_bit = uint64_t{c->chunk_input} * 8;
    p->max_output = kChunkMaxOutput;
    p->start_bit = 0;
    p->no_start = false;
    if (job > 0) {
        p->start_bit = chunk::find_block_start(s->in, s->in_len, 0, p->stop_bit, inf);
        p->no_start = p->start_bit == UINT64_MAX;
        if (p->no_start)
            return 0;
    }
    chunk::decode_piece(s->in, s->in_len, inf, p, &c->stats[worker]);
    return 0;
}

// Reads range j's compressed bytes into its place (the caller's thread
// alone reads the base). false when the base fails or memory runs out.
bool load_range(Chunked *c, ek_stream *base, uint64_t job) {
    Chunked::Slot *s = &c->slots[job % c->places];
    s->in_at = c->data_at + job * c->chunk_input;
    const uint64_t left = c->file_size - s->in_at;
    const size_t want = left < c->chunk_input + kChunkMargin ? static_cast<size_t>(left)
                                                             : c->chunk_input + kChunkMargin;
    s->in_len = 0;
    if (ek_stream_seek(base, static_cast<int64_t>(s->in_at), EK_SEEK_SET) != EK_OK)
        return false;
    while (s->in_len < want) {
        const size_t step =
            want - s->in_len < (size_t{1} << 30) ? want - s->in_len : size_t{1} << 30;
        const int32_t got = read_base_some(base, s->in + s->in_len, static_cast<int32_t>(step));
        if (got <= 0)
            return false;
        s->in_len += static_cast<size_t>(got);
    }
    return true;
}

// Submits jobs until every place is taken or every range is.
bool submit_more(Chunked *c, ek_stream *base) {
    while (c->submitted < c->ranges && c->submitted < c->joined + c->places) {
        c->pool.acquire(c->submitted);
        if (!load_range(c, base, c->submitted)) {
            c->slots[c->submitted % c->places].in_len = 0;
            c->pool.submit();  // decodes nothing useful; its join ends the read
            ++c->submitted;
            return false;
        }
        c->pool.submit();
        ++c->submitted;
    }
    return true;
}

bool ready_room(Chunked *c, size_t more) {
    if (c->ready_cap - c->ready_len >= more)
        return true;
    size_t want = c->ready_cap == 0 ? more : c->ready_cap;
    while (want - c->ready_len < more)
        want *= 2;
    void *grown = std::realloc(c->ready, want);
    if (grown == nullptr)
        return false;
    c->ready = static_cast<uint8_t *>(grown);
    c->ready_cap = want;
    return true;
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

bool append(Chunked *c, const uint8_t *bytes, size_t n) {
    if (!ready_room(c, n + 1))
        return false;
    if (n > 0)
        std::memcpy(c->ready + c->ready_len, bytes, n);
    c->ready_len += n;
    slide_window(c, bytes, n);
    return true;
}

// Joins the next job's chunk into ready (empty before), after a point at
// the join when the spacing asks for one. false: the chunked read ends
// here (what was joined is still handed out).
bool join_next(Chunked *c, Reader *r) {
    if (c->joined >= c->submitted)
        return false;
    (void)c->pool.wait(c->joined);
    Chunked::Slot *s = &c->slots[c->joined % c->places];
    Piece *p = &s->piece;
    ++c->joined;
    const uint64_t slot_bit = s->in_at * 8;
    if (s->in_len == 0 || c->end_bit < slot_bit ||
        c->end_bit >= slot_bit + uint64_t{s->in_len} * 8) {
        chunk::release(p);
        return false;
    }
    const Point &last = r->index.point(r->index.count() - 1);
    if (c->end_bit > c->data_at * 8 && r->pos >= last.out + r->index.spacing &&
        reader_add_boundary(r, c->end_bit, c->window, static_cast<uint32_t>(c->window_len)) !=
            EK_OK) {
        chunk::release(p);
        return false;
    }
    uint64_t at = c->end_bit - slot_bit;  // where the output so far ends, in the slot
    if (at >= p->stop_bit) {
        chunk::release(p);  // the chunk before covered the whole range
        return true;
    }
    // Decoded here with the window known: the data up to the chunk's start
    // when the chunk before ended short of it, or the range up to its end
    // when no block was found in it.
    const uint64_t gap_to = p->no_start ? p->stop_bit : p->start_bit;
    bool ok = true;
    if (at < gap_to && (p->no_start || !chunk::same_block_start(s->in, s->in_len, gap_to, at))) {
        chunk::InflateLimits limits;
        limits.stop_bit = gap_to;
        limits.stop_output = kChunkMaxOutput;
        const chunk::InflateResult g =
            chunk::inflate_bytes(c->own, s->in, s->in_len, at, c->window, c->window_len, limits);
        ok = (g.status == chunk::InflateStatus::kEnd ||
              g.status == chunk::InflateStatus::kStopped) &&
             append(c, chunk::inflater_bytes(c->own), g.produced);
        if (ok) {
            at = g.next_bit;
            c->end_bit = slot_bit + at;
            c->finished = g.status == chunk::InflateStatus::kEnd;
            if (!c->finished && at < gap_to) {
                c->stop_after = true;  // stopped by the output cap
                ok = false;
            }
        }
    }
    if (p->no_start) {
        chunk::release(p);
        return ok;
    }
    if (ok && !c->finished) {
        if (!chunk::same_block_start(s->in, s->in_len, p->start_bit, at)) {
            // A false start: decoded again from where the data truly is.
            chunk::release(p);
            p->start_bit = at;
            ChunkedStats unused;
            chunk::decode_piece(s->in, s->in_len, c->own, p, &unused);
        }
        ok = p->status == ChunkedStatus::kOk && ready_room(c, p->symbol_count + 1);
        // Whether it pays, from the first chunk: data that hardly compresses
        // (stored blocks) decodes at the speed of a copy on one thread, which
        // the chunks' extra copies would only slow down.
        const uint64_t in_bytes = (p->end_bit - p->start_bit) / 8;
        if (ok && c->joined == 1 && !p->last && !c->always &&
            (p->symbol_count + p->byte_count) * kChunkMinRatioDen < in_bytes * kChunkMinRatioNum) {
            chunk::release(p);
            return false;
        }
        if (ok) {
            uint8_t *out = c->ready + c->ready_len;
            ok = chunk::resolve_markers(p->symbols, p->symbol_count, c->window, c->window_len, out);
            if (ok) {
                c->ready_len += p->symbol_count;
                slide_window(c, out, p->symbol_count);
                ok = append(c, p->bytes, p->byte_count);
            }
        }
        if (ok) {
            c->end_bit = slot_bit + p->end_bit;
            c->finished = p->last;
            // A chunk that stopped short of its range's end stopped at the
            // output cap: the reader goes on from its end.
            if (!p->last && p->end_bit < p->stop_bit)
                c->stop_after = true;
        }
    }
    chunk::release(p);
    return ok;
}

[[nodiscard]] int32_t start(ek_stream_gzindex *g, uint64_t data_at) {
    Reader *r = g->reader;
    void *memory = std::malloc(sizeof(Chunked));
    if (memory == nullptr)
        return EK_MEM_ERROR;
    Chunked *c = new (memory) Chunked;
    const size_t configured = g_chunk_input.load();
    c->chunk_input = configured != 0 ? configured : kChunkInput;
    c->always = g_always.load();
    c->data_at = data_at;
    c->file_size = r->index.file.size;
    c->ranges = (c->file_size - data_at + c->chunk_input - 1) / c->chunk_input;
    c->end_bit = data_at * 8;
    c->workers = g->threads;
    c->places = chunk::kChunksPerThread * static_cast<size_t>(g->threads);
    c->slots = static_cast<Chunked::Slot *>(std::calloc(c->places, sizeof(Chunked::Slot)));
    c->inflaters = static_cast<Inflater **>(std::calloc(size_t(c->workers), sizeof(Inflater *)));
    c->stats = static_cast<ChunkedStats *>(std::calloc(size_t(c->workers), sizeof(ChunkedStats)));
    c->own = chunk::inflater_create();
    bool ready =
        c->slots != nullptr && c->inflaters != nullptr && c->stats != nullptr && c->own != nullptr;
    for (size_t i = 0; ready && i < c->places; ++i) {
        c->slots[i].in = static_cast<uint8_t *>(std::malloc(c->chunk_input + kChunkMargin));
        ready = c->slots[i].in != nullptr;
    }
    for (int32_t w = 0; ready && w < c->workers; ++w) {
        c->stats[w] = ChunkedStats{};
        c->inflaters[w] = chunk::inflater_create();
        ready = c->inflaters[w] != nullptr;
    }
    if (!ready || !c->pool.start(c->workers, c->places, decode_range, c)) {
        free_chunked(c);
        return EK_MEM_ERROR;
    }
    r->chunked = c;
    (void)submit_more(c, r->base);
    return EK_OK;
}

}  // namespace

void chunked_configure(bool enabled, size_t chunk_input, bool always) {
    g_enabled.store(enabled);
    g_chunk_input.store(chunk_input);
    g_always.store(always);
}

void chunked_try(ek_stream_gzindex *g) {
    Reader *r = g->reader;
    if (r->chunked_tried || g->threads < 2 || !g_enabled.load())
        return;
    r->chunked_tried = true;
    if (r->index.complete || r->provisional || r->index.count() != 0 || r->pos != 0 ||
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

bool chunked_active(const Reader *r) {
    return r->chunked != nullptr;
}

namespace {

// The chunked read has ended: the reader's own decoding fills the rest.
int64_t read_on(Reader *r, uint8_t *dest, int32_t size, int64_t given) {
    if (given == size)
        return given;
    const int64_t more = reader_decode(r, dest + given, static_cast<uint64_t>(size - given));
    if (more < 0)
        return given > 0 ? given : more;
    return given + more;
}

}  // namespace

int64_t chunked_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size) {
    Reader *r = g->reader;
    Chunked *c = r->chunked;
    int64_t given = 0;
    while (given < size) {
        if (c->ready_pos < c->ready_len) {
            size_t n = c->ready_len - c->ready_pos;
            if (n > static_cast<size_t>(size - given))
                n = static_cast<size_t>(size - given);
            std::memcpy(dest + given, c->ready + c->ready_pos, n);
            r->span_crc = static_cast<uint32_t>(crc32_z(r->span_crc, dest + given, n));
            r->pos += n;
            c->ready_pos += n;
            given += static_cast<int64_t>(n);
            continue;
        }
        c->ready_pos = 0;
        c->ready_len = 0;
        if (c->finished) {
            // The trailer follows the final block, at the next byte.
            const uint64_t trailer = (c->end_bit + 7) / 8;
            free_chunked(c);
            r->chunked = nullptr;
            reader_enter_trailer(r, trailer);
            return read_on(r, dest, size, given);
        }
        if (c->stop_after) {
            chunked_end(r);
            return read_on(r, dest, size, given);
        }
        // What was joined before a failure still goes out first.
        const uint64_t from_bit = c->end_bit;
        if (!join_next(c, r))
            c->stop_after = true;
        r->total_in += static_cast<int64_t>(c->end_bit / 8 - from_bit / 8);
        (void)submit_more(c, r->base);
    }
    return given;
}

void chunked_end(Reader *r) {
    if (r->chunked == nullptr)
        return;
    free_chunked(r->chunked);
    r->chunked = nullptr;
    reader_resume(r);
}

}  // namespace ek::gzindex
