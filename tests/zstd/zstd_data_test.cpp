// The zstd stream's data paths over a memory base: round trips, frame
// boundaries, truncated and foreign input, the read limit and the level.

#include <zstd.h>
#include <zstd_errors.h>

#include "zstd_support.h"

using namespace zstd_test;

namespace {

constexpr int32_t kTruncated = -static_cast<int32_t>(ZSTD_error_srcSize_wrong);

// A skippable frame (magic 0x184D2A50..5F, little-endian length, payload).
Bytes skippable(uint8_t variant, const std::string &payload) {
    Bytes out = {static_cast<uint8_t>(0x50 + variant), 0x2A, 0x4D, 0x18};
    const auto n = static_cast<uint32_t>(payload.size());
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(n >> shift));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

bool starts_with(const Bytes &whole, const Bytes &part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(ZstdData, RoundTripsEverySize) {
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{32767}, size_t{32768}, size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const Bytes data = sample_bytes(size, static_cast<uint32_t>(size));
        ek_test::MemStream base;
        Zstd z;
        ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(z.s, base.handle());
        ASSERT_EQ(ek_stream_copy(z.s, ek_test::MemStream(data).handle(),
                                 static_cast<int32_t>(data.size())),
                  EK_OK);
        ASSERT_EQ(ek_stream_close(z.s), EK_OK);
        // The base gets whole windows of 32767 bytes, then the tail.
        for (size_t i = 0; i + 1 < base.write_sizes.size(); ++i)
            ASSERT_EQ(base.write_sizes[i], EK_STREAM_ZSTD_BUFFER_USED);
        EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_IN), static_cast<int64_t>(size));
        EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_OUT), static_cast<int64_t>(base.data.size()));

        const Decoded back = decompress(base.data);
        EXPECT_EQ(back.status, 0);
        EXPECT_EQ(back.error, 0);
        EXPECT_TRUE(back.data == data);
    }
}

TEST(ZstdData, RoundTripsAtLevelsAndReadShapes) {
    struct Case {
        int64_t level;
        size_t write_chunk;
        int32_t read_chunk;
        int32_t base_chunk;  // most bytes the base hands out per read
    };
    const Case cases[] = {
        {1, 1000, 7, 0},  {3, 65536, 100000, 1}, {9, 32767, 32768, 5000},
        {19, 4096, 1, 0}, {22, 333, 4096, 3},    {0, 200000, 65536, 32767},
    };
    const Bytes data = sample_bytes(200000, 7);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " read " << c.read_chunk);
        const Decoded back =
            decompress(compress(data, c.level, c.write_chunk), c.read_chunk, c.base_chunk);
        EXPECT_EQ(back.status, 0);
        EXPECT_TRUE(back.data == data);
    }
}

// The level reaches libzstd: the same level gives the same bytes, a higher
// level smaller ones, and the kept value follows the property's rules.
TEST(ZstdData, LevelTakesEffect) {
    const Bytes data = sample_bytes(1 << 20, 3);
    const Bytes unset = compress(data);
    EXPECT_EQ(compress(data, 0), compress(data, ZSTD_CLEVEL_DEFAULT)) << "0 is libzstd's default";
    EXPECT_EQ(unset, compress(data, ZSTD_CLEVEL_DEFAULT));
    EXPECT_EQ(compress(data, -1), compress(data, 6)) << "negative is kept as 6";
    EXPECT_EQ(compress(data, 0x10001), compress(data, 1)) << "low 16 bits";
    EXPECT_LT(compress(data, 19).size(), compress(data, 1).size());
}

TEST(ZstdData, EmptyStreamIsOneCompleteFrame) {
    ek_test::MemStream base;
    Zstd z;
    ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.s, base.handle());
    ASSERT_EQ(ek_stream_zstd_close(z.s), EK_OK);
    EXPECT_EQ(base.writes, 1);
    ASSERT_FALSE(base.data.empty());
    EXPECT_EQ(ZSTD_findFrameCompressedSize(base.data.data(), base.data.size()), base.data.size());
    const Decoded back = decompress(base.data);
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.data.empty());
}

// Written frames carry the content checksum, so a damaged frame is refused
// instead of yielding wrong bytes.
TEST(ZstdData, FramesCarryTheirChecksum) {
    const Bytes data = sample_bytes(50000, 4);
    Bytes frame = compress(data);
    ASSERT_GT(frame.size(), 5u);
    EXPECT_NE(frame[4] & 0x04, 0) << "checksum flag of the frame header descriptor";

    frame.back() ^= 0x01;
    const Decoded back = decompress(frame);
    EXPECT_EQ(back.status, EK_DATA_ERROR);
    EXPECT_EQ(back.error, -static_cast<int32_t>(ZSTD_error_checksum_wrong));
}

TEST(ZstdData, ConcatenatedFramesReadAsOne) {
    const Bytes a = sample_bytes(40000, 5), b = sample_bytes(70000, 6);
    const Bytes joined = join(a, b);
    struct Case {
        const char *name;
        Bytes compressed;
    };
    const Case cases[] = {
        {"two frames", join(compress(a), compress(b))},
        {"empty frames around",
         join(join(compress({}), compress(a)), join(compress(b), compress({})))},
        {"skippable between", join(join(compress(a), skippable(0, "note")), compress(b))},
        {"skippable first and last",
         join(join(skippable(15, ""), compress(a)), join(compress(b), skippable(3, "tail")))},
    };
    for (const Case &c : cases) {
        for (const int32_t chunk : {1 << 20, 4096, 40000}) {
            SCOPED_TRACE(testing::Message() << c.name << ", reads of " << chunk);
            const Decoded back = decompress(c.compressed, chunk);
            EXPECT_EQ(back.status, 0);
            EXPECT_TRUE(back.data == joined);
        }
    }
}

// Input that ends inside a frame fails with EK_BUF_ERROR wherever it is cut;
// input that ends between frames is a clean end.
TEST(ZstdData, InputCutInsideAFrameIsAnError) {
    const Bytes data = sample_bytes(20000, 8);
    const Bytes frame = compress(data);
    for (size_t cut = 1; cut < frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Decoded back = decompress(Bytes(frame.begin(), frame.begin() + cut), 4096);
        ASSERT_EQ(back.status, EK_BUF_ERROR);
        ASSERT_EQ(back.error, kTruncated);
        ASSERT_TRUE(starts_with(data, back.data));
    }

    // A frame of several blocks, and a cut in a second frame.
    const Bytes big = sample_bytes(400000, 9);
    const Bytes two = join(frame, compress(big));
    for (size_t cut = frame.size() + 1; cut < two.size(); cut += cut + 20 < two.size() ? 997 : 1) {
        SCOPED_TRACE(cut);
        const Decoded back = decompress(Bytes(two.begin(), two.begin() + cut));
        ASSERT_EQ(back.status, EK_BUF_ERROR);
        ASSERT_TRUE(starts_with(join(data, big), back.data));
    }

    // A cut between frames is a clean end; an input with no frame at all is
    // not a stream (as the zstd program says of an empty file).
    const Decoded at_edge = decompress(Bytes(two.begin(), two.begin() + frame.size()));
    EXPECT_EQ(at_edge.status, 0);
    EXPECT_EQ(at_edge.error, 0);
    const Decoded empty = decompress(Bytes{});
    EXPECT_EQ(empty.status, EK_BUF_ERROR);
    EXPECT_EQ(empty.error, kTruncated);
}

// Once the stream has ended, cleanly or not, every further read gives the
// same answer.
TEST(ZstdData, ReadsAtTheEndKeepTheirAnswer) {
    const Bytes frame = compress(sample_bytes(5000, 10));
    struct Case {
        const char *name;
        Bytes input;
        int64_t total_in_max;
        int32_t status;
        int32_t error;
    };
    const Case cases[] = {
        {"whole frame", frame, 0, 0, 0},
        {"cut frame", Bytes(frame.begin(), frame.end() - 3), 0, EK_BUF_ERROR, kTruncated},
        {"limit after the frame", join(frame, frame), static_cast<int64_t>(frame.size()), 0, 0},
        {"limit inside the frame", frame, static_cast<int64_t>(frame.size() / 2), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ek_test::MemStream base(c.input);
        Zstd z;
        ASSERT_EQ(ek_stream_zstd_set_prop_int64(z.s, EK_STREAM_PROP_TOTAL_IN_MAX, c.total_in_max),
                  EK_OK);
        ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
        ek_stream_set_base(z.s, base.handle());
        uint8_t piece[8192];
        while (ek_stream_read(z.s, piece, sizeof piece) > 0) {
        }
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(ek_stream_read(z.s, piece, sizeof piece), c.status) << i;
        EXPECT_EQ(ek_stream_zstd_error(z.s), c.error);
    }
}

// Bytes after the last frame that cannot start one: EK_DATA_ERROR, with
// libzstd's code saved.
TEST(ZstdData, GarbageAfterTheLastFrameIsRefused) {
    const Bytes frame = compress(sample_bytes(3000, 11));
    for (const std::string &garbage :
         std::vector<std::string>{"x", "yz", "abc", "not a frame", std::string(16, '\0')}) {
        for (const bool after_frame : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << garbage.size() << " bytes, after a frame " << after_frame);
            const Bytes input =
                join(after_frame ? frame : Bytes{}, Bytes(garbage.begin(), garbage.end()));
            const Decoded back = decompress(input, 1 << 20);
            EXPECT_EQ(back.status, EK_DATA_ERROR);
            EXPECT_EQ(back.error, -static_cast<int32_t>(ZSTD_error_prefix_unknown));
        }
    }
}

// The limit stops taking bytes from the base without an error, also inside a
// frame; the base is never asked for more than the limit or for less than 0.
TEST(ZstdData, TotalInMaxStopsReading) {
    const Bytes a = sample_bytes(60000, 12), b = sample_bytes(60000, 13);
    const Bytes first = compress(a);
    const Bytes two = join(first, compress(b));
    const auto first_size = static_cast<int64_t>(first.size());
    const auto two_size = static_cast<int64_t>(two.size());
    for (const int64_t limit :
         {int64_t{1}, first_size / 2, first_size, first_size + 7, two_size, two_size + 100}) {
        for (const int32_t base_chunk : {0, 100}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << ", base chunk " << base_chunk);
            const Decoded back = decompress(two, 4096, base_chunk, limit);
            EXPECT_EQ(back.status, 0);
            EXPECT_EQ(back.error, 0);
            EXPECT_EQ(back.taken, static_cast<size_t>(std::min(limit, two_size)));
            EXPECT_TRUE(starts_with(join(a, b), back.data));
            if (limit == first_size) {
                EXPECT_TRUE(back.data == a);
            }
        }
    }

    // A limit lowered below what was taken already ends the stream.
    ek_test::MemStream base(two);
    Zstd z;
    ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.s, base.handle());
    uint8_t piece[1000];
    ASSERT_EQ(ek_stream_read(z.s, piece, sizeof piece), 1000);
    ASSERT_EQ(ek_stream_zstd_set_prop_int64(z.s, EK_STREAM_PROP_TOTAL_IN_MAX, 1), EK_OK);
    int32_t got = 0;
    while ((got = ek_stream_read(z.s, piece, sizeof piece)) > 0) {
    }
    EXPECT_EQ(got, 0);
    EXPECT_GT(z.prop(EK_STREAM_PROP_TOTAL_IN), first_size);
    for (const int32_t asked : base.read_sizes) {
        EXPECT_GE(asked, 0);
        EXPECT_LE(asked, EK_STREAM_ZSTD_BUFFER_USED);
    }
}

// The level reaches libzstd at open: one set while the stream writes is kept
// for the next open and changes nothing in the frame being written.
TEST(ZstdData, LevelSetWhileOpenWaitsForTheNextOpen) {
    const Bytes data = sample_bytes(1 << 20, 5);
    constexpr size_t kChunk = 65536;  // compress()'s writes
    for (const int64_t level : {int64_t{19}, int64_t{-1}, int64_t{0}}) {
        SCOPED_TRACE(level);
        ek_test::MemStream base;
        Zstd z;
        ASSERT_EQ(ek_stream_zstd_set_prop_int64(z.s, EK_STREAM_PROP_COMPRESS_LEVEL, 1), EK_OK);
        ASSERT_EQ(ek_stream_zstd_open(z.s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(z.s, base.handle());
        for (size_t at = 0; at < data.size(); at += kChunk) {
            if (at == data.size() / 2) {
                EXPECT_EQ(ek_stream_zstd_set_prop_int64(z.s, EK_STREAM_PROP_COMPRESS_LEVEL, level),
                          EK_OK);
            }
            const auto n = static_cast<int32_t>(std::min(kChunk, data.size() - at));
            ASSERT_EQ(ek_stream_write(z.s, data.data() + at, n), n);
        }
        EXPECT_EQ(ek_stream_close(z.s), EK_OK);
        EXPECT_TRUE(base.data == compress(data, 1));
    }
}

}  // namespace
