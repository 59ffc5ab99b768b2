// The library objects that do ekgz's work, each chosen at one place: the
// compressor for a level, the one-thread reader, and the span decoder of
// indexed reads. New compressors and readers plug in here.
#ifndef EK_EKGZ_ENGINES_H
#define EK_EKGZ_ENGINES_H

#include <cstdint>
#include <string>

#include "ek/ek_stream.h"
#include "ekgz.h"
#include "messages.h"

// A closed compressor for the options' level and threads, written to with
// the stream functions (ek_stream_open, write, close). With `index` not
// null it writes the index of what it wrote there at close. The gzip header
// stores `name` (none when empty) and `mtime` (none when 0), as gzip does;
// BGZF stores neither. Null when memory runs out. Delete it with
// delete_compressor().
[[nodiscard]] ek_stream *choose_compressor(const Options &options, ek_stream *index,
                                           const std::string &name, int64_t mtime);
void delete_compressor(ek_stream **compressor);

// A gzip reader that reads `base` front to back on the caller's thread,
// every member in turn; `seekable` says whether the base can seek. Opened,
// base set. Null when memory runs out or it cannot open.
[[nodiscard]] ek_stream *open_sequential_reader(ek_stream *base, bool seekable);
void delete_sequential_reader(ek_stream **reader);
// What a failed read of the sequential reader means, the compressed byte
// where it came included.
[[nodiscard]] ReadFailure sequential_failure(ek_stream *reader, int32_t status);
// Bytes after the last gzip member that the sequential reader left unread
// (0 when it cannot tell).
[[nodiscard]] int64_t sequential_trailing_bytes(ek_stream *reader);

// The threads worth starting of `wanted`: no more than the CPUs this
// process may run on (its affinity) that the load leaves free, the load
// being the larger of the one-minute average and the threads ready to run
// now (at least 1), so that a busy machine reads on one thread rather than
// wait on workers it has no room for.
[[nodiscard]] int32_t usable_threads(int32_t wanted);

// Gives the seekable reader `reader` (closed) the fastest span and run
// decoders built in. A library status.
[[nodiscard]] int32_t choose_span_decoder(ek_stream *reader);

#endif  // EK_EKGZ_ENGINES_H
