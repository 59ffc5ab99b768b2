// Finding where a deflate block starts in the middle of a stream, without
// decoding what comes before: every bit offset is tested as a block header,
// cheapest test first, and a candidate is confirmed by decoding its block
// with an unknown window.
//
// The answer is a guess. A caller that decodes the data before it learns
// where the block there truly starts, and must compare (same_block_start)
// before using what it decoded from the guess.
//
// Policy:
// - Only non-final blocks are candidates: a stream has one final block and
//   many others, so a header with BFINAL set is far more often a false
//   match than a true one, and a chunk that holds only the final block is
//   decoded with the chunk before it.
// - Fixed-Huffman blocks are never candidates: their header is three bits
//   followed by codes that almost any bits form, so nearly every offset
//   would pass. A run of fixed blocks is decoded by the chunk where it starts.
// - Stored blocks: LEN must equal the complement of NLEN and the LEN bytes
//   must lie within the data; the header's padding bits are not required to
//   be zero, so the earliest of the offsets that lead to the same LEN field
//   is reported (same_block_start treats them as one).
// - Dynamic blocks: HLIT at most 286 and HDIST at most 30 symbols, a
//   complete code-length code, lengths whose repeats stay inside the list,
//   complete literal/length and distance codes (or the one-code distance
//   code zlib accepts) with an end-of-block code.
// - Then the block must decode with an unknown window up to its end within
//   confirm_bytes, and be followed by a stored or dynamic header that passes
//   these tests (final or not), the final block's end, or fixed blocks that
//   decode likewise. A block longer than confirm_bytes is not a candidate.
#ifndef EK_GZIP_CHUNK_BOUNDARY_H
#define EK_GZIP_CHUNK_BOUNDARY_H

#include <cstddef>
#include <cstdint>

#include "chunk_inflate.h"

namespace ek::chunk {

// What the header tests alone make of a bit offset.
enum class HeaderCandidate { kNone, kStored, kDynamic };

// Whether a block header at bit `bit` of in[0, len) passes the header tests
// above (without decoding the block).
HeaderCandidate check_block_header(const uint8_t *in, size_t len, uint64_t bit);

// The first offset in [from_bit, to_bit) that passes the header tests and
// whose block decodes, decoding with inflater; UINT64_MAX when none does.
// At most confirm_bytes of input after the offset are decoded, into at most
// kConfirmSymbols symbols.
//
// Its work is bounded, whatever the data: each offset whose whole dynamic
// header is read costs kHeaderWork, each symbol decoded to confirm a
// candidate one; past `work` in all (or once *cancel is set) it gives up
// and returns UINT64_MAX, as when none is found, with *gave_up set (when
// given; untouched otherwise). Data whose every few
// hundred bits look like a block that decodes for a long way would
// otherwise cost the range's size times confirm_bytes.
constexpr size_t kConfirmBytes = 256 * 1024;
constexpr uint64_t kHeaderWork = 2048;
// A block whose output passes this many symbols within confirm_bytes is no
// candidate either: a bound on the decoder's buffer.
constexpr size_t kConfirmSymbols = size_t{4} << 20;
constexpr uint64_t kFindWork = uint64_t{8} << 20;
uint64_t find_block_start(const uint8_t *in, size_t len, uint64_t from_bit, uint64_t to_bit,
                          Inflater *inflater, size_t confirm_bytes = kConfirmBytes,
                          uint64_t work = kFindWork, const std::atomic<bool> *cancel = nullptr,
                          bool *gave_up = nullptr);

// Whether decoding from bit a and from bit b reads the same blocks: a == b,
// or both are non-final stored headers whose LEN field is the same.
bool same_block_start(const uint8_t *in, size_t len, uint64_t a, uint64_t b);

// Whether decoding from bit a reaches bit b (a <= b) through empty non-final
// blocks alone (stored with length 0, as sync flushes write; fixed codes
// with nothing but the end code, as partial flushes write): a chunk that
// starts at a then gives what one starting at b gives.
bool empty_blocks_between(const uint8_t *in, size_t len, uint64_t a, uint64_t b);

}  // namespace ek::chunk

#endif  // EK_GZIP_CHUNK_BOUNDARY_H
