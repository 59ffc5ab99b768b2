// The seekable reader's sources: where the bytes at the position come from.
// Each source offers the same operations, and the read paths
// (gzindex_paths.cpp) hold exactly one active source at a time, chosen from
// the reader's state by one function there, which is also the only place
// that switches from one source to another. A source never calls another
// source: it works on the reader's core (gzindex_reader.h), the read-ahead
// engine (gzindex_engine.h) and the chunk decoder (chunk/), all below it,
// and when it has nothing more to give at the position it hands back.
//
//   own      the reader's own decoding on the caller's thread, while the
//            index is incomplete (gzindex_source_own.cpp)
//   spans    a complete index, span by span: each span decoded whole and
//            checked before any byte of it goes out, in a slot of the
//            engine or by the reader where it does not fit one
//            (gzindex_source_spans.cpp)
//   chain    a provisional index of member starts, read through the engine
//            and confirmed span by span (gzindex_chain.cpp)
//   chunked  the first read of one long member on several threads
//            (gzindex_chunked.cpp)
//
// Internal to the library.
#ifndef EK_STREAM_GZINDEX_SOURCE_H
#define EK_STREAM_GZINDEX_SOURCE_H

#include <cstddef>
#include <cstdint>

#include "ek/ek_stream_gzindex.h"
#include "gzindex_engine.h"
#include "gzindex_reader.h"

struct ek_gzindex_chunked;

namespace ek::gzindex {

// A source's answer that another source must go on from the position:
// nothing was handed out, and the source has changed the reader's state so
// that it is not chosen again there (it ended, or dropped its index).
constexpr int64_t kHandBack = INT64_MIN;

struct Source {
    const char *name;
    // Reads up to size bytes (at least 1) at the position into dest and
    // moves the position past them: the count, fewer than size where the
    // source stops (the end of its part, a failure kept for the next read);
    // 0 at the end of the data; a negative status when nothing could be
    // read (kept in the reader's failure); or kHandBack.
    int64_t (*read)(ek_stream_gzindex *g, uint8_t *dest, int32_t size);
    // Moves to uncompressed offset `target`, at most the end of the data
    // where it is known: EK_OK, or a status with the position where it was;
    // or kHandBack when another source must seek.
    int64_t (*seek)(ek_stream_gzindex *g, uint64_t target);
    // Ends the source before a seek elsewhere, an index change or close: its
    // workers are joined and the reader's own decoding can go on at the
    // position. Does nothing for a source with no state of its own.
    void (*end)(ek_stream_gzindex *g);
};

extern const Source kOwnSource;
extern const Source kSpansSource;
extern const Source kChainSource;
extern const Source kChunkedSource;

}  // namespace ek::gzindex

// The read paths of an open stream (the record's `parallel`): the active
// source, the read-ahead engine and the state of the sources that have one.
struct ek_gzindex_parallel {
    const ek::gzindex::Source *active = nullptr;
    // The read-ahead engine: started at open with the stream's threads when
    // above 1, else on one thread at the first span that needs it.
    ek::gzindex::Engine *engine = nullptr;
    // The chunked first read while it goes on; tried once per open.
    ek_gzindex_chunked *chunked = nullptr;
    bool chunked_tried = false;
    // The index made from the member chain by the first read on several
    // threads: its points are trusted only once the spans before them
    // decoded (points [0, confirmed)); dropped at the first failure.
    bool provisional = false;
    bool chain_tried = false;  // the chain was looked for since open
    size_t confirmed = 0;
};

namespace ek::gzindex {

using Paths = ek_gzindex_parallel;

// The span decoder the stream's engine uses: its own, else zlib's.
[[nodiscard]] inline const ek_gzindex_decoder *decoder_of(const ek_stream_gzindex *g) {
    return g->decoder != nullptr ? g->decoder : ek_gzindex_decoder_zlib();
}

// The reader's own seek to target, which puts the position back where it
// was on failure. EK_OK or the failure.
[[nodiscard]] int32_t own_seek_or_stay(Reader *r, uint64_t target);

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_SOURCE_H
