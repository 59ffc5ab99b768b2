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
// HLIT and HDIST fields: 5 bits each, at most 29 (286 and 30 codes).
constexpr unsigned kMaxHlitField = kMaxLitLenUsed - 257;
constexpr unsigned kMaxHdistField = kMaxDistUsed - 1;

// The first 13 bits of a header (BFINAL, BTYPE, HLIT, HDIST) that may
// start a candidate: non-final stored, or non-final dynamic with HLIT and
// HDIST in range.
constexpr size_t kFirstBitsSize = size_t{1} << 13;
struct FirstBits {
    bool candidate[kFirstBitsSize];
};

constexpr FirstBits make_first_bits() {
    FirstBits t{};
    for (unsigned v = 0; v < kFirstBitsSize; ++v) {
        const unsigned header = v & 7u;
        t.candidate[v] = header == kStoredHeader ||
                         (header == kDynamicHeader && ((v >> 3) & 31u) <= kMaxHlitField &&
                          ((v >> 8) & 31u) <= kMaxHdistField);
    }
    return t;
}
constexpr FirstBits kFirstBits = make_first_bits();

// Eight bytes from in[at], zeros past the end.
uint64_t load_word(const uint8_t *in, size_t len, size_t at) {
    uint64_t word = 0;
    if (at >= len)
        return 0;
    if (len - at >= 8) {
        std::memcpy(&word, in + at, 8);
    } else {
        for (size_t i = 0; at + i < len; ++i)
            word |= uint64_t{in[at + i]} << (8 * i);
    }
    return word;
}

// The byte where a stored header at bit `bit` has its LEN field.
size_t stored_len_at(uint64_t bit) {
    return static_cast<size_t>((bit + 3 + 7) / 8);
}

bool stored_fits(const uint8_t *in, size_t len, uint64_t bit) {
    const size_t at = stored_len_at(bit);
    if (at > len || len - at < 4)
        return false;
    const unsigned length = in[at] | unsigned{in[at + 1]} << 8;
    const unsigned check = in[at + 2] | unsigned{in[at + 3]} << 8;
    return (length ^ 0xffffu) == check && len - at - 4 >= length;
}

// The code-length code of a dynamic header at `bit` fills its code space
// exactly: the test that rejects most offsets, before any table is built.
// Read 18 lengths (54 bits) per load.
bool code_length_code_complete(const uint8_t *in, size_t len, uint64_t bit) {
    const uint64_t head = load_word(in, len, static_cast<size_t>(bit / 8)) >> (bit % 8);
    const unsigned count = static_cast<unsigned>((head >> 13) & 15u) + 4;
    const uint64_t first = bit + 17;
    uint64_t lengths = 0;
    unsigned space = 0;  // in units of 2^-7, the longest code's share
    for (unsigned i = 0; i < count; ++i) {
        if (i % 18 == 0) {
            const uint64_t at = first + 3 * i;
            lengths = load_word(in, len, static_cast<size_t>(at / 8)) >> (at % 8);
        }
        const unsigned length = static_cast<unsigned>(lengths >> (3 * (i % 18))) & 7u;
        if (length != 0)
            space += 128u >> length;
        if (space > 128)
            return false;
    }
    return space == 128;
}

// The whole dynamic header at `bit` reads into tables. Kept apart: its
// tables are large for a stack frame that every offset would pay for.
[[gnu::noinline]] bool dynamic_header_valid(const uint8_t *in, size_t len, uint64_t bit) {
    BitReader br;
    br.start(in, len, static_cast<size_t>(bit / 8), static_cast<unsigned>(bit % 8));
    br.drop(3);
    BlockCodes codes;
    return read_dynamic_header(&br, &codes) == HeaderResult::kOk;
}

// What a header at `bit` is, BFINAL aside: the tests of the policy for
// stored and dynamic headers; fixed headers pass as they are.
enum class Kind { kInvalid, kStored, kFixed, kDynamic };

Kind header_kind(const uint8_t *in, size_t len, uint64_t bit, uint64_t *work = nullptr) {
    if (bit + 3 > uint64_t{len} * 8)
        return Kind::kInvalid;
    const uint64_t word = load_word(in, len, static_cast<size_t>(bit / 8)) >> (bit % 8);
    switch ((word >> 1) & 3u) {
        case kBlockStored:
            return stored_fits(in, len, bit) ? Kind::kStored : Kind::kInvalid;
        case kBlockFixed:
            return Kind::kFixed;
        case kBlockDynamic:
            break;
        default:
            return Kind::kInvalid;
    }
    if (((word >> 3) & 31u) > kMaxHlitField || ((word >> 8) & 31u) > kMaxHdistField ||
        !code_length_code_complete(in, len, bit))
        return Kind::kInvalid;
    if (work != nullptr)
        *work -= kHeaderWork < *work ? kHeaderWork : *work;
    return dynamic_header_valid(in, len, bit) ? Kind::kDynamic : Kind::kInvalid;
}

// Whether the block at `bit` decodes with an unknown window to its end
// within confirm_bytes of input, and what follows it is a valid header: a
// stored or dynamic one passing the tests, or fixed blocks that decode in
// turn (up to kConfirmBlocks of them). A false start decodes as garbage
// whose codes are all valid, so its end-of-block comes at a random place,
// where a valid header rarely follows.
constexpr int kConfirmBlocks = 4;

bool block_decodes(const uint8_t *in, size_t len, uint64_t bit, Inflater *inflater,
                   size_t confirm_bytes, uint64_t *work, const std::atomic<bool> *cancel) {
    const size_t first = static_cast<size_t>(bit / 8);
    const size_t view = len - first > confirm_bytes ? first + confirm_bytes : len;
    InflateLimits one_block;
    one_block.stop_output = 0;
    one_block.cancel = cancel;
    uint64_t at = bit;
    for (int block = 0; block < kConfirmBlocks; ++block) {
        one_block.max_output =
            *work < kConfirmSymbols ? static_cast<size_t>(*work) : kConfirmSymbols;
        const InflateResult r = inflate_symbols(inflater, in, view, at, one_block);
        // A block cut short by the limit cost about the limit.
        const uint64_t spent = r.status == InflateStatus::kLimit ? *work : r.produced;
        *work -= spent < *work ? spent : *work;
        if (r.status == InflateStatus::kEnd)
            return true;
        if (r.status != InflateStatus::kStopped)
            return false;
        at = r.next_bit;
        const Kind next = header_kind(in, len, at, work);
        if (next != Kind::kFixed)
            return next != Kind::kInvalid;
    }
    return true;
}

}  // namespace

HeaderCandidate check_block_header(const uint8_t *in, size_t len, uint64_t bit) {
    if (bit + 3 > uint64_t{len} * 8)
        return HeaderCandidate::kNone;
    if ((load_word(in, len, static_cast<size_t>(bit / 8)) >> (bit % 8)) & 1u)
        return HeaderCandidate::kNone;  // final
    switch (header_kind(in, len, bit)) {
        case Kind::kStored:
            return HeaderCandidate::kStored;
        case Kind::kDynamic:
            return HeaderCandidate::kDynamic;
        case Kind::kInvalid:
        case Kind::kFixed:
            break;
    }
    return HeaderCandidate::kNone;
}

uint64_t find_block_start(const uint8_t *in, size_t len, uint64_t from_bit, uint64_t to_bit,
                          Inflater *inflater, size_t confirm_bytes, uint64_t work,
                          const std::atomic<bool> *cancel, bool *gave_up) {
    const uint64_t end = to_bit < uint64_t{len} * 8 ? to_bit : uint64_t{len} * 8;
    if (from_bit >= end)
        return UINT64_MAX;
    // One load per byte; its eight offsets first go through the table.
    for (size_t byte = static_cast<size_t>(from_bit / 8); uint64_t{byte} * 8 < end; ++byte) {
        const uint64_t word = load_word(in, len, byte);
        // Both kinds begin with two zero bits (BFINAL and BTYPE's low bit).
        unsigned offsets = static_cast<unsigned>(~word & ~(word >> 1)) & 0xffu;
        for (; offsets != 0; offsets &= offsets - 1) {
            const unsigned shift = static_cast<unsigned>(__builtin_ctz(offsets));
            const uint64_t bit = uint64_t{byte} * 8 + shift;
            if (bit < from_bit)
                continue;
            if (bit >= end)
                break;
            if (!kFirstBits.candidate[(word >> shift) & (kFirstBitsSize - 1)])
                continue;
            if (work == 0 || (cancel != nullptr && cancel->load(std::memory_order_relaxed))) {
                if (gave_up != nullptr)
                    *gave_up = true;
                return UINT64_MAX;
            }
            const Kind kind = header_kind(in, len, bit, &work);
            if ((kind == Kind::kStored || kind == Kind::kDynamic) &&
                block_decodes(in, len, bit, inflater, confirm_bytes, &work, cancel))
                return bit;
        }
    }
    return UINT64_MAX;
}

bool empty_blocks_between(const uint8_t *in, size_t len, uint64_t a, uint64_t b) {
    constexpr unsigned kFixedHeader = 2;   // non-final, fixed Huffman codes
    constexpr unsigned kFixedEndBits = 7;  // the end-of-block code: seven zero bits
    while (a < b) {
        if (a + 10 > uint64_t{len} * 8)
            return false;
        const uint64_t word = load_word(in, len, static_cast<size_t>(a / 8)) >> (a % 8);
        if ((word & 7u) == kFixedHeader && ((word >> 3) & ((1u << kFixedEndBits) - 1)) == 0) {
            a += 3 + kFixedEndBits;
        } else if ((word & 7u) == kStoredHeader) {
            const size_t at = stored_len_at(a);
            if (at > len || len - at < 4 || in[at] != 0 || in[at + 1] != 0 || in[at + 2] != 0xff ||
                in[at + 3] != 0xff)
                return false;
            a = uint64_t{at + 4} * 8;
        } else {
            return false;
        }
    }
    return a == b;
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
