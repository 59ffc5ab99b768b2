// The read-ahead engine: worker threads decode the spans
// between the points of a complete index ahead of the caller, in order, and
// the caller's thread hands their bytes out. The caller's thread alone
// touches the base (it reads each span's compressed bytes before a worker
// gets the span); the workers see only their span's bytes, the index (which
// does not change while it is complete) and their decoder state.
//
// At most 2 x threads spans are held, each at most 16 MiB of output. Every
// span whose CRC the index knows is checked before any of its bytes are
// handed out, and the trailer of every member decoded from its start is
// checked against its spans; a span that fails stops the read at its first
// byte, and reads return its status until the next seek. A span after the
// one being read that fails (its bytes cannot be read, or it is corrupt)
// fails only the read that reaches it. A seek to a span that is not held drops the read-ahead:
// spans not yet taken by a worker are never decoded, and spans being decoded are discarded when
// done.
//
// The engine is no source of its own: the spans source (a complete index)
// and the chain source (a provisional one) read through it. It knows the
// reader's core and the index, never the stream.
//
// Built on pthreads and malloc, like the parallel writer's engine, so the
// library needs no C++ runtime. Internal to the library.
#ifndef EK_STREAM_GZINDEX_ENGINE_H
#define EK_STREAM_GZINDEX_ENGINE_H

#include <cstdint>

#include "ek/ek_gzindex_decoder.h"
#include "gzindex_reader.h"

namespace ek::gzindex {

struct Engine;

constexpr int32_t kMaxThreads = 256;

// Starts `threads` workers (1 to kMaxThreads), each with a state of
// `decoder`; with 1, no thread is started and the caller's thread decodes
// each span whole, checks it and only then hands it out. EK_OK, or
// EK_MEM_ERROR with nothing left running or held when memory, a decoder
// state or a thread cannot be had.
[[nodiscard]] int32_t engine_start(int32_t threads, const ek_gzindex_decoder *decoder,
                                   Engine **out);

// Stops and joins the workers, dropping spans in flight, and frees
// everything. Null does nothing.
void engine_stop(Engine *engine);

// Whether span s of a complete index is decoded whole into a slot of the
// engine (it fits one: 16 MiB of output, 17 MiB of compressed bytes), so
// that none of its bytes is handed out before all of them decoded and were
// checked (its CRC where the index holds one, the trailers of the members
// it ends, the next point's window).
[[nodiscard]] bool engine_takes(const Index &index, size_t s);

// Reads up to size bytes at r->pos (r->index complete) into dest through the
// workers, span by span while the engine takes them, and moves r->pos past
// them: the count (0 when the span at the position is not one the engine
// takes, or at the end of the data), or a negative status when nothing
// could be handed out (EK_DATA_ERROR for a corrupt span, EK_BUF_ERROR for a
// truncated one, EK_MEM_ERROR, or a failing base read's or seek's status),
// kept in r->failure.
//
// `confirmed`, for a provisional index of member starts (gzindex_chain.h),
// else null: the points [0, *confirmed) are trusted; a span at or past it
// fails, and each span read confirms the point after it.
[[nodiscard]] int32_t engine_read(Engine *engine, Reader *r, uint8_t *dest, int32_t size,
                                  size_t *confirmed);

// r->pos was moved: drops read-ahead no longer needed. Null does nothing.
void engine_moved(Engine *engine, const Reader *r);

// The index is about to be replaced: drops every span and waits until no
// worker uses the index. Null does nothing.
void engine_forget(Engine *engine);

// Whether the engine (null: none) saw the data end right after the last
// span it took.
[[nodiscard]] bool engine_end_seen(const Engine *engine);

// Spans of a complete index that hold no CRC get one as they are read
// through the engine in order: the CRC-32 of the span's bytes, once a
// member trailer checked against the member read from its start vouches for
// every byte of it (the spans of a member chain read from the start, and
// of an imported index without CRCs).
//
// The spans of `index` without a CRC for which reads have found one that
// engine_keep_checked() will put in.
[[nodiscard]] int64_t engine_vouched(const Engine *engine, const Index &index);
// Puts those CRCs into `index` when it is the complete, trusted (not
// provisional) index they were found in, after dropping every span held
// (as engine_forget() does). Null does nothing.
void engine_keep_checked(Engine *engine, Index &index, bool trusted);

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_ENGINE_H
