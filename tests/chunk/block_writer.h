// Deflate data written bit by bit, for tests that need blocks no compressor
// makes: a bit writer, canonical Huffman codes, and dynamic block headers.
#ifndef EK_TESTS_CHUNK_BLOCK_WRITER_H
#define EK_TESTS_CHUNK_BLOCK_WRITER_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "scratch_files.h"

namespace ek_test {

// Bits packed as deflate packs them, least significant first.
struct BitWriter {
    Bytes bytes;
    unsigned used = 0;  // bits used in the last byte
    void put(unsigned value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (used == 0)
                bytes.push_back(0);
            bytes.back() = static_cast<uint8_t>(bytes.back() | ((value >> i) & 1u) << used);
            used = (used + 1) % 8;
        }
    }
    // A Huffman code: its bits from the most significant.
    void put_code(unsigned code, unsigned len) {
        for (unsigned i = len; i-- > 0;)
            put((code >> i) & 1u, 1);
    }
};

// The canonical Huffman codes of these code lengths (0: no code).
inline std::vector<unsigned> canonical_codes(const std::vector<unsigned> &lengths) {
    unsigned count[16] = {}, next[16] = {};
    for (unsigned len : lengths)
        ++count[len];
    count[0] = 0;
    for (unsigned len = 1, c = 0; len < 16; ++len) {
        c = (c + count[len - 1]) << 1;
        next[len] = c;
    }
    std::vector<unsigned> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0)
            codes[s] = next[lengths[s]]++;
    return codes;
}

inline constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

// A dynamic block header: the code-length code's lengths and the sequence of
// code-length symbols (with their extra bits) it codes.
struct Dynamic {
    unsigned hlit = 0;  // fields as written: 257 + hlit, 1 + hdist codes
    unsigned hdist = 0;
    std::array<uint8_t, 19> clen{};
    std::vector<std::pair<unsigned, unsigned>> symbols;  // (symbol, extra bits' value)
    unsigned first_bits = 4;                             // BFINAL 0, BTYPE 10

    // The header alone, then room for a block that follows.
    Bytes encode() const {
        BitWriter w;
        write(w);
        w.bytes.resize(w.bytes.size() + 64, 0);
        return w.bytes;
    }

    void write(BitWriter &w) const {
        w.put(first_bits, 3);
        w.put(hlit, 5);
        w.put(hdist, 5);
        unsigned hclen = 4;
        for (unsigned i = 0; i < 19; ++i)
            if (clen[kOrder[i]] != 0)
                hclen = std::max(hclen, i + 1);
        w.put(hclen - 4, 4);
        for (unsigned i = 0; i < hclen; ++i)
            w.put(clen[kOrder[i]], 3);
        const std::vector<unsigned> codes =
            canonical_codes(std::vector<unsigned>(clen.begin(), clen.end()));
        for (auto [symbol, extra] : symbols) {
            w.put_code(codes[symbol], clen[symbol]);
            if (symbol >= 16)
                w.put(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
        }
    }
};

// Each length as its own code-length symbol.
inline std::vector<std::pair<unsigned, unsigned>> each(const std::vector<unsigned> &lengths) {
    std::vector<std::pair<unsigned, unsigned>> out;
    for (unsigned len : lengths)
        out.emplace_back(len, 0);
    return out;
}

}  // namespace ek_test

#endif  // EK_TESTS_CHUNK_BLOCK_WRITER_H
