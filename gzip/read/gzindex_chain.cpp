// The chain source: the provisional index from a BGZF member chain
// (gzindex_chain.h), read through the engine.

#include "gzindex_chain.h"

#include <cstdint>

#include "gzindex_engine.h"
#include "gzindex_reader.h"
#include "gzindex_source.h"
#include "index/gzindex_members.h"

namespace ek::gzindex {
namespace {

// Bytes read forward at a time while settling (the reader's discard room).
constexpr uint64_t kSettleStep = 32 * 1024;

int64_t chain_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size) {
    Reader *r = g->reader;
    Paths *p = g->parallel;
    const Index &index = r->index;
    int32_t given = 0;
    while (given < size && r->failure == EK_OK && r->pos < index.uncompressed_size) {
        if (!engine_takes(index, index.find(r->pos))) {
            // A span too long for the engine is not confirmed by it.
            chain_drop(g);
            break;
        }
        const int32_t got = engine_read(p->engine, r, dest + given, size - given, &p->confirmed);
        if (got <= 0)
            break;  // a failure, kept in the reader's
        given += got;
    }
    if (given > 0)
        return given;  // a failure after them is met by the next read
    if (p->provisional && (r->failure != EK_OK || r->pos < index.uncompressed_size))
        chain_drop(g);
    if (!p->provisional)
        return kHandBack;  // on as one thread would have gone
    // The end: a chain's last span says nothing of what follows its last
    // member; see that the data ends there before reporting the end.
    const int32_t status =
        engine_end_seen(p->engine) ? EK_OK : reader_check_span(r, index.count() - 1);
    if (status != EK_OK) {
        chain_drop(g);
        return kHandBack;
    }
    r->end_checked = true;
    p->provisional = false;
    return 0;
}

int64_t chain_seek(ek_stream_gzindex *g, uint64_t target) {
    Reader *r = g->reader;
    Paths *p = g->parallel;
    // Points past the part read are not confirmed yet: read up to there.
    while (p->provisional && r->pos < target) {
        const uint64_t want = target - r->pos < kSettleStep ? target - r->pos : kSettleStep;
        const int64_t got = chain_read(g, r->discard, static_cast<int32_t>(want));
        if (got == kHandBack || got == 0)
            break;
        if (got < 0)
            return got;
    }
    if (!p->provisional)
        return kHandBack;  // confirmed to its end, or dropped
    if (target > r->index.uncompressed_size)
        return EK_SEEK_ERROR;
    r->pos = target;
    r->failure = EK_OK;
    reader_lost_base(r);
    engine_moved(p->engine, r);
    return EK_OK;
}

}  // namespace

void chain_try(ek_stream_gzindex *g) {
    Reader *r = g->reader;
    Paths *p = g->parallel;
    if (p->chain_tried || p->engine == nullptr || g->threads <= 1 || r->index.count() > 0 ||
        r->index.complete || r->index.spacing > kChainMaxSpacing)
        return;
    p->chain_tried = true;
    Index chain;
    chain.spacing = r->index.spacing;
    chain.file = r->index.file;
    chain.fingerprinted = r->index.fingerprinted;
    const int32_t status = index_member_chain(r->base, nullptr, 0, chain);
    reader_lost_base(r);
    if (status != EK_OK)
        return;
    engine_forget(p->engine);
    r->index.swap(chain);
    p->provisional = true;
    p->confirmed = 1;
    r->point = 0;
    r->failure = EK_OK;
    r->checked_span = SIZE_MAX;
    r->end_checked = false;
    engine_moved(p->engine, r);
}

void chain_drop(ek_stream_gzindex *g) {
    Reader *r = g->reader;
    Paths *p = g->parallel;
    engine_forget(p->engine);
    r->index.clear();
    p->provisional = false;
    p->confirmed = 0;
    r->point = 0;
    r->failure = EK_OK;
    r->checked_span = SIZE_MAX;
    r->end_checked = false;
    reader_lost_base(r);
}

const Source kChainSource = {"chain", chain_read, chain_seek, nullptr};

}  // namespace ek::gzindex
