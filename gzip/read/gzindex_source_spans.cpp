// The spans source: reads through a complete index, span by span. Every
// span is decoded whole and checked before any byte of it goes out: in a
// slot of the read-ahead engine when it fits one (on the stream's threads,
// or on the caller's alone), else by the reader's own decoding after a
// first pass that decodes it whole and checks it, handing nothing out.

#include "gzindex_source.h"

namespace ek::gzindex {
namespace {

// A span the engine does not take: the reader's own decoding, up to the end
// of span s. The span is first decoded whole and checked (its CRC where the
// index holds one, the trailer of a member it ends), handing nothing out, so
// that no byte of it is given before that check.
[[nodiscard]] int64_t own_span(Reader *r, size_t s, uint8_t *dest, uint64_t want) {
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

int64_t spans_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size) {
    Reader *r = g->reader;
    Paths *p = g->parallel;
    const Index &index = r->index;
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
        if (engine_takes(index, s)) {
            if (p->engine == nullptr) {
                const int32_t status = engine_start(1, decoder_of(g), &p->engine);
                if (status != EK_OK)
                    return given > 0 ? given : status;
            }
            got = engine_read(p->engine, r, dest + given, size - given, nullptr);
        } else {
            got = own_span(r, s, dest + given, static_cast<uint64_t>(size - given));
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
        const int32_t status =
            engine_end_seen(p->engine) ? EK_OK : reader_check_span(r, index.count() - 1);
        if (status != EK_OK) {
            r->failure = status;
            return status;
        }
        r->end_checked = true;
    }
    return given;
}

// With a complete index a seek only moves the position: the next read
// finds its span.
int64_t spans_seek(ek_stream_gzindex *g, uint64_t target) {
    Reader *r = g->reader;
    if (target > r->index.uncompressed_size)
        return EK_SEEK_ERROR;
    r->pos = target;
    r->failure = EK_OK;
    reader_lost_base(r);
    engine_moved(g->parallel->engine, r);
    return EK_OK;
}

}  // namespace

const Source kSpansSource = {"spans", spans_read, spans_seek, nullptr};

}  // namespace ek::gzindex
