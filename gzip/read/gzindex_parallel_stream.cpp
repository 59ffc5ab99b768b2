// The seekable reader's reads through the read-ahead engine
// (gzindex_parallel.h): the stream's side, which chooses per span between
// the engine and the reader's own decoding, and its thread setting.

#include <cstdlib>

#include "gzindex_chain.h"
#include "gzindex_chunked.h"
#include "gzindex_parallel.h"
#include "record.h"

namespace ek::gzindex {
namespace {

const ek_gzindex_decoder *decoder_of(const ek_stream_gzindex *g) {
    return g->decoder != nullptr ? g->decoder : ek_gzindex_decoder_zlib();
}

}  // namespace

int32_t parallel_open(ek_stream_gzindex *g) {
    g->parallel = nullptr;
    if (g->threads <= 1)
        return EK_OK;
    return parallel_start(g->threads, decoder_of(g), &g->parallel);
}

void parallel_close(ek_stream_gzindex *g) {
    parallel_stop(g->parallel);
    g->parallel = nullptr;
}

bool parallel_seeks(const ek_stream_gzindex *g, uint64_t /*target*/) {
    const Reader *r = g->reader;
    return r != nullptr && r->index.complete && r->index.count() > 0;
}

namespace {

// A span the engine does not take: the reader's own decoding, up to the end
// of span s. The span is first decoded whole and checked (its CRC where the
// index holds one, the trailer of a member it ends), handing nothing out, so
// that no byte of it is given before that check.
[[nodiscard]] int64_t stream_span(Reader *r, size_t s, uint8_t *dest, uint64_t want) {
    const Index &index = r->index;
    if (r->checked_span != s) {
        const int32_t status = reader_check_span(r, s);
        if (status != EK_OK) {
            r->failure = status;
            return status;
        }
        r->checked_span = s;
    }
    const bool last = s + 1 >= index.count();
    const uint64_t end = last ? index.uncompressed_size : index.point(s + 1).out;
    const int64_t got = reader_decode(r, dest, end - r->pos < want ? end - r->pos : want);
    // The last byte of the data: the end is checked before the read reports
    // it (the next read gives a failure found here).
    if (got > 0 && last && r->pos == end)
        (void)reader_finish(r);
    return got;
}

}  // namespace

int64_t stream_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size) {
    Reader *r = g->reader;
    chain_try(g);
    chunked_try(g);
    if (chunked_active(r))
        return chunked_read(g, dest, size);
    const Index &index = r->index;
    if (r->failure != EK_OK && r->provisional)
        chain_drop(g);  // the chain did not hold: on as one thread would have gone
    if (!index.complete || (g->threads > 1 && g->parallel == nullptr))
        return reader_decode(r, dest, static_cast<uint64_t>(size));
    if (r->failure != EK_OK)
        return r->failure;
    if (index.count() == 0) {
        r->failure = EK_DATA_ERROR;  // no point to decode from
        return r->failure;
    }
    int32_t given = 0;
    while (given < size && r->failure == EK_OK && r->pos < index.uncompressed_size) {
        const size_t s = index.find(r->pos);
        int64_t got = 0;
        if (parallel_takes(index, s)) {
            if (g->parallel == nullptr) {
                const int32_t status = parallel_start(1, decoder_of(g), &g->parallel);
                if (status != EK_OK)
                    return given > 0 ? given : status;
            }
            got = parallel_read(g->parallel, r, dest + given, size - given);
        } else if (r->provisional) {
            // A span too long for the engine is not confirmed by it.
            chain_drop(g);
            return given > 0 ? given
                             : reader_decode(r, dest + given, static_cast<uint64_t>(size - given));
        } else {
            got = stream_span(r, s, dest + given, static_cast<uint64_t>(size - given));
        }
        if (got < 0 && r->provisional) {
            chain_drop(g);
            return given > 0 ? given
                             : reader_decode(r, dest + given, static_cast<uint64_t>(size - given));
        }
        if (got <= 0)
            return given > 0 ? given : got;
        given += static_cast<int32_t>(got);
    }
    if (given == 0 && r->failure != EK_OK)
        return r->failure;
    if (given == 0 && !r->end_checked && r->pos >= index.uncompressed_size &&
        (span_length(index, index.count() - 1) == 0 || index.member_chain)) {
        // The end of an empty last span is claimed, never decoded, and a
        // chain's last span says nothing of what follows its last member:
        // see that the data ends there before reporting the end.
        const bool seen = parallel_end_seen(g->parallel);
        const int32_t status = seen ? EK_OK : reader_check_span(r, index.count() - 1);
        if (status != EK_OK && r->provisional) {
            chain_drop(g);
            return reader_decode(r, dest, static_cast<uint64_t>(size));
        }
        if (status != EK_OK) {
            r->failure = status;
            return status;
        }
        r->end_checked = true;
        r->provisional = false;
    }
    return given;
}

int32_t parallel_seek(ek_stream_gzindex *g, uint64_t target) {
    Reader *r = g->reader;
    if (target > r->index.uncompressed_size)
        return EK_SEEK_ERROR;
    r->pos = target;
    r->failure = EK_OK;
    reader_lost_base(r);
    parallel_moved(g->parallel, r);
    return EK_OK;
}

int32_t parallel_set_threads(ek_stream_gzindex *g, int64_t value) {
    if (value < 1 || value > kMaxThreads)
        return EK_PARAM_ERROR;
    g->threads = static_cast<int32_t>(value);
    return EK_OK;
}

}  // namespace ek::gzindex

extern "C" int32_t ek_stream_gzindex_set_decoder(ek_stream *stream,
                                                 const ek_gzindex_decoder *decoder) {
    if (stream == nullptr ||
        (decoder != nullptr &&
         (decoder->create == nullptr || decoder->destroy == nullptr || decoder->decode == nullptr)))
        return EK_PARAM_ERROR;
    ek::stream_record<ek_stream_gzindex>(stream)->decoder = decoder;
    return EK_OK;
}
