// Decoding tables from code lengths, and the dynamic block header.

#include "chunk_huffman.h"

namespace ek::chunk {

namespace {

// Lengths 3..258 (symbols 257..285) and distances 1..32768 (symbols 0..29):
// the base value and the count of extra bits that follow the code.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
// Extra-bit counts step up by one every four symbols from symbol 265 (index 8); symbol 285, the
// length 258, takes none.
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance bases; for example, symbol 4 has base 5 and one extra bit, which covers distances 5..6.
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The order in which HCLEN's code lengths are given.
constexpr uint8_t kCodeLenOrder[kCodeLenSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// The code-length symbols that repeat: 16 repeats the previous length 3..6
// times, 17 and 18 give 3..10 and 11..138 zeros.
constexpr unsigned kRepeatPrevious = 16;
constexpr unsigned kRepeatZeroShort = 17;

// Each byte value with its eight bits in reverse order, built at compile time.
struct Reversed {
    uint8_t byte[256];
};

// Bit b of i moves to bit 7 - b, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
constexpr Reversed make_reversed() {
    Reversed r{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = 0;
        for (unsigned b = 0; b < 8; ++b)
            v |= ((i >> b) & 1u) << (7 - b);
        r.byte[i] = static_cast<uint8_t>(v);
    }
    return r;
}
constexpr Reversed kReversed = make_reversed();

// The len low bits of code in the reverse order.
unsigned reverse_bits(unsigned code, unsigned len) {
    // Swaps the two low bytes and reverses each one, which reverses 16 bits; the shift then keeps
    // the reversed low len bits. For example, code 0b110 with len 3 gives 0x6000 >> 13 = 0b011.
    // The code must fit in 16 bits and len must be 1..16.
    const unsigned r16 = (unsigned{kReversed.byte[code & 0xff]} << 8) | kReversed.byte[code >> 8];
    return r16 >> (16 - len);
}

Entry entry_for(Code code, unsigned symbol, unsigned len) {
    const auto bits = static_cast<uint8_t>(len);
    const auto value = static_cast<uint16_t>(symbol);
    switch (code) {
        case Code::kCodeLen:
            return {value, bits, kOpSymbol};
        case Code::kLitLen:
            if (symbol < kEndOfBlock)
                return {value, bits, kOpSymbol};
            if (symbol == kEndOfBlock)
                return {0, bits, kOpEnd};
            if (symbol < kMaxLitLenUsed)
                return {kLengthBase[symbol - 257], bits, kLengthExtra[symbol - 257]};
            return {0, bits, kOpInvalid};
        case Code::kDist:
            if (symbol < kMaxDistUsed)
                return {kDistBase[symbol], bits, kDistExtra[symbol]};
            return {0, bits, kOpInvalid};
    }
    return {0, bits, kOpInvalid};
}

unsigned root_of(Code code) {
    switch (code) {
        case Code::kLitLen:
            return kLitLenRoot;
        case Code::kDist:
            return kDistRoot;
        case Code::kCodeLen:
            break;
    }
    return kCodeLenRoot;
}

// Makes n bits available unless the input ends first.
bool need(BitReader *br, unsigned n) {
    // Refills only when short, so bits already held are enough and no load is needed.
    if (br->cnt < n)
        br->refill();
    return br->cnt >= n;
}

}  // namespace

bool build_table(const uint8_t *lengths, unsigned count, Code code, Entry *table) {
    // Every length must be at most kMaxCodeBits, because each one indexes per_len.
    unsigned per_len[kMaxCodeBits + 1] = {};
    for (unsigned s = 0; s < count; ++s)
        ++per_len[lengths[s]];
    // Length 0 marks an unused symbol, so it must not take code space.
    per_len[0] = 0;
    // left is the number of codes still free at each length: it doubles per bit and loses the
    // codes used. With lengths {1,2,2}, left goes 2-1=1, then 2-2=0, so the code is complete.
    int left = 1;
    unsigned longest = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = left * 2 - static_cast<int>(per_len[len]);
        if (left < 0)
            return false;  // over-subscribed
        if (per_len[len] != 0)
            longest = len;
    }
    // Only a literal/length or distance code whose longest code is one bit may leave room; a
    // single 1-bit distance code leaves left = 1.
    if (left > 0 && (code == Code::kCodeLen || longest > 1))
        return false;  // incomplete

    unsigned next[kMaxCodeBits + 1] = {};
    // Canonical first code per length: next[len] = (next[len-1] + count[len-1]) << 1. For {1,2,2},
    // next[1]=0 and next[2]=2, so the codes are 0, 10 and 11.
    for (unsigned len = 1, c = 0; len <= kMaxCodeBits; ++len) {
        c = (c + per_len[len - 1]) << 1;
        next[len] = c;
    }
    const unsigned root = root_of(code);
    const unsigned root_size = 1u << root;
    // Root slots that no code fills stay kOpInvalid; a link is recognised only by link_op.
    for (unsigned i = 0; i < root_size; ++i)
        table[i] = {0, 1, kOpInvalid};
    // Every second-level table has one size, set by the longest code: a root of 10 with a 15-bit
    // code gives 32 entries.
    const unsigned sub_bits = longest > root ? longest - root : 0;
    const auto link_op = static_cast<uint8_t>(kOpTable | sub_bits);
    unsigned next_sub = root_size;
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len == 0)
            continue;
        // Symbols are taken in order, so next[len]++ hands out canonical codes. The index is the
        // reversed code because deflate sends codes most significant bit first into an LSB-first
        // stream.
        const unsigned rev = reverse_bits(next[len]++, len);
        Entry e = entry_for(code, s, len);
        if (len <= root) {
            // A short code fills every root slot whose low len bits match it, with a step of
            // 2^len; an 8-bit code fills 4 slots of a 10-bit root.
            for (unsigned i = rev; i < root_size; i += 1u << len)
                table[i] = e;
            continue;
        }
        // Long codes that share their low root bits share one link. The first such code places a
        // fresh sub-table after the root entries.
        Entry &link = table[rev & (root_size - 1)];
        if (link.op != link_op) {
            link = {static_cast<uint16_t>(next_sub), static_cast<uint8_t>(root), link_op};
            next_sub += 1u << sub_bits;
        }
        Entry *sub = table + link.value;
        // Inside a sub-table, bits is the code's length beyond the root; its entry repeats every
        // 2^(len - root) slots.
        e.bits = static_cast<uint8_t>(len - root);
        for (unsigned i = rev >> root; i < (1u << sub_bits); i += 1u << (len - root))
            sub[i] = e;
    }
    return true;
}

void build_fixed(BlockCodes *codes) {
    uint8_t lengths[kLitLenSymbols];
    // Lengths 8, 9, 7 and 8 fill the literal/length space exactly, and 32 five-bit distance codes
    // fill theirs, so neither build_table call can fail.
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 256 - 144);
    std::memset(lengths + 256, 7, 280 - 256);
    std::memset(lengths + 280, 8, kLitLenSymbols - 280);
    build_table(lengths, kLitLenSymbols, Code::kLitLen, codes->litlen);
    std::memset(lengths, 5, kDistSymbols);
    build_table(lengths, kDistSymbols, Code::kDist, codes->dist);
}

HeaderResult read_dynamic_header(BitReader *br, BlockCodes *codes) {
    // HLIT (5 bits), HDIST (5) and HCLEN (4) are read together, so all 14 bits must be present
    // before any are dropped.
    if (!need(br, 14))
        return HeaderResult::kNeedInput;
    const unsigned nlit = br->peek(5) + 257;
    const unsigned ndist = ((br->buf >> 5) & 31u) + 1;
    const unsigned nclen = static_cast<unsigned>((br->buf >> 10) & 15u) + 4;
    br->drop(14);
    // HLIT 29..31 and HDIST 30..31 would name symbols that never occur in data.
    if (nlit > kMaxLitLenUsed || ndist > kMaxDistUsed)
        return HeaderResult::kCorrupt;

    uint8_t clen[kCodeLenSymbols] = {};
    // Lengths arrive in kCodeLenOrder; any that are not sent stay 0.
    for (unsigned i = 0; i < nclen; ++i) {
        if (!need(br, 3))
            return HeaderResult::kNeedInput;
        clen[kCodeLenOrder[i]] = static_cast<uint8_t>(br->peek(3));
        br->drop(3);
    }
    Entry cl_table[kCodeLenTableSize];
    // The code-length code must be complete and its codes are at most 7 bits long. Every root slot
    // is therefore a symbol, and one lookup decodes it.
    if (!build_table(clen, kCodeLenSymbols, Code::kCodeLen, cl_table))
        return HeaderResult::kCorrupt;

    // Literal/length and distance lengths sit back to back, so a repeat may run from one set into
    // the other.
    uint8_t lengths[kMaxLitLenUsed + kMaxDistUsed];
    const unsigned total = nlit + ndist;
    // The code space each code has used so far, in units of 2^-15: more
    // than all of it is over-subscribed, known before the last length.
    constexpr uint32_t kFullSpace = uint32_t{1} << kMaxCodeBits;
    uint32_t space[2] = {0, 0};
    for (unsigned n = 0; n < total;) {
        br->refill();
        const Entry e = cl_table[br->peek(kCodeLenRoot)];
        if (e.bits > br->cnt)
            return HeaderResult::kNeedInput;
        br->drop(e.bits);
        unsigned value = e.value;
        unsigned repeat = 1;
        // Symbols 16..18 repeat. The defaults are those of 18: 7 extra bits for 11..138 zeros.
        if (e.value >= kRepeatPrevious) {
            unsigned extra = 7;
            repeat = 11;
            value = 0;
            if (e.value == kRepeatPrevious) {
                if (n == 0)
                    return HeaderResult::kCorrupt;
                value = lengths[n - 1];
                extra = 2;
                repeat = 3;
            } else if (e.value == kRepeatZeroShort) {
                extra = 3;
                repeat = 3;
            }
            // The refill above leaves at least 49 bits after the code unless the input is ending,
            // so this check only fails there.
            if (br->cnt < extra)
                return HeaderResult::kNeedInput;
            repeat += br->peek(extra);
            br->drop(extra);
            if (n + repeat > total)
                return HeaderResult::kCorrupt;
        }
        for (unsigned end = n + repeat; n < end; ++n) {
            lengths[n] = static_cast<uint8_t>(value);
            if (value != 0) {
                uint32_t &used = space[n < nlit ? 0 : 1];
                // A code of length L takes 2^(15-L) units. Two 1-bit codes take 2·16384 =
                // kFullSpace, so a third is over-subscribed at once.
                used += kFullSpace >> value;
                if (used > kFullSpace)
                    return HeaderResult::kCorrupt;
            }
        }
    }
    // Without a length for symbol 256 the block could never end; nlit is at least 257, so that
    // length is always read.
    if (lengths[kEndOfBlock] == 0)
        return HeaderResult::kCorrupt;
    if (!build_table(lengths, nlit, Code::kLitLen, codes->litlen) ||
        !build_table(lengths + nlit, ndist, Code::kDist, codes->dist))
        return HeaderResult::kCorrupt;
    return HeaderResult::kOk;
}

}  // namespace ek::chunk
