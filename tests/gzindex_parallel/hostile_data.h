// Gzip members crafted bit by bit for the chunked read's hostile cases: a
// block whose bits repeat its own header (false block starts everywhere),
// blocks that expand by back-references alone, and blocks with incomplete
// Huffman codes.
#ifndef EK_TESTS_GZINDEX_PARALLEL_HOSTILE_DATA_H
#define EK_TESTS_GZINDEX_PARALLEL_HOSTILE_DATA_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "../chunk/block_writer.h"
#include "scratch_files.h"

namespace ek_test {

// Bits packed least significant first, a word at a time.
struct FastBits {
    Bytes out;
    uint64_t acc = 0;
    unsigned n = 0;
    void put(uint64_t value, unsigned count) {  // count <= 32
        acc |= (value & ((uint64_t{1} << count) - 1)) << n;
        n += count;
        for (; n >= 8; n -= 8, acc >>= 8)
            out.push_back(static_cast<uint8_t>(acc));
    }
    void put_code(unsigned code, unsigned len) {  // most significant bit first
        for (unsigned i = len; i-- > 0;)
            put((code >> i) & 1u, 1);
    }
    void put_bits(const BitWriter &w) {
        const size_t whole = w.used == 0 ? w.bytes.size() : w.bytes.size() - 1;
        for (size_t i = 0; i < whole; ++i)
            put(w.bytes[i], 8);
        if (w.used != 0)
            put(w.bytes.back(), w.used);
    }
    // An empty non-final stored block: byte-aligned after it.
    void sync() {
        put(0, 3);
        if (n != 0)
            put(0, 8 - n);
        for (const unsigned b : {0u, 0u, 0xffu, 0xffu})
            put(b, 8);
    }
    void append(const Bytes &aligned) {
        EXPECT_EQ(n, 0u);
        out.insert(out.end(), aligned.begin(), aligned.end());
    }
};

// Raw deflate of data, ended by a sync flush (byte-aligned, not final).
inline Bytes deflate_part(const Bytes &data) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
    zs.next_in = const_cast<Bytef *>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_SYNC_FLUSH), Z_OK);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

struct Crafted {
    Bytes gz;
    Bytes plain;  // what the codes given say
};

// A gzip member around deflate data, its trailer that of plain.
inline Crafted member(FastBits &bits, const Bytes &plain) {
    bits.put(3, 3);  // an empty final fixed block
    bits.put(0, 7);
    if (bits.n != 0)
        bits.put(0, 8 - bits.n);
    Crafted c;
    c.plain = plain;
    c.gz = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    c.gz.insert(c.gz.end(), bits.out.begin(), bits.out.end());
    const auto crc = static_cast<uint32_t>(crc32_z(0, plain.data(), plain.size()));
    const auto size = static_cast<uint32_t>(plain.size());
    for (int i = 0; i < 4; ++i)
        c.gz.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        c.gz.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return c;
}

// A non-final dynamic header for these code lengths, every length its own
// code-length symbol, the code-length code over those used (at most four).
inline BitWriter header_of(const std::vector<unsigned> &lit, const std::vector<unsigned> &dist) {
    Dynamic d;
    d.hlit = static_cast<unsigned>(lit.size()) - 257;
    d.hdist = static_cast<unsigned>(dist.size()) - 1;
    std::vector<unsigned> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    std::vector<unsigned> used;
    for (const unsigned len : all)
        if (std::find(used.begin(), used.end(), len) == used.end())
            used.push_back(len);
    EXPECT_TRUE(used.size() >= 2 && used.size() <= 4);
    // A complete code: 1, 2, 2 for three symbols, 2 each for two or four.
    for (size_t i = 0; i < used.size(); ++i)
        d.clen[used[i]] = static_cast<uint8_t>(used.size() == 3 && i == 0 ? 1 : 2);
    if (used.size() == 2)
        d.clen[used[0]] = d.clen[used[1]] = 1;
    d.symbols = each(all);
    BitWriter w;
    d.write(w);
    return w;
}

// Text, then one block of literals whose bits are copies of its own header:
// every copy is a block start that decodes for a long way.
inline Crafted false_starts(const Bytes &text, size_t payload) {
    std::vector<unsigned> lit(257, 8);
    lit[255] = lit[256] = 9;  // literals 0..254 have the 8-bit codes 0..254
    const BitWriter h = header_of(lit, {1});
    std::vector<unsigned> unit;  // the header's bits, padded to whole bytes
    for (size_t i = 0; i < h.bytes.size() * 8 - (h.used == 0 ? 0 : 8 - h.used); ++i)
        unit.push_back((h.bytes[i / 8] >> (i % 8)) & 1u);
    unit.resize((unit.size() + 7) / 8 * 8, 0);
    Bytes literals;  // the literal whose code (most significant first) is each 8 bits
    for (size_t i = 0; i < unit.size(); i += 8) {
        unsigned v = 0;
        for (size_t k = 0; k < 8; ++k)
            v = v << 1 | unit[i + k];
        EXPECT_LE(v, 254u);
        literals.push_back(static_cast<uint8_t>(v));
    }
    FastBits bits;
    bits.append(deflate_part(text));
    bits.put_bits(h);
    Bytes plain = text;
    for (size_t i = 0; i < payload; ++i) {
        const uint8_t v = literals[i % literals.size()];
        bits.put_code(v, 8);
        plain.push_back(v);
    }
    bits.put_code(511, 9);  // end of block
    bits.sync();
    return member(bits, plain);
}

// Text, then `units` times a block of unit_bytes that expands by
// back-references alone (258 bytes at distance 1 in two bits) and the text
// again.
inline Crafted zero_units(const Bytes &text, int units, size_t unit_bytes) {
    std::vector<unsigned> lit(286, 0);
    lit[0] = 2;
    lit[256] = 2;
    lit[285] = 1;  // code 0; the one distance code is 0 too
    const BitWriter h = header_of(lit, {1});
    const Bytes text_part = deflate_part(text);
    FastBits bits;
    bits.append(text_part);
    Bytes plain = text;
    const size_t matches = unit_bytes * 4;
    for (int u = 0; u < units; ++u) {
        bits.put_bits(h);
        for (size_t m = 0; m < matches; m += 16)
            bits.put(0, 32);
        bits.put_code(3, 2);  // end of block
        bits.sync();
        plain.insert(plain.end(), matches * 258, plain.back());
        bits.append(text_part);
        plain.insert(plain.end(), text.begin(), text.end());
    }
    return member(bits, plain);
}

enum class Incomplete { kLitLen, kDist };

// a, a block whose literal/length or distance code is incomplete (half its
// code space used) but whose data uses only codes it has, then b. plain
// holds what those codes say; zlib refuses the block's header.
inline Crafted incomplete_code(const Bytes &a, const Bytes &b, Incomplete which) {
    FastBits bits;
    bits.append(deflate_part(a));
    Bytes plain = a;
    if (which == Incomplete::kLitLen) {
        std::vector<unsigned> lit(257, 0);
        lit[97] = 2;  // 'a': 00, end: 01
        lit[256] = 2;
        bits.put_bits(header_of(lit, {1}));
        bits.put_code(0, 2);
        bits.put_code(1, 2);
        plain.push_back('a');
    } else {
        std::vector<unsigned> lit(258, 0);
        lit[97] = 1;  // 'a': 0, end: 10, length 3: 11
        lit[256] = 2;
        lit[257] = 2;
        bits.put_bits(header_of(lit, {2, 2}));  // distance 1: 00, 2: 01
        bits.put_code(0, 1);
        bits.put_code(3, 2);
        bits.put_code(0, 2);
        bits.put_code(2, 2);
        plain.insert(plain.end(), 4, 'a');
    }
    bits.sync();
    bits.append(deflate_part(b));
    plain.insert(plain.end(), b.begin(), b.end());
    return member(bits, plain);
}

}  // namespace ek_test

#endif  // EK_TESTS_GZINDEX_PARALLEL_HOSTILE_DATA_H
