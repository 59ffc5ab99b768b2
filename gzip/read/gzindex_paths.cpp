// The read paths (gzindex_paths.h): the choice of the source that serves the
// position, and every switch from one source to another.

#include "gzindex_paths.h"

#include <cstdlib>
#include <new>

#include "gzindex_chain.h"
#include "gzindex_chunked.h"
#include "gzindex_engine.h"
#include "gzindex_reader.h"
#include "gzindex_source.h"

namespace ek::gzindex {
namespace {

constexpr uint64_t kToEnd = UINT64_MAX;
// A source hands back only after changing the state it was chosen for, so
// a call meets a few hand-backs at most (chunked, then chain, then own);
// more would be a fault of the choice, reported rather than looped on.
constexpr int32_t kMaxHandBacks = 4;

// The one choice of a source, from the reader's state. `reading`: for a
// read, which may start the chunked first read; a seek never does.
const Source *choose(ek_stream_gzindex *g, bool reading) {
    Paths *p = g->parallel;
    Reader *r = g->reader;
    if (p->chunked == nullptr) {
        // Tried once per open, each where the rules in its header allow.
        chain_try(g);
        if (reading)
            chunked_try(g);
    }
    const Source *chosen = nullptr;
    if (p->chunked != nullptr) {
        chosen = &kChunkedSource;
    } else if (p->provisional && r->failure == EK_OK) {
        chosen = &kChainSource;
    } else {
        if (p->provisional)
            chain_drop(g);  // the chain did not hold: on as one thread would have gone
        const Index &index = r->index;
        const bool spans = reading ? index.complete && (g->threads <= 1 || p->engine != nullptr)
                                   : index.complete && index.count() > 0;
        chosen = spans ? &kSpansSource : &kOwnSource;
    }
    p->active = chosen;
    return chosen;
}

// Ends the active source when it has a state of its own.
void end_active(ek_stream_gzindex *g) {
    Paths *p = g->parallel;
    if (p->active != nullptr && p->active->end != nullptr)
        p->active->end(g);
    p->active = nullptr;
}

}  // namespace

int32_t own_seek_or_stay(Reader *r, uint64_t target) {
    const uint64_t before = r->pos;
    const int32_t status = reader_seek(r, target);
    if (status != EK_OK) {
        // Back to where the caller was: a restart at a known point.
        reader_lost_base(r);
        r->pos = before;
        r->failure = 0;
    }
    return status;
}

int32_t paths_open(ek_stream_gzindex *g) {
    void *memory = std::malloc(sizeof(Paths));
    if (memory == nullptr)
        return EK_MEM_ERROR;
    Paths *p = new (memory) Paths;
    if (g->threads > 1 && engine_start(g->threads, decoder_of(g), &p->engine) != EK_OK) {
        p->~Paths();
        std::free(memory);
        return EK_MEM_ERROR;
    }
    g->parallel = p;
    return EK_OK;
}

void paths_close(ek_stream_gzindex *g) {
    Paths *p = g->parallel;
    if (p == nullptr)
        return;
    end_active(g);
    engine_stop(p->engine);
    p->~Paths();
    std::free(p);
    g->parallel = nullptr;
}

int64_t paths_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size) {
    int32_t given = 0;
    int32_t hand_backs = 0;
    while (given < size) {
        const Source *source = choose(g, true);
        const int64_t got = source->read(g, dest + given, size - given);
        if (got == kHandBack) {
            if (++hand_backs > kMaxHandBacks)
                return given > 0 ? given : EK_DATA_ERROR;
            continue;
        }
        if (got <= 0)
            return given > 0 ? given : got;
        given += static_cast<int32_t>(got);
    }
    return given;
}

int32_t paths_seek(ek_stream_gzindex *g, uint64_t target) {
    Reader *r = g->reader;
    const uint64_t before = r->pos;
    for (int32_t hand_backs = 0; hand_backs <= kMaxHandBacks; hand_backs++) {
        const int64_t status = choose(g, false)->seek(g, target);
        if (status == kHandBack)
            continue;
        if (status != EK_OK && r->pos != before) {
            // A chain read forward before it failed: back to where the
            // caller was, on whatever source serves it now.
            (void)choose(g, false)->seek(g, before);
            r->failure = 0;
        }
        return static_cast<int32_t>(status);
    }
    return EK_DATA_ERROR;
}

int32_t paths_build(ek_stream_gzindex *g, bool progress) {
    Reader *r = g->reader;
    Paths *p = g->parallel;
    const uint64_t before = r->pos;
    end_active(g);
    if (choose(g, false) == &kChainSource) {
        // On every thread: read to the end, which confirms the chain (or
        // drops it for the reader's own decoding from here).
        const int64_t status = kChainSource.seek(g, kToEnd);
        if (status != EK_OK && status != kHandBack)
            return static_cast<int32_t>(status);
        if (r->index.complete && !p->provisional)
            return paths_seek(g, before);
    }
    if (r->index.complete)
        return EK_OK;
    if (progress && g->progress != nullptr) {
        r->progress = g->progress;
        r->progress_context = g->progress_context;
        r->progress_next = EK_GZINDEX_PROGRESS_STEP;
    }
    const int32_t status = reader_seek(r, kToEnd);
    r->progress = nullptr;
    reader_lost_base(r);
    r->pos = before;
    r->failure = 0;
    return status;
}

void paths_replace_index(ek_stream_gzindex *g, Index &replacement) {
    Reader *r = g->reader;
    Paths *p = g->parallel;
    end_active(g);
    engine_forget(p->engine);
    r->index.swap(replacement);
    reader_lost_base(r);
    r->pos = 0;
    r->point = 0;
    r->failure = 0;
    r->checked_span = SIZE_MAX;
    r->end_checked = false;
    p->provisional = false;
    p->chain_tried = true;
}

bool paths_provisional(const ek_stream_gzindex *g) {
    return g->parallel->provisional;
}

int64_t paths_vouched(const ek_stream_gzindex *g) {
    return g->parallel != nullptr && g->reader != nullptr
               ? engine_vouched(g->parallel->engine, g->reader->index)
               : 0;
}

void paths_keep_checked(ek_stream_gzindex *g) {
    engine_keep_checked(g->parallel->engine, g->reader->index, !g->parallel->provisional);
}

int32_t paths_restart_engine(ek_stream_gzindex *g) {
    Paths *p = g->parallel;
    end_active(g);
    if (p->engine == nullptr)
        return engine_start(1, decoder_of(g), &p->engine);
    engine_forget(p->engine);
    return EK_OK;
}

int32_t paths_set_threads(ek_stream_gzindex *g, int64_t value) {
    if (value < 1 || value > kMaxThreads)
        return EK_PARAM_ERROR;
    g->threads = static_cast<int32_t>(value);
    return EK_OK;
}

}  // namespace ek::gzindex
