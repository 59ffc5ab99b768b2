// Parallel reading of an indexed gzip file: worker threads decode the spans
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
// Built on pthreads and malloc, like the parallel writer's engine, so the
// library needs no C++ runtime. Internal to the library.
#ifndef EK_STREAM_GZINDEX_PARALLEL_H
#define EK_STREAM_GZINDEX_PARALLEL_H

#include <cstdint>

#include "ek/ek_gzindex_decoder.h"
#include "gzindex_reader.h"

struct ek_gzindex_parallel;

namespace ek::gzindex {

using Parallel = ek_gzindex_parallel;

constexpr int32_t kMaxThreads = 256;

// Starts `threads` workers (1 to kMaxThreads), each with a state of
// `decoder`; with 1, no thread is started and the caller's thread decodes
// each span whole, checks it and only then hands it out. EK_OK, or
// EK_MEM_ERROR with nothing left running or held when memory, a decoder
// state or a thread cannot be had.
[[nodiscard]] int32_t parallel_start(int32_t threads, const ek_gzindex_decoder *decoder,
                                     Parallel **out);

// Stops and joins the workers, dropping spans in flight, and frees
// everything. Null does nothing.
void parallel_stop(Parallel *engine);

// Reads up to size bytes at r->pos (r->index complete) into dest through the
// workers and moves r->pos past them: the count (0 at the end of the data),
// or a negative status when nothing could be handed out (EK_DATA_ERROR for
// a corrupt span, EK_BUF_ERROR for a truncated one, EK_MEM_ERROR, or a
// failing base read's or seek's status).
[[nodiscard]] int32_t parallel_read(Parallel *engine, Reader *r, uint8_t *dest, int32_t size);

// r->pos was moved: drops read-ahead no longer needed.
void parallel_moved(Parallel *engine, const Reader *r);

// The stream's side, for stream_gzindex.cpp.
//
// With a complete index, reads go span by span. A span is decoded whole
// into a slot of the engine (and checked before any byte of it is handed
// out) when it fits a slot (16 MiB of output, 17 MiB of compressed bytes)
// and either threads are set above 1 or the index holds its CRC; otherwise
// the reader's own decoder serves it as it goes, after a first pass that
// decodes it whole and checks its CRC when the index holds one.
//
// Starts the workers of an opened stream when its thread setting is above
// 1: EK_OK, or EK_MEM_ERROR with nothing left running.
[[nodiscard]] int32_t parallel_open(ek_stream_gzindex *g);
// Stops the workers, if any.
void parallel_close(ek_stream_gzindex *g);
// The stream's read: the reader's own decoding while the index is
// incomplete, else span by span as above (the engine made at need on one
// thread). As reader_decode: the count, or a negative status when nothing
// could be read (kept in the reader's failure).
[[nodiscard]] int64_t stream_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size);
// Whether a seek to target goes through parallel_seek (the index is
// complete: a seek only moves the position) rather than the reader's own.
[[nodiscard]] bool parallel_seeks(const ek_stream_gzindex *g, uint64_t target);
// Moves to `target` (at most the uncompressed size): EK_OK, or EK_SEEK_ERROR
// past the end with the position unchanged. Clears a saved failure.
[[nodiscard]] int32_t parallel_seek(ek_stream_gzindex *g, uint64_t target);
// The index is about to be replaced: drops every span and waits until no
// worker uses the index.
void parallel_forget(ek_stream_gzindex *g);
// Whether span s of a complete index is decoded whole into a slot of the
// engine (it fits one), rather than by the reader's own decoding.
[[nodiscard]] bool parallel_takes(const Index &index, size_t s);
// Whether the engine (null: none) saw the data end right after the last
// span it took.
[[nodiscard]] bool parallel_end_seen(const Parallel *engine);
// The spans of `index` without a CRC for which reads have found one that
// parallel_keep_checked() will put in.
[[nodiscard]] int64_t parallel_vouched(const Parallel *engine, const Index &index);
// Spans of a complete index that hold no CRC get one as they are read
// through the engine in order: the CRC-32 of the span's bytes, once a
// member trailer checked against the member read from its start vouches for
// every byte of it (the spans of a member chain read from the start, and
// of an imported index without CRCs). Puts those CRCs into the index, after
// dropping every span held (as parallel_forget does).
void parallel_keep_checked(ek_stream_gzindex *g);
// EK_STREAM_PROP_THREADS: the setting for the next open (1 to kMaxThreads).
[[nodiscard]] int32_t parallel_set_threads(ek_stream_gzindex *g, int64_t value);

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_PARALLEL_H
