// The .gzi index of a BGZF file, as bgzip writes it with -i (all fields
// little-endian, no magic, no checksum):
//
//   0   8  n, the number of entries
//   8      per entry, 16 bytes: u64 compressed offset of a member's first
//          byte (its gzip header), u64 uncompressed offset of its data
//
// The member at offset 0 is implied and not listed. Compressed offsets
// strictly increase, uncompressed ones never decrease (an empty member
// starts where the next one does). Nothing in the file identifies the BGZF file
// it was made for.
//
// Shared by the parallel writer, which writes one for free at close in its
// BGZF mode, and the seekable reader, which imports one. Internal to the
// library, like the rest of index/.
#ifndef EK_GZINDEX_GZI_H
#define EK_GZINDEX_GZI_H

#include <cstddef>
#include <cstdint>

#include "ek/ek_stream.h"

namespace ek::gzindex {

constexpr size_t kGziHeaderSize = 8;
constexpr size_t kGziEntrySize = 16;

// One member start: where its header begins, and the uncompressed offset
// of its first byte.
struct GziEntry {
    uint64_t in = 0;
    uint64_t out = 0;
};

// Writes `count` entries as a .gzi file to `target`: EK_OK, or
// EK_WRITE_ERROR when the target takes fewer bytes.
[[nodiscard]] int32_t write_gzi_file(const GziEntry *entries, size_t count, ek_stream *target);

// Whether `size` bytes at `data` have the shape of a .gzi file: a count
// whose entries fill exactly the rest. The format has no magic, so this is
// the only test; check the shape before other formats' magic is ruled out.
[[nodiscard]] bool is_gzi_file(const uint8_t *data, size_t size);

// Parses a .gzi file: EK_OK with *entries (malloc'ed, the caller frees it;
// null when *count is 0) and *count set; EK_DATA_ERROR when the shape is
// wrong or the offsets do not strictly increase (or the first is 0);
// EK_MEM_ERROR.
[[nodiscard]] int32_t parse_gzi_file(const uint8_t *data, size_t size, GziEntry **entries,
                                     size_t *count);

}  // namespace ek::gzindex

#endif  // EK_GZINDEX_GZI_H
