// The block finder: which headers it takes for a block start, and what it
// finds in real deflate data from arbitrary offsets.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "block_writer.h"
#include "chunk/chunk_boundary.h"
#include "chunk_support.h"

using ek_test::Bytes;
using ek_test::Dynamic;
using namespace ek::chunk;

namespace {

// 256 literals of length lit, end-of-block of length eob, then the distance lengths.
std::vector<unsigned> litlen(unsigned lit, unsigned eob, std::vector<unsigned> dist) {
    std::vector<unsigned> lengths(256, lit);
    lengths.push_back(eob);
    lengths.insert(lengths.end(), dist.begin(), dist.end());
    return lengths;
}

Dynamic with(std::array<uint8_t, 19> clen, std::vector<std::pair<unsigned, unsigned>> symbols) {
    Dynamic d;
    d.clen = clen;
    d.symbols = std::move(symbols);
    return d;
}

// Code-length code giving lengths 1 and 9 one bit each; and 1, 2, 9.
constexpr std::array<uint8_t, 19> kOneNine = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::array<uint8_t, 19> kOneTwoNine = {0, 2, 2, 0, 0, 0, 0, 0, 0, 1};
constexpr std::array<uint8_t, 19> kZeroEight = {1, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::array<uint8_t, 19> kOneEight = {0, 1, 0, 0, 0, 0, 0, 0, 1};
constexpr std::array<uint8_t, 19> kOneNineRepeat = {0, 2, 0, 0, 0, 0, 0, 0, 0,
                                                    1, 0, 0, 0, 0, 0, 0, 2};

// A non-final stored header, LEN and NLEN as given, then payload bytes.
Bytes stored(unsigned len, unsigned nlen, size_t payload) {
    Bytes b(5 + payload, 'x');
    b[0] = 0;
    b[1] = static_cast<uint8_t>(len);
    b[2] = static_cast<uint8_t>(len >> 8);
    b[3] = static_cast<uint8_t>(nlen);
    b[4] = static_cast<uint8_t>(nlen >> 8);
    return b;
}

TEST(ChunkBoundary, HeaderAcceptance) {
    Dynamic valid = with(kOneNine, ek_test::each(litlen(9, 1, {1})));
    Dynamic final_block = valid;
    final_block.first_bits = 5;
    Dynamic fixed = valid;
    fixed.first_bits = 2;
    Dynamic reserved = valid;
    reserved.first_bits = 6;
    Dynamic hlit_too_big = valid;
    hlit_too_big.hlit = 30;
    Dynamic hdist_too_big = valid;
    hdist_too_big.hdist = 30;
    // 256 nines repeated with 16 from one nine: 1 + 85 * 3 = 256.
    std::vector<std::pair<unsigned, unsigned>> repeated = {{9, 0}};
    for (int i = 0; i < 85; ++i)
        repeated.emplace_back(16, 0);
    repeated.emplace_back(1, 0);
    repeated.emplace_back(1, 0);
    std::vector<std::pair<unsigned, unsigned>> repeat_first = repeated;
    repeat_first.insert(repeat_first.begin(), {16, 0});
    std::vector<std::pair<unsigned, unsigned>> repeat_past = repeated;
    repeat_past.back() = {16, 3};  // six more where one distance length is left

    struct Case {
        const char *name;
        Bytes data;
        HeaderCandidate want;
    };
    const Case cases[] = {
        {"valid dynamic", valid.encode(), HeaderCandidate::kDynamic},
        {"valid with repeats", with(kOneNineRepeat, repeated).encode(), HeaderCandidate::kDynamic},
        {"no distance codes", with(kOneNine, ek_test::each(litlen(9, 1, {0}))).encode(),
         HeaderCandidate::kDynamic},
        {"final block", final_block.encode(), HeaderCandidate::kNone},
        {"fixed block", fixed.encode(), HeaderCandidate::kNone},
        {"reserved type", reserved.encode(), HeaderCandidate::kNone},
        {"HLIT too big", hlit_too_big.encode(), HeaderCandidate::kNone},
        {"HDIST too big", hdist_too_big.encode(), HeaderCandidate::kNone},
        {"literal code over-subscribed", with(kOneEight, ek_test::each(litlen(8, 1, {1}))).encode(),
         HeaderCandidate::kNone},
        {"literal code incomplete", with(kOneTwoNine, ek_test::each(litlen(9, 2, {1}))).encode(),
         HeaderCandidate::kNone},
        {"no end-of-block code", with(kZeroEight, ek_test::each(litlen(8, 0, {0}))).encode(),
         HeaderCandidate::kNone},
        {"distance code incomplete", with(kOneTwoNine, ek_test::each(litlen(9, 1, {2}))).encode(),
         HeaderCandidate::kNone},
        {"code-length code incomplete",
         with({0, 2, 0, 0, 0, 0, 0, 0, 0, 1}, ek_test::each(litlen(9, 1, {1}))).encode(),
         HeaderCandidate::kNone},
        {"code-length code over-subscribed",
         with({1, 1, 0, 0, 0, 0, 0, 0, 0, 1}, ek_test::each(litlen(9, 1, {1}))).encode(),
         HeaderCandidate::kNone},
        {"repeat with nothing before", with(kOneNineRepeat, repeat_first).encode(),
         HeaderCandidate::kNone},
        {"repeat past the lengths", with(kOneNineRepeat, repeat_past).encode(),
         HeaderCandidate::kNone},
        {"stored", stored(3, 0xfffc, 3), HeaderCandidate::kStored},
        {"stored, empty", stored(0, 0xffff, 0), HeaderCandidate::kStored},
        {"stored, bad NLEN", stored(3, 0xfffd, 3), HeaderCandidate::kNone},
        {"stored, longer than the data", stored(4, 0xfffb, 3), HeaderCandidate::kNone},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(check_block_header(c.data.data(), c.data.size(), 0), c.want) << c.name;
    }
}

// From offsets spread over each file, the finder names the first block at
// or after the offset that its policy admits (non-final, stored or dynamic).
TEST(ChunkBoundary, FindsTheNextBlockInRealData) {
    Inflater *inf = inflater_create();
    for (const ek_test::Input &in : ek_test::inputs()) {
        if (in.name == "deflate in stored")
            continue;  // its false starts are the driver test's
        SCOPED_TRACE(in.name);
        const ek_test::ZlibOutput z = ek_test::zlib_inflate(in.deflate);
        std::vector<uint64_t> starts = {0};
        starts.insert(starts.end(), z.boundaries.begin(), z.boundaries.end());
        std::vector<uint64_t> admitted;
        for (uint64_t b : starts) {
            const uint64_t word = in.deflate[b / 8] | uint64_t{in.deflate.at(b / 8 + 1)} << 8;
            const unsigned first = static_cast<unsigned>((word >> (b % 8)) & 7u);
            if (first == 0 || first == 4)
                admitted.push_back(b);
        }
        const uint64_t bits = uint64_t{in.deflate.size()} * 8;
        for (uint64_t from = 1; from < bits; from += bits / 17 + 1) {
            const uint64_t found =
                find_block_start(in.deflate.data(), in.deflate.size(), from, UINT64_MAX, inf);
            // The first admitted block that starts at or after from, or
            // before it when a stored header there reads the same LEN.
            const auto next = std::find_if(admitted.begin(), admitted.end(), [&](uint64_t b) {
                return b >= from || same_block_start(in.deflate.data(), in.deflate.size(), b, from);
            });
            if (next == admitted.end()) {
                EXPECT_EQ(found, UINT64_MAX) << from;
            } else {
                EXPECT_TRUE(same_block_start(in.deflate.data(), in.deflate.size(), found, *next))
                    << from << ": " << found << " for " << *next;
            }
        }
    }
    inflater_delete(&inf);
}

// From just after each block start of a file with many kinds of block
// (text, noise, runs of zeros: short and long code-length codes, stored
// blocks), the finder names the next block the policy admits.
TEST(ChunkBoundary, FindsEveryBlock) {
    ek_test::Bytes plain;
    for (uint32_t part = 0; part < 24; ++part) {
        const auto kind = part % 3 == 1 ? ek_test::Sample::noise : ek_test::Sample::words;
        const ek_test::Bytes piece = ek_test::sample_bytes(40000 + 9000 * part, part, kind);
        plain.insert(plain.end(), piece.begin(), piece.end());
        plain.insert(plain.end(), 20000 * (part % 4), static_cast<uint8_t>(part));
    }
    Inflater *inf = inflater_create();
    for (const char *command : {"gzip -6 -c", "gzip -9 -c", "pigz -1 -b 32 -c"}) {
        SCOPED_TRACE(command);
        const ek_test::Bytes deflate = ek_test::peer_deflate(plain, command);
        const ek_test::ZlibOutput z = ek_test::zlib_inflate(deflate);
        ASSERT_TRUE(z.ok);
        std::vector<uint64_t> admitted;
        for (uint64_t b : z.boundaries) {
            const unsigned first =
                (deflate[b / 8] | unsigned{deflate.at(b / 8 + 1)} << 8) >> (b % 8);
            if ((first & 7u) == 0 || (first & 7u) == 4)
                admitted.push_back(b);
        }
        ASSERT_GT(admitted.size(), 40u);
        for (size_t i = 0; i + 1 < admitted.size(); ++i) {
            // Past a stored header's LEN field: an offset before it reads
            // the same block.
            const uint64_t a = admitted[i];
            const bool stored =
                ((deflate[a / 8] | unsigned{deflate.at(a / 8 + 1)} << 8) >> (a % 8) & 7u) == 0;
            const uint64_t from = stored ? (a + 10) / 8 * 8 : a + 1;
            const uint64_t found =
                find_block_start(deflate.data(), deflate.size(), from, UINT64_MAX, inf);
            EXPECT_TRUE(same_block_start(deflate.data(), deflate.size(), found, admitted[i + 1]))
                << "after " << admitted[i] << ": " << found << " for " << admitted[i + 1];
        }
    }
    inflater_delete(&inf);
}

// Empty blocks between two bits: stored ones of length 0 (sync flushes),
// fixed-code ones with only the end code (partial flushes), in any run;
// anything else between, or a final block, is not.
TEST(ChunkBoundary, EmptyBlocksBetween) {
    const auto empty_stored = [](ek_test::BitWriter &w, unsigned final_bit = 0) {
        w.put(final_bit, 1);
        w.put(0, 2);
        if (w.used != 0)
            w.put(0, 8 - w.used);
        w.put(0, 16);
        w.put(0xffff, 16);
    };
    const auto empty_fixed = [](ek_test::BitWriter &w, unsigned final_bit = 0) {
        w.put(final_bit, 1);
        w.put(1, 2);
        w.put_code(0, 7);
    };
    struct Case {
        const char *name;
        unsigned lead;  // bits before a
        std::function<void(ek_test::BitWriter &)> between;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"nothing", 5, [](ek_test::BitWriter &) {}, true},
        {"stored", 5, [&](ek_test::BitWriter &w) { empty_stored(w); }, true},
        {"fixed", 2, [&](ek_test::BitWriter &w) { empty_fixed(w); }, true},
        {"runs", 7,
         [&](ek_test::BitWriter &w) {
             empty_fixed(w);
             empty_stored(w);
             empty_fixed(w);
             empty_stored(w);
         },
         true},
        {"final stored", 5, [&](ek_test::BitWriter &w) { empty_stored(w, 1); }, false},
        {"final fixed", 0, [&](ek_test::BitWriter &w) { empty_fixed(w, 1); }, false},
        {"stored with a byte", 3,
         [&](ek_test::BitWriter &w) {
             w.put(0, 3);
             if (w.used != 0)
                 w.put(0, 8 - w.used);
             w.put(1, 16);
             w.put(0xfffe, 16);
             w.put(0x41, 8);
         },
         false},
        {"fixed with a literal", 1,
         [&](ek_test::BitWriter &w) {
             w.put(0, 1);
             w.put(1, 2);
             w.put_code(0x30 + 'a', 8);
             w.put_code(0, 7);
         },
         false},
    };
    for (const Case &c : cases) {
        ek_test::BitWriter w;
        w.put(0, c.lead);
        const uint64_t a = c.lead;
        c.between(w);
        const uint64_t b = w.bytes.size() * 8 - (w.used == 0 ? 0 : 8 - w.used);
        w.put(0xffffffffu, 32);  // what follows b, whatever it is
        EXPECT_EQ(empty_blocks_between(w.bytes.data(), w.bytes.size(), a, b), c.expected) << c.name;
    }
}

}  // namespace
