// The seekable reader's read paths: what stream_gzindex.cpp reads, seeks
// and completes the index through. Each call chooses the source that serves
// the position (gzindex_source.h) from the reader's state, in one function,
// and switches when a source hands back. Internal to the library.
#ifndef EK_STREAM_GZINDEX_PATHS_H
#define EK_STREAM_GZINDEX_PATHS_H

#include <cstdint>

#include "ek/ek_stream_gzindex.h"
#include "index/gzindex_model.h"

namespace ek::gzindex {

// Makes the read paths of a stream whose reader was just opened, starting
// the engine's workers when its thread setting is above 1: EK_OK, or
// EK_MEM_ERROR with nothing left running.
[[nodiscard]] int32_t paths_open(ek_stream_gzindex *g);
// Ends the active source, stops the workers and frees the paths. Null
// paths do nothing.
void paths_close(ek_stream_gzindex *g);

// The stream's read: up to size bytes at the position. As reader_decode:
// the count, or a negative status when nothing could be read (kept in the
// reader's failure).
[[nodiscard]] int64_t paths_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size);
// Moves to `target` (see the stream's seek): EK_OK, or a status with the
// position where it was and no failure kept.
[[nodiscard]] int32_t paths_seek(ek_stream_gzindex *g, uint64_t target);
// Completes the index, the position unchanged (the next read goes on from
// it). With `progress`, the stream's progress callback hears of the
// decoding. EK_OK or the decoding's status.
[[nodiscard]] int32_t paths_build(ek_stream_gzindex *g, bool progress);

// Ends the active source and drops whatever was read ahead of the index:
// before the index is replaced by `replacement`, which it then takes (the
// position back at 0, every check to be made again).
void paths_replace_index(ek_stream_gzindex *g, Index &replacement);

// Whether the index is a provisional one (a member chain not yet confirmed
// to its end).
[[nodiscard]] bool paths_provisional(const ek_stream_gzindex *g);
// The spans of the index without a CRC for which reads have found one (see
// engine_vouched()), and putting those into the index.
[[nodiscard]] int64_t paths_vouched(const ek_stream_gzindex *g);
void paths_keep_checked(ek_stream_gzindex *g);
// Drops every span read ahead, so that the next read through the engine
// takes every span again in order. EK_OK, or EK_MEM_ERROR when the engine
// cannot be started.
[[nodiscard]] int32_t paths_restart_engine(ek_stream_gzindex *g);

// EK_STREAM_PROP_THREADS: the setting for the next open (1 to kMaxThreads).
[[nodiscard]] int32_t paths_set_threads(ek_stream_gzindex *g, int64_t value);

}  // namespace ek::gzindex

#endif  // EK_STREAM_GZINDEX_PATHS_H
