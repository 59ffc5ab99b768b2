// The block finder: header tests from cheapest to dearest, then a decode.

#include "chunk_boundary.h"

#include <cstring>

#include "chunk_huffman.h"

namespace ek::chunk {

namespace {

// The first three bits of a non-final header (BFINAL, then BTYPE from its
// low bit): stored is 000, dynamic is BTYPE 10, read as the value 4.
constexpr unsigned kStoredHeader = kBlockStored << 1;
constexpr unsigned kDynamicHeader = kBlockDynamic << 1;
constexpr unsigned kReservedType = 3;
// HLIT and HDIST fields: 5 bits each, at most 29 (286 and 30 codes).
constexpr unsigned kMaxHlitField = kMaxLitLenUsed - 257;
constexpr unsigned kMaxHdistField = kMaxDistUsed - 1;

// Eight bytes from in[at], zeros past the end.
uint64_t load_word(const uint8_t *in, size_t len, size_t at) {
    uint64_t word = 0;
    if (len - at >= 8) {
        std::memcpy(&word, in + at, 8);
    } else {
        for (size_t i = 0; at + i < len; ++i)
            word |= uint64_t{in[at + i]} << (8 * i);
    }
    return word;
}

// The byte where a stored header at bit `bit` has its LEN field.
size_t stored_len_at(uint64_t bit) { return static_cast<size_t>((bit + 3 + 7) / 8); }

bool stored_fits(const uint8_t *in, size_t len, uint64_t bit) {
    const size_t at = stored_len_at(bit);
    if (at > len || len - at < 4)
        return false;
    const unsigned length = in[at] | unsigned{in[at + 1]} << 8;
    const unsigned check = in[at + 2] | unsigned{in[at + 3]} << 8;
    return (length ^ 0xffffu) == check && len - at - 4 >= length;
}

// Whether the three bits at `bit` can start a block: inside the data, and
// not the reserved type.
bool header_type_valid(const uint8_t *in, size_t len, uint64_t bit) {
    if (bit + 3 > uint64_t{len} * 8)
        return false;
    const uint64_t word = load_word(in, len, static_cast<size_t>(bit / 8)) >> (bit % 8);
    return ((word >> 1) & 3u) != kReservedType;
}

// Whether the block at `bit` decodes with an unknown window, within
// confirm_bytes of input, and is followed by a header of a valid type.
bool block_decodes(const uint8_t *in, size_t len, uint64_t bit, Inflater *inflater,
                   size_t confirm_bytes) {
    const size_t first = static_cast<size_t>(bit / 8);
    const size_t view = len - first > confirm_bytes ? first + confirm_bytes : len;
    InflateLimits one_block;
    one_block.stop_output = 0;
    const InflateResult r = inflate_symbols(inflater, in, view, bit, one_block);
    if (r.status == InflateStatus::kStopped)
        return header_type_valid(in, len, r.next_bit);
    return r.status == InflateStatus::kNeedInput && view < len;
}

}  // namespace

HeaderCandidate check_block_header(const uint8_t *in, size_t len, uint64_t bit) {
    if (bit + 3 > uint64_t{len} * 8)
        return HeaderCandidate::kNone;
    const uint64_t word = load_word(in, len, static_cast<size_t>(bit / 8)) >> (bit % 8);
    const unsigned header = static_cast<unsigned>(word & 7u);
    if (header == kStoredHeader)
        return stored_fits(in, len, bit) ? HeaderCandidate::kStored : HeaderCandidate::kNone;
    if (header != kDynamicHeader)
        return HeaderCandidate::kNone;
    if (((word >> 3) & 31u) > kMaxHlitField || ((word >> 8) & 31u) > kMaxHdistField)
        return HeaderCandidate::kNone;
    BitReader br;
    br.start(in, len, static_cast<size_t>(bit / 8), static_cast<unsigned>(bit % 8));
    br.drop(3);
    BlockCodes codes;
    return read_dynamic_header(&br, &codes) == HeaderResult::kOk ? HeaderCandidate::kDynamic
                                                                  : HeaderCandidate::kNone;
}

uint64_t find_block_start(const uint8_t *in, size_t len, uint64_t from_bit, uint64_t to_bit,
                          Inflater *inflater, size_t confirm_bytes) {
    const uint64_t end = to_bit < uint64_t{len} * 8 ? to_bit : uint64_t{len} * 8;
    for (uint64_t bit = from_bit; bit < end; ++bit) {
        // The cheap part of check_block_header, inline.
        const uint64_t word = load_word(in, len, static_cast<size_t>(bit / 8)) >> (bit % 8);
        const unsigned header = static_cast<unsigned>(word & 7u);
        if (header == kDynamicHeader) {
            if (((word >> 3) & 31u) > kMaxHlitField || ((word >> 8) & 31u) > kMaxHdistField)
                continue;
        } else if (header != kStoredHeader) {
            continue;
        }
        if (check_block_header(in, len, bit) == HeaderCandidate::kNone)
            continue;
        if (block_decodes(in, len, bit, inflater, confirm_bytes))
            return bit;
    }
    return UINT64_MAX;
}

bool same_block_start(const uint8_t *in, size_t len, uint64_t a, uint64_t b) {
    if (a == b)
        return true;
    if (a + 3 > uint64_t{len} * 8 || b + 3 > uint64_t{len} * 8)
        return false;
    const auto header_at = [&](uint64_t bit) {
        return (load_word(in, len, static_cast<size_t>(bit / 8)) >> (bit % 8)) & 7u;
    };
    return header_at(a) == kStoredHeader && header_at(b) == kStoredHeader &&
           stored_len_at(a) == stored_len_at(b);
}

}  // namespace ek::chunk
