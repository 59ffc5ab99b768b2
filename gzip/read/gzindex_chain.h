// The chain source: the seekable reader's parallel read of a file without an index. Where the
// file is one chain of members (BGZF's BC lengths, or the headers that
// follow members without one), the first read (or seek, or build) on
// several threads makes a provisional complete index of member starts from
// the chain (index/gzindex_members.h) and reads through the read-ahead
// engine. The chain's sizes are not trusted: span s is handed out only once
// the spans before it decoded in order, each checked by its members'
// trailers, by its last member's data ending where the span does, and by
// the next point's header following that member at once (which confirms
// point s + 1); the end of the data is checked before it is reported. The
// first failure drops the provisional index, and the reader's own decoding
// goes on from the position as if it had read on one thread from the start:
// the same bytes, the same status at the same offset. Once the end is
// confirmed the index is an ordinary complete one.
#ifndef EK_STREAM_GZINDEX_CHAIN_H
#define EK_STREAM_GZINDEX_CHAIN_H

#include <cstdint>

#include "ek/ek_stream_gzindex.h"

namespace ek::gzindex {

// Largest spacing the chain is used with: a span must fit one slot of the
// engine, whose read confirms the next point.
constexpr uint64_t kChainMaxSpacing = uint64_t{8} << 20;

// Before the first read, seek or build of a stream on several threads whose
// index is empty: makes the provisional index when the file is a chain of
// BGZF members (else, or on any failure, nothing changes; the reader finds
// what failed itself). Looks once per open.
void chain_try(ek_stream_gzindex *g);

// The provisional index failed: drops it and lets the reader's own decoding
// go on from the position (restarting from the file's start).
void chain_drop(ek_stream_gzindex *g);

// The source (gzindex_source.h): kChainSource. Its read hands back once the
// chain is dropped, and at the end of the data once it is confirmed (the
// index is then an ordinary complete one); its seek reads forward, handing
// nothing out, to a target past the part read, or to the end for
// UINT64_MAX, which confirms it.

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_CHAIN_H
