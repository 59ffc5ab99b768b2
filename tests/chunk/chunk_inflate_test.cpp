// The own deflate decoder against zlib: the same bytes or both fail, from the
// start of a stream and, with an unknown window, from a block in its middle.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "block_writer.h"
#include "chunk/chunk_inflate.h"
#include "chunk_support.h"

using ek_test::Bytes;
using namespace ek::chunk;

namespace {

struct Decoder {
    Inflater *inf = inflater_create();
    ~Decoder() { inflater_delete(&inf); }
};

Bytes bytes_of(const Decoder &d, const InflateResult &r) {
    const uint8_t *out = inflater_bytes(d.inf);
    return Bytes(out, out + r.produced);
}

TEST(ChunkInflate, SameBytesAsZlibFromTheStart) {
    Decoder d;
    for (const ek_test::Input &in : ek_test::inputs()) {
        SCOPED_TRACE(in.name);
        const ek_test::ZlibOutput z = ek_test::zlib_inflate(in.deflate);
        ASSERT_TRUE(z.ok);
        ASSERT_EQ(z.bytes, in.plain);
        const InflateResult r =
            inflate_bytes(d.inf, in.deflate.data(), in.deflate.size(), 0, nullptr, 0, {});
        EXPECT_EQ(r.status, InflateStatus::kEnd);
        EXPECT_EQ((r.next_bit + 7) / 8, in.deflate.size());
        EXPECT_EQ(bytes_of(d, r), in.plain);
        EXPECT_EQ(r.blocks, z.boundaries.size() + 1);
    }
}

// From a block in the middle: markers where the data refers to the window,
// which resolve to the true bytes; with the window as dictionary, byte mode
// gives zlib's bytes.
TEST(ChunkInflate, UnknownWindowFromABlockInTheMiddle) {
    Decoder d;
    for (const ek_test::Input &in : ek_test::inputs()) {
        const ek_test::ZlibOutput z = ek_test::zlib_inflate(in.deflate);
        if (z.boundaries.empty())
            continue;
        SCOPED_TRACE(in.name);
        const size_t mid = z.boundaries.size() / 2;
        const uint64_t bit = z.boundaries[mid];
        const size_t before = z.boundary_out[mid];
        const Bytes want(z.bytes.begin() + static_cast<ptrdiff_t>(before), z.bytes.end());

        const InflateResult r =
            inflate_symbols(d.inf, in.deflate.data(), in.deflate.size(), bit, {});
        ASSERT_EQ(r.status, InflateStatus::kEnd);
        ASSERT_EQ(r.produced, want.size());
        const uint16_t *symbols = inflater_symbols(d.inf);
        size_t markers = 0;
        for (size_t i = 0; i < r.produced; ++i) {
            if (symbols[i] < kMarkerBase) {
                ASSERT_EQ(symbols[i], want[i]) << i;
            } else {
                ++markers;
                ASSERT_LT(i, r.known_from);
            }
        }
        if (in.name.rfind("gzip", 0) == 0 || in.name == "pigz") {
            EXPECT_GT(markers, 0u);
        }
        Bytes resolved(r.produced);
        ASSERT_TRUE(resolve_markers(symbols, r.produced, z.bytes.data(), before, resolved.data()));
        EXPECT_EQ(resolved, want);

        const InflateResult b = inflate_bytes(d.inf, in.deflate.data(), in.deflate.size(), bit,
                                              z.bytes.data(), before, {});
        ASSERT_EQ(b.status, InflateStatus::kEnd);
        EXPECT_EQ(bytes_of(d, b), want);
    }
}

// Stops at a block boundary: after a number of symbols, at a bit, or once
// the window is known; decoding on from there gives the rest.
TEST(ChunkInflate, StopsAtBlockBoundaries) {
    // Words copied from copies keep markers alive; noise ends them.
    Bytes text = ek_test::sample_bytes(100000, 3);
    const Bytes noise = ek_test::sample_bytes(100000, 4, ek_test::Sample::noise);
    text.insert(text.end(), noise.begin(), noise.end());
    const Bytes more = ek_test::sample_bytes(200000, 5);
    text.insert(text.end(), more.begin(), more.end());
    const Bytes deflate = ek_test::peer_deflate(text, "gzip -6 -c");
    const ek_test::ZlibOutput z = ek_test::zlib_inflate(deflate);
    ASSERT_GE(z.boundaries.size(), 3u);
    Decoder d;
    struct Case {
        const char *name;
        InflateLimits limits;
        size_t boundary;  // the index in z.boundaries where it must stop
    };
    InflateLimits by_output, by_bit, by_window;
    by_output.stop_output = 1;
    by_bit.stop_bit = z.boundaries[1] - 1;
    by_window.stop_when_known = true;
    const Case cases[] = {{"output", by_output, 1}, {"bit", by_bit, 1}, {"window", by_window, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const InflateResult r =
            inflate_symbols(d.inf, deflate.data(), deflate.size(), z.boundaries[0], c.limits);
        ASSERT_EQ(r.status, InflateStatus::kStopped);
        const auto at = std::find(z.boundaries.begin(), z.boundaries.end(), r.next_bit);
        ASSERT_NE(at, z.boundaries.end());
        const size_t index = static_cast<size_t>(at - z.boundaries.begin());
        if (c.limits.stop_when_known) {
            EXPECT_GE(r.produced - r.known_from, kWindowSize);
        } else {
            EXPECT_EQ(index, c.boundary);
        }
        EXPECT_EQ(r.produced, z.boundary_out[index] - z.boundary_out[0]);
    }
}

// The hard limits end a call inside a block: what the blocks before gave
// stands, the block cut short does not, in both modes; a cancel flag
// already set ends the call at its first look.
TEST(ChunkInflate, HardLimitsEndInsideABlock) {
    const Bytes deflate = ek_test::zlib_deflate(Bytes(size_t{30} << 20, 0), 9);
    const ek_test::ZlibOutput z = ek_test::zlib_inflate(deflate);
    ASSERT_GE(z.boundaries.size(), 3u);
    const size_t first = z.boundary_out[1] - z.boundary_out[0];
    ASSERT_GT(first, 2 * kLimitSlack);
    const Bytes window(kWindowSize, 0);  // the zeros before the first boundary
    std::atomic<bool> cancelled{true};
    struct Case {
        const char *name;
        InflateLimits limits;
        size_t blocks;  // whole blocks before the one cut short
    };
    InflateLimits in_first, in_second, cancel;
    in_first.max_output = first / 2;
    in_second.max_output = first + kLimitSlack;
    cancel.cancel = &cancelled;
    const Case cases[] = {{"first", in_first, 0}, {"second", in_second, 1}, {"cancel", cancel, 0}};
    Decoder d;
    for (const Case &c : cases) {
        for (const bool symbols : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (symbols ? " symbols" : " bytes"));
            const InflateResult r =
                symbols ? inflate_symbols(d.inf, deflate.data(), deflate.size(), z.boundaries[0],
                                          c.limits)
                        : inflate_bytes(d.inf, deflate.data(), deflate.size(), z.boundaries[0],
                                        window.data(), window.size(), c.limits);
            EXPECT_EQ(r.status, InflateStatus::kLimit);
            EXPECT_EQ(r.blocks, c.blocks);
            EXPECT_EQ(r.next_bit, z.boundaries[c.blocks]);
            EXPECT_EQ(r.produced, z.boundary_out[c.blocks] - z.boundary_out[0]);
        }
    }
}

// Damage: every truncation needs more input; every flipped byte of a small
// stream gives zlib's bytes or fails where zlib fails.
TEST(ChunkInflate, DamagedDataFailsAsZlibDoes) {
    const Bytes text = ek_test::sample_bytes(6000, 5);
    Decoder d;
    for (const Bytes &good :
         {ek_test::zlib_deflate(text, 6), ek_test::zlib_deflate(text, 6, Z_FIXED),
          ek_test::zlib_deflate(text, 0)}) {
        for (size_t cut = 0; cut < good.size(); ++cut) {
            const InflateResult r = inflate_bytes(d.inf, good.data(), cut, 0, nullptr, 0, {});
            ASSERT_EQ(r.status, InflateStatus::kNeedInput) << cut;
        }
        for (size_t at = 0; at < good.size(); ++at) {
            for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xff}}) {
                Bytes bad = good;
                bad[at] ^= flip;
                const ek_test::ZlibOutput z = ek_test::zlib_inflate(bad);
                const InflateResult r =
                    inflate_bytes(d.inf, bad.data(), bad.size(), 0, nullptr, 0, {});
                ASSERT_EQ(r.status == InflateStatus::kEnd, z.ok) << at;
                if (z.ok) {
                    ASSERT_EQ(bytes_of(d, r), z.bytes) << at;
                }
            }
        }
    }
}

// Codes at the edge of what zlib accepts, in one final dynamic block each:
// the one-code distance code (and its unused half), no distance code, a
// literal/length code of the end-of-block code alone, a distance before the
// start. Whatever zlib makes of each, the decoder makes the same.
TEST(ChunkInflate, EdgeCodesAsZlib) {
    enum Table { kLit, kDist, kBit };
    struct Case {
        const char *name;
        std::vector<unsigned> litlen;  // 257 or more lengths
        std::vector<unsigned> dist;
        std::vector<std::pair<Table, unsigned>> data;  // codes after the header
    };
    // 'a' one bit, end-of-block and length 3 (symbol 257) two bits each.
    std::vector<unsigned> a_end_match(258, 0);
    a_end_match['a'] = 1;
    a_end_match[256] = 2;
    a_end_match[257] = 2;
    std::vector<unsigned> end_only(257, 0);
    end_only[256] = 1;
    const std::vector<std::pair<Table, unsigned>> a_match = {
        {kLit, 'a'}, {kLit, 257}, {kDist, 0}, {kLit, 256}};
    const Case cases[] = {
        {"one distance code", a_end_match, {1}, a_match},
        {"one distance code, far",
         a_end_match,
         {0, 1},
         {{kLit, 'a'}, {kLit, 257}, {kDist, 1}, {kLit, 256}}},
        {"one distance code, its unused half",
         a_end_match,
         {1},
         {{kLit, 'a'}, {kLit, 257}, {kBit, 1}, {kLit, 256}}},
        {"no distance code, unused", a_end_match, {0}, {{kLit, 'a'}, {kLit, 256}}},
        {"no distance code, used", a_end_match, {0}, a_match},
        {"end-of-block alone", end_only, {0}, {{kLit, 256}}},
        {"end-of-block alone, one distance code", end_only, {1}, {{kLit, 256}}},
    };
    Decoder d;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned> lengths = c.litlen;
        lengths.insert(lengths.end(), c.dist.begin(), c.dist.end());
        ek_test::Dynamic header;
        header.first_bits = 5;  // final, dynamic
        header.hlit = static_cast<unsigned>(c.litlen.size() - 257);
        header.hdist = static_cast<unsigned>(c.dist.size() - 1);
        header.clen = {1, 2, 2};  // the lengths 0, 1 and 2
        header.symbols = ek_test::each(lengths);
        ek_test::BitWriter w;
        header.write(w);
        const std::vector<unsigned> lit_codes = ek_test::canonical_codes(c.litlen);
        const std::vector<unsigned> dist_codes = ek_test::canonical_codes(c.dist);
        for (auto [table, symbol] : c.data) {
            if (table == kLit)
                w.put_code(lit_codes[symbol], c.litlen[symbol]);
            else if (table == kDist)
                w.put_code(dist_codes[symbol], std::max(c.dist[symbol], 1u));
            else
                w.put(symbol, 1);
        }
        const ek_test::ZlibOutput z = ek_test::zlib_inflate(w.bytes);
        const InflateResult r =
            inflate_bytes(d.inf, w.bytes.data(), w.bytes.size(), 0, nullptr, 0, {});
        EXPECT_EQ(r.status == InflateStatus::kEnd, z.ok);
        if (z.ok) {
            EXPECT_EQ(bytes_of(d, r), z.bytes);
        }
    }
}

}  // namespace
