// The chunked first read's jobs: what a worker does with a range, and the
// caller's reading of the ranges' bytes and submitting them.

#include <cstdlib>
#include <ctime>

#include "chunk/chunk_boundary.h"
#include "gzindex_chunked_state.h"
#include "index/gzindex_model.h"

namespace ek::gzindex {

uint64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

namespace {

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

}  // namespace

int32_t decode_range(void *context, int32_t worker, uint64_t job) {
    Chunked *c = static_cast<Chunked *>(context);
    Chunked::Slot *s = &c->slots[job % c->places];
    Piece *p = &s->piece;
    Inflater *inf = c->inflaters[worker];
    p->stop_bit = uint64_t{c->chunk_input} * 8;
    p->max_output = kChunkMaxOutput;
    p->max_symbols = kChunkMaxSymbols;
    p->cancel = &s->cancel;
    p->start_bit = 0;
    p->no_start = false;
    if (c->abandon.load()) {
        p->no_start = true;
        return 0;
    }
    if (job > 0) {
        const uint64_t t0 = now_ns();
        s->searching.store(true);
        bool gave_up = false;
        p->start_bit =
            chunk::find_block_start(s->in, s->in_len, 0, p->stop_bit, inf, chunk::kConfirmBytes,
                                    chunk::kFindWork, &s->cancel, &gave_up);
        s->searching.store(false);
        if (gave_up && !s->cancel.load()) {
            c->abandon.store(true);
            for (size_t i = 0; i < c->places; ++i)
                c->slots[i].cancel.store(true);
        }
        c->stats[worker].find_ns += now_ns() - t0;
        p->no_start = p->start_bit == UINT64_MAX;
        if (p->no_start)
            return 0;
    }
    ++c->stats[worker].chunks;
    chunk::decode_piece(s->in, s->in_len, inf, p, &c->stats[worker], c->fast[worker]);
    return 0;
}

bool submit_more(Chunked *c, ek_stream *base) {
    while (c->submitted < c->ranges &&
           c->submitted + (c->partial ? 1 : 0) < c->joined + c->places) {
        c->pool.acquire(c->submitted);
        // The next job to join is the caller's own: it would only wait.
        const bool mine = c->submitted == c->joined;
        c->slots[c->submitted % c->places].mine = mine;
        c->slots[c->submitted % c->places].cancel.store(false);
        c->slots[c->submitted % c->places].searching.store(false);
        if (!load_range(c, base, c->submitted)) {
            c->slots[c->submitted % c->places].in_len = 0;
            c->pool.submit(mine);  // decodes nothing useful; its join ends the read
            ++c->submitted;
            return false;
        }
        c->pool.submit(mine);
        ++c->submitted;
    }
    return true;
}

}  // namespace ek::gzindex
