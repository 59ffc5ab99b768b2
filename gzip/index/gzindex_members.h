// gzip member headers read from bytes, and the index of member starts that a
// BGZF file's chain of member sizes gives without decoding anything.
//
// A BGZF member's header carries in its extra field a subfield 'B','C' of two
// bytes, BSIZE: the member's whole length (header, deflate data, trailer)
// less one. From offset 0 each member's BSIZE says where the next one starts,
// and the last four bytes of each member (its trailer's ISIZE) its
// uncompressed length. Nothing here trusts that chain: an index made from it
// is marked Index::member_chain, and decoding checks every span of it (its
// members' trailers, the end of its last member's data, and the next point's
// header following that member's trailer at once).
//
// Internal to the library, like the rest of index/.
#ifndef EK_GZINDEX_MEMBERS_H
#define EK_GZINDEX_MEMBERS_H

#include <cstddef>
#include <cstdint>

#include "bgzf_format.h"
#include "ek/ek_stream.h"
#include "gzindex_gzi.h"
#include "gzindex_model.h"

namespace ek::gzindex {

// A gzip header as parse_member_header() found it.
struct MemberHeader {
    size_t length = 0;         // bytes of the header
    int64_t bgzf_length = -1;  // the member's length from its BC subfield; -1 without one
};

// parse_member_header(): the bytes end inside the header.
constexpr int32_t kHeaderShort = 1;
// index_member_chain(): the file is not one chain of BGZF members.
constexpr int32_t kNotChain = 2;

// Whether `size` bytes at `data` are exactly the empty member that ends a
// BGZF file (kBgzfEnd).
[[nodiscard]] bool is_bgzf_end(const uint8_t *data, size_t size);

// Parses the gzip header at the start of `size` bytes at `data`: EK_OK with
// *out set; kHeaderShort when the bytes end inside it; EK_DATA_ERROR when
// they are no gzip header (magic, method, reserved flags, header CRC).
[[nodiscard]] int32_t parse_member_header(const uint8_t *data, size_t size, MemberHeader *out);

// Makes `index` (its spacing and file.size set, no points) the complete
// index of the BGZF file in `base`, reading the file once in large pieces
// (without a .gzi, members without a BC size are taken too, each ending
// where the next plausible gzip header begins, or at the end of the file,
// as long as the file has two members or more and each is at most 16 MiB,
// compressed and not):
// a member-start point at the first member, then at the first member after
// at least `spacing` bytes of output whose member before it is not empty
// (so that a span's last member is the one its decoding ends with); the last
// span runs to the end of the data. With `gzi` (count entries, from a .gzi),
// every entry must be a member of the chain with the uncompressed offset the
// chain gives it.
// EK_OK (the index complete, member_chain set); kNotChain when the members do
// not chain from offset 0 exactly to the end of the file (a member without
// a BC size, a size that runs past the end, a length the member cannot
// expand to, trailing bytes), or with `gzi` EK_DATA_ERROR for that and for an
// entry the chain does not have; the base's failure; EK_MEM_ERROR. The base's
// position is left anywhere; the index is cleared on failure.
[[nodiscard]] int32_t index_member_chain(ek_stream *base, const GziEntry *gzi, size_t gzi_count,
                                         Index &index);

// Writes the member starts of a complete index as a .gzi file to `target`,
// the first point (offset 0, implied by the format) left out. Every point
// must start a member whose header is kBgzfHeaderSize bytes, which is read
// from `base` to see it (the position is left anywhere). EK_OK;
// EK_SUPPORT_ERROR for a point inside a member or at another header; the
// base's failure; EK_WRITE_ERROR; EK_MEM_ERROR.
[[nodiscard]] int32_t write_gzi_of_index(const Index &index, ek_stream *base, ek_stream *target);

}  // namespace ek::gzindex

#endif  // EK_GZINDEX_MEMBERS_H
