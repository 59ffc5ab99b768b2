// The index the parallel gzip writer makes of what it writes, in the
// seekable gzip reader's format: a point at the first member's start and one
// at the first block boundary at least the spacing past the point before;
// blocks end byte-aligned after their sync flush, and the 32 KiB of input
// before a block is its window. Where every block is a member of its own,
// the points are member starts, which need no window. Span CRCs come from the blocks' CRCs, and
// the fingerprint from the bytes the writer sends (or, for a member that
// does not start the file, from the file itself at close).
//
// Used by stream_pgz.cpp on the caller's thread only.
#ifndef EK_STREAM_PGZ_INDEX_H
#define EK_STREAM_PGZ_INDEX_H

#include <cstddef>
#include <cstdint>

#include "ek/ek_stream.h"

struct ek_pgz_index;

namespace ek::pgz {

using IndexRecorder = ek_pgz_index;

// Starts recording with points `spacing` input bytes apart (64 KiB to
// 1 GiB). EK_OK or EK_MEM_ERROR.
[[nodiscard]] int32_t index_start(uint64_t spacing, IndexRecorder **out);
// The member's header is sent next to `base`: the member starts at the
// offset the base tells (0 when it cannot tell).
void index_member_at(IndexRecorder *recorder, ek_stream *base);
// Frees the recorder; null does nothing.
void index_free(IndexRecorder *recorder);

// A block's deflate data is about to be sent: `at` is the number of bytes
// sent before it (its member's header included), `out` the input bytes
// before it, `member_start` whether it begins a member (the first block
// always does; in the writer's independent modes every block does), `dict`
// the kDict bytes of input before it when it does not, and crc the CRC-32
// of its in_len input bytes. A member start gets a point when it is the
// first or the spacing is reached, as a block boundary does. When memory
// runs out the index is lost, and index_finish says so.
void index_block(IndexRecorder *recorder, uint64_t at, uint64_t out, bool member_start,
                 const uint8_t *dict, uint32_t crc, size_t in_len);
// Bytes that reached the base, for the fingerprint.
void index_sent(IndexRecorder *recorder, const uint8_t *bytes, size_t len);
// The member is complete (total_in input bytes, member_size bytes sent):
// writes the index to target. EK_OK; EK_WRITE_ERROR when the target takes
// fewer bytes; EK_MEM_ERROR (now or at a block before); a base's status when the fingerprint of a
// member that does not start the file cannot be read back.
[[nodiscard]] int32_t index_finish(IndexRecorder *recorder, uint64_t total_in, uint64_t member_size,
                                   ek_stream *base, ek_stream *target);

}  // namespace ek::pgz

#endif  // EK_STREAM_PGZ_INDEX_H
