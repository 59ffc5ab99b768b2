// The provisional index from a BGZF member chain (gzindex_chain.h).

#include "gzindex_chain.h"

#include <cstdint>

#include "gzindex_parallel.h"
#include "gzindex_reader.h"
#include "index/gzindex_members.h"

namespace ek::gzindex {
namespace {

// Bytes read forward at a time while settling (the reader's discard room).
constexpr uint64_t kSettleStep = 32 * 1024;

}  // namespace

void chain_try(ek_stream_gzindex *g) {
    Reader *r = g->reader;
    if (r == nullptr || r->chain_tried || g->parallel == nullptr || g->threads <= 1 ||
        r->index.count() > 0 || r->index.complete || r->index.spacing > kChainMaxSpacing)
        return;
    r->chain_tried = true;
    Index chain;
    chain.spacing = r->index.spacing;
    chain.file = r->index.file;
    chain.fingerprinted = r->index.fingerprinted;
    const int32_t status = index_member_chain(r->base, nullptr, 0, chain);
    reader_lost_base(r);
    if (status != EK_OK)
        return;
    parallel_forget(g);
    r->index.swap(chain);
    r->provisional = true;
    r->confirmed = 1;
    r->point = 0;
    r->failure = EK_OK;
    r->checked_span = SIZE_MAX;
    r->end_checked = false;
    parallel_moved(g->parallel, r);
}

void chain_drop(ek_stream_gzindex *g) {
    Reader *r = g->reader;
    parallel_forget(g);
    r->index.clear();
    r->provisional = false;
    r->confirmed = 0;
    r->point = 0;
    r->failure = EK_OK;
    r->checked_span = SIZE_MAX;
    r->end_checked = false;
    reader_lost_base(r);
}

int32_t chain_settle(ek_stream_gzindex *g, uint64_t target) {
    Reader *r = g->reader;
    while (r->provisional && r->pos < target) {
        const uint64_t want = target - r->pos < kSettleStep ? target - r->pos : kSettleStep;
        const int64_t got = stream_read(g, r->discard, static_cast<int32_t>(want));
        if (got < 0)
            return static_cast<int32_t>(got);
        if (got == 0)
            break;
    }
    return EK_OK;
}

}  // namespace ek::gzindex
