// Little-endian typed reads and writes over a memory stream and a real file.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ek/ek_stream_value.h"
#include "file_stream.h"
#include "mem_stream.h"
#include "scratch_files.h"

namespace {

using ek_test::MemStream;
using Bytes = std::vector<uint8_t>;

// Two values come from one six-byte buffer in turn: 34 12 gives 0x1234, low byte first, and the
// next four bytes 01 00 00 00 give 1, so the second read starts where the first one stopped.
TEST(StreamValue, ReadsConsecutiveLittleEndianValues) {
    MemStream mem(Bytes{0x34, 0x12, 0x01, 0x00, 0x00, 0x00});
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    EXPECT_EQ(ek_stream_read_uint16(mem.handle(), &u16), EK_OK);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(ek_stream_read_uint32(mem.handle(), &u32), EK_OK);
    EXPECT_EQ(u32, 1u);
    EXPECT_EQ(mem.reads, 2);  // one read call per value
}

// Three bytes for a four-byte value: the read reports the end and clears the output rather than
// leaving 0xDEADBEEF in it. Position 3 shows the partial bytes are used up and are not put back
// for a later read.
TEST(StreamValue, ShortReadConsumesBytesAndLeavesZero) {
    MemStream mem(Bytes{0xAA, 0xBB, 0xCC});
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(ek_stream_read_uint32(mem.handle(), &value), EK_END_OF_STREAM);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(mem.position, 3u);
    EXPECT_EQ(mem.reads, 1);  // the short count is not completed
}

// Why a read came up short decides between the end and a failure.
TEST(StreamValue, ShortReadStatusFollowsErrorSlot) {
    // Each case sets three MemStream fields before one eight-byte read, and 0 leaves a field
    // unset. Per the table, EK_STREAM_ERROR comes only when fail_read and a non-zero error_value
    // are both set. A failed read with a silent error slot, or a read held back by read_chunk, is
    // reported as the end.
    struct Case {
        const char *name;
        int32_t fail_read;
        int32_t error_value;
        int32_t read_chunk;
        int32_t expected;
    };
    const Case cases[] = {
        {"ended", 0, 0, 0, EK_END_OF_STREAM},
        {"failed, error slot silent", EK_READ_ERROR, 0, 0, EK_END_OF_STREAM},
        {"failed, error slot set", EK_READ_ERROR, 5, 0, EK_STREAM_ERROR},
        {"short chunk, more follows", 0, 0, 3, EK_END_OF_STREAM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the plain "ended" case gets two bytes, so its eight-byte read runs out of data. The
        // others get sixteen, so their short read can only come from the failure or the chunk
        // setting, not from the data ending.
        MemStream mem(c.fail_read == 0 && c.read_chunk == 0 ? Bytes{1, 2} : Bytes(16, 7));
        mem.fail_read = c.fail_read;
        mem.error_value = c.error_value;
        mem.read_chunk = c.read_chunk;
        // Preset to 99 so the check below shows the output is cleared in every case, failures
        // included.
        uint64_t value = 99;
        EXPECT_EQ(ek_stream_read_uint64(mem.handle(), &value), c.expected);
        EXPECT_EQ(value, 0u);
    }
}

TEST(StreamValue, StreamWithoutErrorSlotFails) {
    uint16_t value = 7;
    // A null stream is an error, not the end, and the output is still cleared.
    EXPECT_EQ(ek_stream_read_uint16(nullptr, &value), EK_STREAM_ERROR);
    EXPECT_EQ(value, 0);

    // Value-initialised with {}; reading from it fails the same way as the null stream does.
    ek_stream no_table{};
    EXPECT_EQ(ek_stream_read_uint16(&no_table, &value), EK_STREAM_ERROR);
}

// A FileStream made without a path is created but never opened, and reading from it counts as the
// end of the stream rather than a failure.
TEST(StreamValue, UnopenedFileStreamEnds) {
    ek_test::FileStream file;
    uint32_t value = 5;
    EXPECT_EQ(ek_stream_read_uint32(file.handle(), &value), EK_END_OF_STREAM);
    EXPECT_EQ(value, 0u);
}

TEST(StreamValue, WritesLittleEndianAndFillsTooWideValues) {
    struct Case {
        uint64_t value;
        int32_t width;
        Bytes expected;
    };
    // A value too wide for its width comes out as all 0xFF bytes: 0x1234 in one byte gives FF, and
    // 0x10000 in two bytes gives FF FF, the same bytes as 0xFFFF, which fits. Fitting values go
    // low byte first: 0x0102030405 at width 5 gives 05 04 03 02 01.
    const Case cases[] = {
        {0x1234, 2, {0x34, 0x12}},          {0x1234, 1, {0xFF}},
        {0x10000, 2, {0xFF, 0xFF}},         {0xFFFF, 2, {0xFF, 0xFF}},
        {0x0102030405, 5, {5, 4, 3, 2, 1}}, {0, 3, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        MemStream mem;
        EXPECT_EQ(ek_stream_write_value(mem.handle(), c.value, c.width), EK_OK);
        EXPECT_EQ(mem.data, c.expected);
        // The whole value reaches the stream in a single write call, whatever its width.
        EXPECT_EQ(mem.writes, 1);
    }

    MemStream mem;
    // The fixed-width wrapper writes the same bytes as ek_stream_write_value with width 2.
    EXPECT_EQ(ek_stream_write_uint16(mem.handle(), 0x1234), EK_OK);
    EXPECT_EQ(mem.data, (Bytes{0x34, 0x12}));
}

// Each typed function against known bytes, both ways: a round trip alone
// would pass if writing and reading swapped the byte order alike.
TEST(StreamValue, TypedFunctionsUseKnownLittleEndianBytes) {
    using Write = int32_t (*)(ek_stream *, uint64_t);
    using Read = int32_t (*)(ek_stream *, uint64_t *);
    // Captureless lambdas convert to these plain function pointers. One table can then hold a
    // writer and a reader for each typed function, each widening its value to uint64_t.
    struct Case {
        const char *name;
        Write write;
        Read read;
        uint64_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {"uint8",
         [](ek_stream *s, uint64_t v) { return ek_stream_write_uint8(s, uint8_t(v)); },
         [](ek_stream *s, uint64_t *v) {
             // Preset to a value unlike the expected 0x81, so a read that left x alone would fail
             // the comparison.
             uint8_t x = 0xEE;
             const int32_t r = ek_stream_read_uint8(s, &x);
             *v = x;
             return r;
         },
         0x81,
         {0x81}},
        {"uint16",
         [](ek_stream *s, uint64_t v) { return ek_stream_write_uint16(s, uint16_t(v)); },
         [](ek_stream *s, uint64_t *v) {
             uint16_t x = 0xEEEE;
             const int32_t r = ek_stream_read_uint16(s, &x);
             *v = x;
             return r;
         },
         0x8102,
         {0x02, 0x81}},
        {"uint32",
         [](ek_stream *s, uint64_t v) { return ek_stream_write_uint32(s, uint32_t(v)); },
         [](ek_stream *s, uint64_t *v) {
             uint32_t x = 0xEEEEEEEE;
             const int32_t r = ek_stream_read_uint32(s, &x);
             *v = x;
             return r;
         },
         0x81020304,
         {0x04, 0x03, 0x02, 0x81}},
        {"int64",
         [](ek_stream *s, uint64_t v) { return ek_stream_write_int64(s, int64_t(v)); },
         [](ek_stream *s, uint64_t *v) {
             int64_t x = -2;
             const int32_t r = ek_stream_read_int64(s, &x);
             *v = uint64_t(x);
             return r;
         },
         0x0102030405060708,
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"int64 negative",
         [](ek_stream *s, uint64_t v) { return ek_stream_write_int64(s, int64_t(v)); },
         [](ek_stream *s, uint64_t *v) {
             // Preset to 0 here, because -2 is this case's expected result and would hide a read
             // that wrote nothing.
             int64_t x = 0;
             const int32_t r = ek_stream_read_int64(s, &x);
             *v = uint64_t(x);
             return r;
         },
         uint64_t(int64_t{-2}),
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint64",
         [](ek_stream *s, uint64_t v) { return ek_stream_write_uint64(s, v); },
         [](ek_stream *s, uint64_t *v) { return ek_stream_read_uint64(s, v); },
         0x8102030405060708,
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81}},
        {"value, width 3",
         [](ek_stream *s, uint64_t v) { return ek_stream_write_value(s, v, 3); },
         [](ek_stream *s, uint64_t *v) { return ek_stream_read_value(s, v, 3); },
         0x810203,
         {0x03, 0x02, 0x81}},
        {"value, width 7",
         [](ek_stream *s, uint64_t v) { return ek_stream_write_value(s, v, 7); },
         [](ek_stream *s, uint64_t *v) { return ek_stream_read_value(s, v, 7); },
         0x81020304050607,
         {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81}},
    };
    // Each case is written into an empty stream and compared byte for byte, then read back from a
    // fresh stream holding those bytes. A position equal to the byte count shows the read took
    // exactly its width. Most values put 0x81 in the top byte, whose high bit exposes a read that
    // sign-extends.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemStream out;
        EXPECT_EQ(c.write(out.handle(), c.value), EK_OK);
        EXPECT_EQ(out.data, c.bytes);

        MemStream in(c.bytes);
        uint64_t value = 0;
        EXPECT_EQ(c.read(in.handle(), &value), EK_OK);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(in.position, c.bytes.size());
    }
}

TEST(StreamValue, ShortOrFailedWriteFails) {
    MemStream short_writer;
    // The base takes 3 of the 4 bytes, and a short write is reported as an error, not as a partial
    // count.
    short_writer.write_accept = 3;
    EXPECT_EQ(ek_stream_write_uint32(short_writer.handle(), 1), EK_STREAM_ERROR);

    MemStream failing;
    failing.fail_write = EK_WRITE_ERROR;
    EXPECT_EQ(ek_stream_write_uint8(failing.handle(), 1), EK_STREAM_ERROR);

    EXPECT_EQ(ek_stream_write_uint8(nullptr, 1), EK_STREAM_ERROR);
}

// Widths the 8-byte buffer cannot hold are refused before the stream is asked.
TEST(StreamValue, RefusesWidthsOutsideOneToEight) {
    // Every width is outside 1..8, down to the most negative int32. The read still clears its
    // output, and reads plus writes staying 0 shows that neither call reached the stream.
    for (const int32_t width : {0, 9, -1, 1024, std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(width);
        MemStream mem(Bytes(32, 0x11));
        uint64_t value = 42;
        EXPECT_EQ(ek_stream_read_value(mem.handle(), &value, width), EK_PARAM_ERROR);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(ek_stream_write_value(mem.handle(), 1, width), EK_PARAM_ERROR);
        EXPECT_EQ(mem.reads + mem.writes, 0);
    }
}

TEST(StreamValue, RefusesNullValuePointers) {
    // A null output pointer is refused by every read function before any of the eight ready bytes
    // is taken.
    MemStream mem(Bytes(8, 1));
    EXPECT_EQ(ek_stream_read_value(mem.handle(), nullptr, 4), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_read_uint8(mem.handle(), nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_read_uint16(mem.handle(), nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_read_uint32(mem.handle(), nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_read_int64(mem.handle(), nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_read_uint64(mem.handle(), nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(mem.reads, 0);
}

// Every width at its boundary values, written to a real file and read back.
TEST(StreamValue, RoundTripsBoundaryValuesThroughFile) {
    ek_test::TempDir dir;
    const std::string path = dir.file("values.bin");
    constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
    constexpr int64_t kMinI64 = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();
    size_t expected_size = 0;
    {
        // Kept in its own scope so the FileStream destructor closes the file before read_file
        // measures it.
        ek_test::FileStream out(path, EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE);
        ek_stream *s = out.handle();
        for (const uint8_t v :
             {uint8_t{0}, uint8_t{1}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}})
            ASSERT_EQ(ek_stream_write_uint8(s, v), EK_OK);
        for (const uint16_t v : {uint16_t{0}, uint16_t{0x00FF}, uint16_t{0x8000}, uint16_t{0xFFFF}})
            ASSERT_EQ(ek_stream_write_uint16(s, v), EK_OK);
        for (const uint32_t v : {0u, 0xFFu, 0x80000000u, 0xFFFFFFFFu})
            ASSERT_EQ(ek_stream_write_uint32(s, v), EK_OK);
        for (const int64_t v : {int64_t{0}, int64_t{-1}, kMinI64, kMaxI64})
            ASSERT_EQ(ek_stream_write_int64(s, v), EK_OK);
        for (const uint64_t v : {uint64_t{0}, uint64_t{1} << 63, kMax64})
            ASSERT_EQ(ek_stream_write_uint64(s, v), EK_OK);
        for (int32_t width = 1; width <= 8; ++width) {
            // All ones in width bytes: width 3 gives (1 << 24) - 1 = 0xFFFFFF. Width 8 takes the
            // maximum directly, because shifting a uint64_t by 64 is undefined.
            const uint64_t top = width == 8 ? kMax64 : (uint64_t{1} << (8 * width)) - 1;
            ASSERT_EQ(ek_stream_write_value(s, top, width), EK_OK);
            // Only the top bit of the width is set, for example 0x800000 at width 3.
            ASSERT_EQ(ek_stream_write_value(s, uint64_t{1} << (8 * width - 1), width), EK_OK);
        }
        // Five one-byte values, then four of two bytes and four of four bytes. Four int64 and
        // three uint64 take eight bytes each, and the width loop writes two values of each width
        // 1..8, which is 2 × 36 bytes. Total: 5 + 8 + 16 + 32 + 24 + 72 = 157.
        expected_size = 5 + 4 * 2 + 4 * 4 + 4 * 8 + 3 * 8 + 2 * 36;
    }
    const Bytes file = ek_test::read_file(path);
    ASSERT_EQ(file.size(), expected_size);
    // Offset 9 lies past the five one-byte values and the two uint16 values, 0 and 0x00FF, written
    // before 0x8000.
    EXPECT_EQ(file[5 + 2 * 2], 0x00);  // 0x8000, low byte first
    EXPECT_EQ(file[5 + 2 * 2 + 1], 0x80);

    // Read back in the order written. The file holds no markers, so a slip in one width would
    // throw off every later value.
    ek_test::FileStream in(path, EK_OPEN_MODE_READ);
    ek_stream *s = in.handle();
    for (const uint8_t expected :
         {uint8_t{0}, uint8_t{1}, uint8_t{0x7F}, uint8_t{0x80}, uint8_t{0xFF}}) {
        uint8_t v = 0;
        ASSERT_EQ(ek_stream_read_uint8(s, &v), EK_OK);
        EXPECT_EQ(v, expected);
    }
    for (const uint16_t expected :
         {uint16_t{0}, uint16_t{0x00FF}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
        uint16_t v = 0;
        ASSERT_EQ(ek_stream_read_uint16(s, &v), EK_OK);
        EXPECT_EQ(v, expected);
    }
    for (const uint32_t expected : {0u, 0xFFu, 0x80000000u, 0xFFFFFFFFu}) {
        uint32_t v = 0;
        ASSERT_EQ(ek_stream_read_uint32(s, &v), EK_OK);
        EXPECT_EQ(v, expected);
    }
    for (const int64_t expected : {int64_t{0}, int64_t{-1}, kMinI64, kMaxI64}) {
        int64_t v = 0;
        ASSERT_EQ(ek_stream_read_int64(s, &v), EK_OK);
        EXPECT_EQ(v, expected);
    }
    for (const uint64_t expected : {uint64_t{0}, uint64_t{1} << 63, kMax64}) {
        uint64_t v = 0;
        ASSERT_EQ(ek_stream_read_uint64(s, &v), EK_OK);
        EXPECT_EQ(v, expected);
    }
    for (int32_t width = 1; width <= 8; ++width) {
        SCOPED_TRACE(width);
        const uint64_t top = width == 8 ? kMax64 : (uint64_t{1} << (8 * width)) - 1;
        uint64_t v = 0;
        ASSERT_EQ(ek_stream_read_value(s, &v, width), EK_OK);
        EXPECT_EQ(v, top);
        ASSERT_EQ(ek_stream_read_value(s, &v, width), EK_OK);
        EXPECT_EQ(v, uint64_t{1} << (8 * width - 1));
    }
    // After the last value, one more read finds the end of the stream and clears the preset 3.
    uint8_t past_end = 3;
    EXPECT_EQ(ek_stream_read_uint8(s, &past_end), EK_END_OF_STREAM);
    EXPECT_EQ(past_end, 0);
}

}  // namespace
