// The own source: the reader's own decoding on the caller's thread, while
// the index is incomplete (or the stream has no engine for its threads).
// It extends the index as it goes and checks every member it reads from
// its start against its trailer before reporting the end of the data.

#include "gzindex_source.h"

namespace ek::gzindex {
namespace {

int64_t own_read(ek_stream_gzindex *g, uint8_t *dest, int32_t size) {
    return reader_decode(g->reader, dest, static_cast<uint64_t>(size));
}

int64_t own_seek(ek_stream_gzindex *g, uint64_t target) {
    return own_seek_or_stay(g->reader, target);
}

}  // namespace

const Source kOwnSource = {"own", own_read, own_seek, nullptr};

}  // namespace ek::gzindex
