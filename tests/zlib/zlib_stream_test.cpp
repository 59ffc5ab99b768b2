// The deflate stream on a memory base: properties, levels and windows, the
// read limit, pieces given to the base, failures at close, and direct calls
// in every state.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "mem_stream.h"
#include "zlib_test_util.h"

namespace {

using ek_test::Bytes;
using ek_test::compress;
using ek_test::decompress;
using ek_test::MemStream;
using ek_test::sample_bytes;
using ek_test::ZlibStream;

// Bytes deflate cannot shrink.
Bytes noise(size_t size) {
    // Three shift-xor steps per byte, keeping the low byte. The fixed start gives the same bytes
    // on every run.
    Bytes out(size);
    uint64_t state = 88172645463325252u;
    for (uint8_t &b : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<uint8_t>(state);
    }
    return out;
}

TEST(StreamZlib, Properties) {
    ZlibStream z;
    // get is the status of reading the property, and value is what it must then hold; set is the
    // status of writing 1234. Per the table, TOTAL_IN, TOTAL_OUT and HEADER_SIZE can only be read
    // and COMPRESS_LEVEL only written. TOTAL_IN_MAX and COMPRESS_WINDOW allow both, while
    // TOTAL_OUT_MAX and ids 0, 6 and 10 allow neither. The window starts at -15.
    struct Case {
        int32_t id;
        int32_t get;  // result of get (value checked when EK_OK)
        int64_t value;
        int32_t set;  // result of setting 1234
    };
    const Case cases[] = {
        {EK_STREAM_PROP_TOTAL_IN, EK_OK, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_TOTAL_IN_MAX, EK_OK, 0, EK_OK},
        {EK_STREAM_PROP_TOTAL_OUT, EK_OK, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_TOTAL_OUT_MAX, EK_EXIST_ERROR, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_HEADER_SIZE, EK_OK, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_COMPRESS_LEVEL, EK_EXIST_ERROR, 0, EK_OK},
        {EK_STREAM_PROP_COMPRESS_WINDOW, EK_OK, -15, EK_OK},
        {0, EK_EXIST_ERROR, 0, EK_EXIST_ERROR},
        {6, EK_EXIST_ERROR, 0, EK_EXIST_ERROR},
        {10, EK_EXIST_ERROR, 0, EK_EXIST_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "property " << c.id);
        // -999 shows that a refused get leaves the value alone.
        int64_t value = -999;
        EXPECT_EQ(ek_stream_get_prop_int64(z.get(), c.id, &value), c.get);
        EXPECT_EQ(value, c.get == EK_OK ? c.value : -999) << "untouched on failure";
        EXPECT_EQ(ek_stream_set_prop_int64(z.get(), c.id, 1234), c.set);
    }
    // Only the writable properties now hold 1234, and TOTAL_IN stays 0 because its set was
    // refused. The level is read from the record, since get refuses it.
    EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_IN_MAX), 1234);
    EXPECT_EQ(z.prop(EK_STREAM_PROP_COMPRESS_WINDOW), 1234);
    EXPECT_EQ(z.record()->level, 1234);
    EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_IN), 0);

    // Level and window keep the low 16 and 32 bits, sign included.
    ek_stream_set_prop_int64(z.get(), EK_STREAM_PROP_COMPRESS_WINDOW, (int64_t{7} << 32) - 15);
    // (7 << 32) - 15 is 0x6FFFFFFF1. Its low 32 bits, 0xFFFFFFF1, are -15 as an int32, and the 7
    // above them is dropped.
    EXPECT_EQ(z.prop(EK_STREAM_PROP_COMPRESS_WINDOW), -15);
    ek_stream_set_prop_int64(z.get(), EK_STREAM_PROP_COMPRESS_LEVEL, 0x3FFFF);
    // 0x3FFFF keeps 0xFFFF in its low 16 bits, which is -1 as an int16.
    EXPECT_EQ(z.record()->level, -1);

    // The zlib getter refuses a null result pointer.
    EXPECT_EQ(ek_stream_zlib_get_prop_int64(z.get(), EK_STREAM_PROP_TOTAL_IN, nullptr),
              EK_PARAM_ERROR);
    // The interface getter and the handle's own table both point to ek_stream_zlib_vtbl.
    EXPECT_EQ(ek_stream_zlib_get_interface(), &ek_stream_zlib_vtbl);
    EXPECT_EQ(ek_stream_get_interface(z.get()), &ek_stream_zlib_vtbl);
}

// The level reaches zlib as its low eight bits; the window as it is.
TEST(StreamZlib, LevelsAndWindows) {
    const Bytes input = sample_bytes(100000);
    const Bytes stored = compress(input, -15, 0);
    // Level 0 only stores the data, adding block headers, so the output is larger than the input.
    ASSERT_GT(stored.size(), input.size());
    const Bytes by_default = compress(input, -15, -1);
    // The default level must shrink the sample below three quarters of its size.
    ASSERT_LT(by_default.size(), input.size() * 3 / 4);
    struct Case {
        int64_t window;
        int64_t level;
        int32_t opened;
        const Bytes *same_as;  // what the output must equal, when it opened
    };
    // Level 256 has low byte 0 and must equal the stored output. 255 has low byte 0xFF, which is
    // -1 as a signed byte, zlib's default, which zlib treats as 6. Levels 10 and -2 and windows -7
    // and 47 are outside what zlib accepts, so those opens fail.
    const Case cases[] = {
        {-15, 256, EK_OK, &stored},        {-15, 255, EK_OK, &by_default},
        {-15, 6, EK_OK, &by_default},      {-15, 10, EK_OPEN_ERROR, nullptr},
        {-15, -2, EK_OPEN_ERROR, nullptr}, {-7, -1, EK_OPEN_ERROR, nullptr},
        {47, -1, EK_OPEN_ERROR, nullptr},  {31, -1, EK_OK, nullptr},
        {15, -1, EK_OK, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " level " << c.level);
        if (c.opened == EK_OK) {
            const Bytes out = compress(input, c.window, c.level);
            if (c.same_as != nullptr) {
                EXPECT_EQ(out, *c.same_as);
            }
            // Every output that opened must also decompress with the same window.
            EXPECT_EQ(decompress(out, c.window), input);
            continue;
        }
        ZlibStream z(c.window, c.level);
        // The failed open saves Z_STREAM_ERROR, the stream counts as not open, and close reports
        // that saved failure.
        EXPECT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zlib_error(z.get()), Z_STREAM_ERROR);
        EXPECT_EQ(ek_stream_zlib_is_open(z.get()), EK_OPEN_ERROR);
        EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_CLOSE_ERROR) << "the saved failure";
    }
    // The gzip and zlib wrappers show in the first bytes.
    EXPECT_EQ(compress(input, 31, -1)[0], 0x1f);
    EXPECT_EQ(compress(input, 15, -1)[0], 0x78);
}

// The base gets full 32767-byte pieces while writing and the rest at close.
TEST(StreamZlib, PiecesToTheBase) {
    for (const size_t size : {size_t{0}, size_t{1000000}}) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        // Noise keeps the output at least as large as the input; one million bytes go in as
        // 1000-byte writes.
        const Bytes input = noise(size);
        ZlibStream z(31);
        MemStream base;
        ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(z.get(), base.handle());
        for (size_t at = 0; at < size; at += 1000)
            ASSERT_EQ(ek_stream_zlib_write(z.get(), input.data() + at, 1000), 1000);
        // With no input, nothing reaches the base before close; a million noise bytes fill several
        // pieces first.
        EXPECT_EQ(base.writes > 0, size > 0) << "nothing before the first full buffer";
        ASSERT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
        // Pieces are rounded up. An output of 1000300 bytes would be 30 full pieces of 32767
        // (983010 bytes) plus a last piece of 17290, 31 pieces in all. Even an empty member makes
        // one piece at close.
        const size_t pieces =
            (base.data.size() + EK_STREAM_ZLIB_BUFFER_USED - 1) / EK_STREAM_ZLIB_BUFFER_USED;
        ASSERT_EQ(base.write_sizes.size(), pieces);
        for (size_t i = 0; i + 1 < pieces; ++i)
            EXPECT_EQ(base.write_sizes[i], EK_STREAM_ZLIB_BUFFER_USED);
        EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_IN), static_cast<int64_t>(size));
        EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_OUT), static_cast<int64_t>(base.data.size()));
        EXPECT_EQ(decompress(base.data, 31), input);
    }
}

// No more than total_in_max compressed bytes are taken from the base.
TEST(StreamZlib, TotalInMax) {
    const Bytes input = sample_bytes(600000);
    const Bytes packed = compress(input, 31, 6);
    // More than three pieces, so the partial limits stop in the middle of the data.
    ASSERT_GT(packed.size(), size_t{3 * EK_STREAM_ZLIB_BUFFER_USED});
    Bytes with_junk = packed;
    // Junk after the data shows whether the stream reads beyond its limit.
    with_junk.insert(with_junk.end(), 5000, 0xAA);
    const auto whole = static_cast<int64_t>(packed.size());
    struct Case {
        int64_t limit;
        bool complete;
        int64_t taken;  // bytes the base gave, -1 when not bounded
    };
    // Limits 0 and -5 mean no limit, and then only a complete copy is checked, since the stream
    // may read ahead into the junk. With the exact size, the base gives exactly the data; half or
    // one byte stops the copy early.
    const Case cases[] = {
        {0, true, -1}, {-5, true, -1}, {whole, true, whole}, {whole / 2, false, whole / 2},
        {1, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit);
        ZlibStream z(31);
        MemStream base(with_junk);
        ek_stream_set_prop_int64(z.get(), EK_STREAM_PROP_TOTAL_IN_MAX, c.limit);
        ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
        ek_stream_set_base(z.get(), base.handle());
        MemStream out;
        const int32_t copied = ek_stream_copy_to_end(out.handle(), z.get());
        if (c.complete) {
            EXPECT_EQ(copied, EK_OK);
            EXPECT_EQ(out.data, input);
            EXPECT_EQ(z.prop(EK_STREAM_PROP_TOTAL_IN), whole);
            EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
        } else {
            // Running out of allowed input fails the copy, saves Z_BUF_ERROR and makes close fail.
            EXPECT_EQ(copied, EK_STREAM_ERROR);
            EXPECT_EQ(ek_stream_zlib_error(z.get()), Z_BUF_ERROR);
            EXPECT_EQ(base.read_sizes.back(), 0) << "the refill after the limit asks for 0";
            EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_CLOSE_ERROR);
        }
        if (c.taken >= 0) {
            EXPECT_EQ(static_cast<int64_t>(base.position), c.taken);
        }
        // Every read asks the base for at most one piece.
        for (const int32_t asked : base.read_sizes)
            EXPECT_LE(asked, EK_STREAM_ZLIB_BUFFER_USED);
    }
}

// Close fails when the compressed data cannot all reach the base.
TEST(StreamZlib, CloseFailsWhenBaseRefuses) {
    struct Case {
        const char *name;
        size_t size;  // incompressible bytes written before close
        bool has_base;
        int32_t write_accept;  // set on the base just before close
        int32_t fail_write;
        int32_t closed;
    };
    // A write_accept of -1 lets the base take everything. An empty member still has a header and a
    // trailer to send, so a base taking 0 bytes fails the close. At level 0, 40000 noise bytes
    // send one full piece during the write, before the base is set to fail.
    const Case cases[] = {
        {"base takes all", 1000, true, -1, 0, EK_OK},
        {"base takes part of the tail", 1000, true, 500, 0, EK_CLOSE_ERROR},
        {"base takes none of an empty member", 0, true, 0, 0, EK_CLOSE_ERROR},
        {"base fails the tail", 1000, true, -1, EK_WRITE_ERROR, EK_CLOSE_ERROR},
        {"base fails after a full piece", 40000, true, -1, EK_WRITE_ERROR, EK_CLOSE_ERROR},
        {"no base", 1000, false, -1, 0, EK_CLOSE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = noise(c.size);
        ZlibStream z(31, 0);
        MemStream base;
        ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        if (c.has_base)
            ek_stream_set_base(z.get(), base.handle());
        if (c.size > 0) {
            ASSERT_EQ(ek_stream_zlib_write(z.get(), input.data(), static_cast<int32_t>(c.size)),
                      static_cast<int32_t>(c.size));
        }
        base.write_accept = c.write_accept;
        base.fail_write = c.fail_write;
        EXPECT_EQ(ek_stream_zlib_close(z.get()), c.closed);
        // The zlib error stays 0 in every case, and the stream is closed even when close fails.
        EXPECT_EQ(ek_stream_zlib_error(z.get()), 0) << "a refusing base is not zlib's failure";
        EXPECT_EQ(ek_stream_zlib_is_open(z.get()), EK_OPEN_ERROR);
    }
}

// A write that fails spoils the deflate data: later writes fail without
// reaching the base, and close fails and sends nothing more, even to a base
// that would take data again (a resent piece would corrupt the output).
TEST(StreamZlib, WriteFailsWhenBaseRefusesAPiece) {
    struct Case {
        const char *name;
        int32_t write_accept;  // while writing
        int32_t fail_write;    // while writing
        bool recovers;         // the base takes everything at close
    };
    const Case cases[] = {
        {"base keeps taking part", 100, 0, false},
        {"base fails, then recovers", -1, EK_WRITE_ERROR, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 100000 noise bytes at level 0 must pass a piece to the base during the write, and the
        // base refuses it in both cases.
        const Bytes input = noise(100000);
        Bytes caller = input;
        ZlibStream z(31, 0);
        MemStream base;
        base.write_accept = c.write_accept;
        base.fail_write = c.fail_write;
        ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(z.get(), base.handle());
        EXPECT_EQ(ek_stream_zlib_write(z.get(), caller.data(), 100000), EK_WRITE_ERROR);
        EXPECT_EQ(ek_stream_zlib_error(z.get()), 0);
        std::fill(caller.begin(), caller.end(), uint8_t{0xEE});
        if (!c.recovers) {
            EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_CLOSE_ERROR);
            continue;
        }
        // The base accepts data again, yet the stream sends nothing more: the write still fails,
        // close fails, and the base's write count stays where it was.
        base.fail_write = 0;
        const int writes_before = base.writes;
        EXPECT_EQ(ek_stream_zlib_write(z.get(), input.data(), 100), EK_WRITE_ERROR);
        EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_CLOSE_ERROR);
        EXPECT_EQ(base.writes, writes_before);
        // Empty because the base failed every write while writing, so no output reached it at all.
        EXPECT_TRUE(base.data.empty());
    }
}

// Direct calls never crash: on a closed stream, with bad sizes, in the wrong
// direction, twice.
TEST(StreamZlib, DirectCallsOnAClosedStream) {
    ZlibStream z;
    uint8_t buffer[16] = {};
    // For a stream that was never opened, transfers report it as not open and tell and seek are
    // refused. Close succeeds with nothing to do.
    EXPECT_EQ(ek_stream_zlib_is_open(z.get()), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_zlib_read(z.get(), buffer, 16), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_zlib_write(z.get(), buffer, 16), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_zlib_tell(z.get()), EK_TELL_ERROR);
    EXPECT_EQ(ek_stream_zlib_seek(z.get(), 0, EK_SEEK_SET), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
    EXPECT_EQ(ek_stream_zlib_error(z.get()), 0);
    // Through the generic calls the same stream gives EK_STREAM_ERROR for read and close.
    EXPECT_EQ(ek_stream_read(z.get(), buffer, 16), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_close(z.get()), EK_STREAM_ERROR);

    // A null handle is a parameter error for each direct call except is_open, which reports the
    // stream as not open.
    EXPECT_EQ(ek_stream_zlib_is_open(nullptr), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_zlib_open(nullptr, nullptr, EK_OPEN_MODE_READ), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_read(nullptr, buffer, 16), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_write(nullptr, buffer, 16), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_close(nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_set_prop_int64(nullptr, EK_STREAM_PROP_COMPRESS_LEVEL, 1),
              EK_PARAM_ERROR);

    // Delete accepts both a null pointer and a pointer to null.
    ek_stream_zlib_delete(nullptr);
    ek_stream *none = nullptr;
    ek_stream_zlib_delete(&none);
    EXPECT_EQ(none, nullptr);
}

TEST(StreamZlib, DirectCallsWhileWriting) {
    const Bytes input = sample_bytes(50000);
    ZlibStream z(31);
    MemStream base;
    uint8_t buffer[16] = {};
    // Write wins when both directions are asked for.
    ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_READ | EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.get(), base.handle());
    // A second open while the stream is open is refused.
    EXPECT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OPEN_ERROR);
    // A negative size and a null buffer are refused. A zero-byte write returns 0, both before and
    // after real data.
    EXPECT_EQ(ek_stream_zlib_write(z.get(), buffer, -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_write(z.get(), nullptr, 5), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_write(z.get(), buffer, 0), 0);
    EXPECT_EQ(ek_stream_zlib_write(z.get(), input.data(), 50000), 50000);
    EXPECT_EQ(ek_stream_zlib_write(z.get(), buffer, 0), 0);
    // A deflate stream has no position to report or move to.
    EXPECT_EQ(ek_stream_zlib_tell(z.get()), EK_TELL_ERROR);
    EXPECT_EQ(ek_stream_zlib_seek(z.get(), 0, EK_SEEK_CUR), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_zlib_error(z.get()), 0);
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
    const int writes = base.writes;
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK) << "a second close does nothing";
    EXPECT_EQ(base.writes, writes) << "no second tail";
    EXPECT_EQ(decompress(base.data, 31), input);
}

TEST(StreamZlib, WrongDirection) {
    const Bytes packed = compress(sample_bytes(1000), 31, 6);
    uint8_t buffer[16] = {};
    {
        ZlibStream z(31);
        MemStream base(packed);
        ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
        ek_stream_set_base(z.get(), base.handle());
        // The same checks on the read side; an empty read takes nothing from the base.
        EXPECT_EQ(ek_stream_zlib_read(z.get(), buffer, -1), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zlib_read(z.get(), nullptr, 5), EK_PARAM_ERROR);
        EXPECT_EQ(ek_stream_zlib_read(z.get(), buffer, 0), 0);
        EXPECT_EQ(base.reads, 0) << "nothing is taken for an empty buffer";
        // Writing to a read stream gives EK_DATA_ERROR and saves Z_STREAM_ERROR, so close fails;
        // the base gets no write.
        EXPECT_EQ(ek_stream_zlib_write(z.get(), buffer, 16), EK_DATA_ERROR);
        EXPECT_EQ(ek_stream_zlib_error(z.get()), Z_STREAM_ERROR);
        EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_CLOSE_ERROR);
        EXPECT_EQ(base.writes, 0);
    }
    {
        ZlibStream z(31);
        MemStream base;
        ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(z.get(), base.handle());
        // Reading a write stream returns zlib's Z_STREAM_ERROR itself rather than an EK status,
        // and asks the base for nothing.
        EXPECT_EQ(ek_stream_zlib_read(z.get(), buffer, 16), Z_STREAM_ERROR);
        EXPECT_EQ(ek_stream_zlib_error(z.get()), Z_STREAM_ERROR);
        EXPECT_EQ(base.reads, 0);
        EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_CLOSE_ERROR);
    }
}

// Open with neither direction initialises nothing; zlib's stream-state error
// answers every transfer.
TEST(StreamZlib, OpenWithNeitherDirection) {
    uint8_t buffer[16] = {};
    ZlibStream z(31);
    MemStream base(compress(sample_bytes(1000), 31, 6));
    // APPEND alone asks for neither reading nor writing, yet the open reports success and is_open
    // agrees.
    ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_APPEND), EK_OK);
    EXPECT_EQ(ek_stream_zlib_is_open(z.get()), EK_OK);
    ek_stream_set_base(z.get(), base.handle());
    // Read returns zlib's code and write gives EK_DATA_ERROR, as in WrongDirection.
    EXPECT_EQ(ek_stream_zlib_read(z.get(), buffer, 16), Z_STREAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_error(z.get()), Z_STREAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_write(z.get(), buffer, 16), EK_DATA_ERROR);
    EXPECT_EQ(ek_stream_zlib_error(z.get()), Z_STREAM_ERROR);
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_CLOSE_ERROR);
    EXPECT_EQ(base.writes, 0);

    // With a failure saved, such an open reports it.
    EXPECT_EQ(ek_stream_zlib_open(z.get(), nullptr, 0), EK_OPEN_ERROR);
    // The refused open leaves the stream not open.
    EXPECT_EQ(ek_stream_zlib_is_open(z.get()), EK_OPEN_ERROR);
}

// A stream opened again after a write cycle starts from an empty buffer and
// writes a sound second member.
TEST(StreamZlib, SecondCycle) {
    // At level 0, 30000 bytes stay below one piece, so the first cycle sends them only at close.
    // The 100000 bytes of the second cycle span several pieces.
    const Bytes first = noise(30000), second = noise(100000);
    ZlibStream z(31, 0);
    MemStream base1, base2;
    ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.get(), base1.handle());
    ASSERT_EQ(ek_stream_zlib_write(z.get(), first.data(), 30000), 30000);
    ASSERT_EQ(ek_stream_zlib_close(z.get()), EK_OK);

    ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
    ek_stream_set_base(z.get(), base2.handle());
    ASSERT_EQ(ek_stream_zlib_write(z.get(), second.data(), 100000), 100000);
    ASSERT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
    for (const int32_t piece : base2.write_sizes)
        EXPECT_LE(piece, EK_STREAM_ZLIB_BUFFER_USED);
    // Each member decompresses on its own, so the second carries nothing of the first.
    EXPECT_EQ(decompress(base1.data, 31), first);
    EXPECT_EQ(decompress(base2.data, 31), second);

    // And read again after that.
    MemStream source(base2.data), out;
    // The same handle opens for reading after two write cycles.
    ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.get(), source.handle());
    EXPECT_EQ(ek_stream_copy_to_end(out.handle(), z.get()), EK_OK);
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
    EXPECT_EQ(out.data, second);
}

// Each read fills the caller's buffer unless the data ends inside it; a base
// failure is passed on as it is.
TEST(StreamZlib, ReadPieces) {
    const Bytes input = sample_bytes(100000);
    ZlibStream z;
    MemStream base(compress(input, -15, 6));
    // With read_chunk at 777 the base answers in small pieces, yet the first read still fills all
    // 60000 bytes.
    base.read_chunk = 777;
    ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.get(), base.handle());
    Bytes out(input.size() + 10);
    EXPECT_EQ(ek_stream_zlib_read(z.get(), out.data(), 60000), 60000);
    // Asked for 50010 with 40000 left, the read gives 40000, where the data ends, and the next
    // read gives 0.
    EXPECT_EQ(ek_stream_zlib_read(z.get(), out.data() + 60000, 50010), 40000);
    out.resize(input.size());
    EXPECT_EQ(out, input);
    EXPECT_EQ(ek_stream_zlib_read(z.get(), out.data(), 10), 0);
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK);

    MemStream failing(compress(input, -15, 6));
    failing.fail_read = EK_READ_ERROR;
    ASSERT_EQ(ek_stream_zlib_open(z.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
    ek_stream_set_base(z.get(), failing.handle());
    // A failing base read comes back as EK_READ_ERROR unchanged, with nothing saved as zlib's
    // error, so close still succeeds.
    EXPECT_EQ(ek_stream_zlib_read(z.get(), out.data(), 10), EK_READ_ERROR);
    EXPECT_EQ(ek_stream_zlib_error(z.get()), 0) << "not zlib's failure";
    EXPECT_EQ(ek_stream_zlib_close(z.get()), EK_OK);
}

// Deleting an open stream frees zlib's state too (the sanitizer build would
// report a leak) without writing anything.
TEST(StreamZlib, DeleteWhileOpen) {
    for (const int32_t mode : {EK_OPEN_MODE_WRITE, EK_OPEN_MODE_READ}) {
        ek_stream *z = ek_stream_create(nullptr, ek_stream_zlib_get_interface());
        // Create needs somewhere to store the handle; given null, it returns null.
        EXPECT_EQ(z, nullptr) << "the dispatch wants a handle to store into";
        ASSERT_NE(ek_stream_create(&z, ek_stream_zlib_get_interface()), nullptr);
        MemStream base;
        ASSERT_EQ(ek_stream_zlib_open(z, nullptr, mode), EK_OK);
        ek_stream_set_base(z, base.handle());
        // Deleting while open sends nothing to the base, not even the tail of a write stream.
        ek_stream_delete(&z);
        EXPECT_EQ(z, nullptr);
        EXPECT_EQ(base.writes, 0);
    }
}

// Level and window are zlib's from open on: one set while the stream is open
// is kept for the next open and changes nothing in the open stream's data,
// in either direction.
TEST(StreamZlib, SettingsWhileOpenWaitForTheNextOpen) {
    const Bytes input = sample_bytes(200000, 4);
    const Bytes packed = compress(input, 31, 1);
    constexpr size_t kPiece = 16384;  // compress()'s pieces
    struct Change {
        int32_t property;
        int64_t value;
    };
    // Level 10 is accepted here while open, although an open with it fails, as LevelsAndWindows
    // shows.
    for (const Change &c :
         {Change{EK_STREAM_PROP_COMPRESS_WINDOW, -15}, Change{EK_STREAM_PROP_COMPRESS_WINDOW, 15},
          Change{EK_STREAM_PROP_COMPRESS_WINDOW, 0}, Change{EK_STREAM_PROP_COMPRESS_LEVEL, 9},
          Change{EK_STREAM_PROP_COMPRESS_LEVEL, 10}}) {
        SCOPED_TRACE(std::to_string(c.property) + " " + std::to_string(c.value));
        ZlibStream writer(31, 1);
        MemStream target;
        ASSERT_EQ(ek_stream_zlib_open(writer.get(), nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(writer.get(), target.handle());
        for (size_t at = 0; at < input.size(); at += kPiece) {
            // The change comes 6 × 16384 = 98304 bytes into the 200000.
            if (at == 6 * kPiece) {
                EXPECT_EQ(ek_stream_zlib_set_prop_int64(writer.get(), c.property, c.value), EK_OK);
            }
            const auto n = static_cast<int32_t>(std::min(kPiece, input.size() - at));
            ASSERT_EQ(ek_stream_write(writer.get(), input.data() + at, n), n);
        }
        EXPECT_EQ(ek_stream_zlib_close(writer.get()), EK_OK);
        // The output still equals packed, which was made at window 31 and level 1 throughout.
        EXPECT_TRUE(target.data == packed);

        ZlibStream reader(31);
        MemStream source(packed), out;
        ASSERT_EQ(ek_stream_zlib_open(reader.get(), nullptr, EK_OPEN_MODE_READ), EK_OK);
        ek_stream_set_base(reader.get(), source.handle());
        Bytes first(1000);
        ASSERT_EQ(ek_stream_read(reader.get(), first.data(), 1000), 1000);
        // Changed after the first 1000 bytes, yet the rest still decodes with the settings taken
        // at open.
        EXPECT_EQ(ek_stream_zlib_set_prop_int64(reader.get(), c.property, c.value), EK_OK);
        EXPECT_EQ(ek_stream_copy_to_end(out.handle(), reader.get()), EK_OK);
        EXPECT_EQ(ek_stream_zlib_close(reader.get()), EK_OK);
        first.insert(first.end(), out.data.begin(), out.data.end());
        EXPECT_TRUE(first == input);
    }
}

}  // namespace
