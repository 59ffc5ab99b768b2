// The parallel gzip writer over memory bases: settings, modes, the same bytes
// whatever the threads, failing bases, and deletion with workers busy.

#include <gtest/gtest.h>
#include <unistd.h>

#include "pgz_support.h"

namespace {

using ek_test::Bytes;
using ek_test::LimitedBase;
using ek_test::MemStream;
using ek_test::pgz_compress;
using ek_test::PgzSettings;
using ek_test::PgzStream;

TEST(StreamPgz, SettingsAndTheirLimits) {
    PgzStream pgz;
    ek_stream *s = pgz.get();
    int64_t value = 0;
    {
        ek_stream *fresh = ek_stream_pgz_create(nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(ek_stream_pgz_get_prop_int64(fresh, EK_STREAM_PROP_THREADS, &value), EK_OK);
        EXPECT_EQ(value, std::min<long>(sysconf(_SC_NPROCESSORS_ONLN), EK_STREAM_PGZ_MAX_THREADS));
        EXPECT_EQ(ek_stream_pgz_get_prop_int64(fresh, EK_STREAM_PROP_BLOCK_SIZE, &value), EK_OK);
        EXPECT_EQ(value, 128 * 1024);
        ek_stream_pgz_delete(&fresh);
        EXPECT_EQ(fresh, nullptr);
    }
    struct Case {
        int32_t id;
        int64_t value;
        int32_t result;
    };
    const Case cases[] = {
        {EK_STREAM_PROP_COMPRESS_LEVEL, -1, EK_OK},
        {EK_STREAM_PROP_COMPRESS_LEVEL, 0, EK_OK},
        {EK_STREAM_PROP_COMPRESS_LEVEL, 9, EK_OK},
        {EK_STREAM_PROP_COMPRESS_LEVEL, 10, EK_PARAM_ERROR},
        {EK_STREAM_PROP_COMPRESS_LEVEL, -2, EK_PARAM_ERROR},
        // Only the low bits would be 6: the whole value counts.
        {EK_STREAM_PROP_COMPRESS_LEVEL, (int64_t{1} << 32) + 6, EK_PARAM_ERROR},
        {EK_STREAM_PROP_THREADS, 1, EK_OK},
        {EK_STREAM_PROP_THREADS, EK_STREAM_PGZ_MAX_THREADS, EK_OK},
        {EK_STREAM_PROP_THREADS, 0, EK_PARAM_ERROR},
        {EK_STREAM_PROP_THREADS, EK_STREAM_PGZ_MAX_THREADS + 1, EK_PARAM_ERROR},
        {EK_STREAM_PROP_BLOCK_SIZE, EK_STREAM_PGZ_MIN_BLOCK, EK_OK},
        {EK_STREAM_PROP_BLOCK_SIZE, EK_STREAM_PGZ_MAX_BLOCK, EK_OK},
        {EK_STREAM_PROP_BLOCK_SIZE, EK_STREAM_PGZ_MIN_BLOCK - 1, EK_PARAM_ERROR},
        {EK_STREAM_PROP_BLOCK_SIZE, EK_STREAM_PGZ_MAX_BLOCK + 1, EK_PARAM_ERROR},
        {EK_STREAM_PROP_TOTAL_IN, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_TOTAL_OUT, 0, EK_EXIST_ERROR},
        {EK_STREAM_PROP_COMPRESS_WINDOW, 31, EK_EXIST_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
        const int64_t before = c.id == EK_STREAM_PROP_THREADS || c.id == EK_STREAM_PROP_BLOCK_SIZE
                                   ? pgz.prop(c.id)
                                   : 0;
        EXPECT_EQ(ek_stream_set_prop_int64(s, c.id, c.value), c.result);
        if (c.id == EK_STREAM_PROP_THREADS || c.id == EK_STREAM_PROP_BLOCK_SIZE) {
            EXPECT_EQ(pgz.prop(c.id), c.result == EK_OK ? c.value : before);
        }
    }
    for (const int32_t id :
         {EK_STREAM_PROP_COMPRESS_LEVEL, EK_STREAM_PROP_TOTAL_IN_MAX, EK_STREAM_PROP_HEADER_SIZE}) {
        value = 77;
        EXPECT_EQ(ek_stream_get_prop_int64(s, id, &value), EK_EXIST_ERROR) << id;
        EXPECT_EQ(value, 77);
    }
}

TEST(StreamPgz, WriteOnlyAndOneOpenAtATime) {
    PgzStream pgz;
    ek_stream *s = pgz.get();
    for (const int32_t mode : {0, EK_OPEN_MODE_READ, EK_OPEN_MODE_READ | EK_OPEN_MODE_WRITE,
                               EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE}) {
        EXPECT_EQ(ek_stream_pgz_open(s, nullptr, mode), EK_OPEN_ERROR) << mode;
        EXPECT_EQ(ek_stream_pgz_is_open(s), EK_OPEN_ERROR);
    }
    uint8_t byte = 'x';
    EXPECT_EQ(ek_stream_pgz_write(s, &byte, 1), EK_OPEN_ERROR);

    MemStream base;
    pgz.open(base.handle());
    EXPECT_EQ(ek_stream_is_open(s), EK_OK);
    EXPECT_EQ(ek_stream_pgz_open(s, nullptr, EK_OPEN_MODE_WRITE), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_read(s, &byte, 1), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_tell(s), EK_TELL_ERROR);
    EXPECT_EQ(ek_stream_seek(s, 0, EK_SEEK_SET), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_pgz_write(s, nullptr, 1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_pgz_write(s, &byte, -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_pgz_write(s, &byte, 0), 0);
    EXPECT_TRUE(base.data.empty()) << "nothing goes out before a block is done";
    EXPECT_EQ(ek_stream_close(s), EK_OK);
    EXPECT_EQ(ek_stream_close(s), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_pgz_error(s), 0);
    EXPECT_EQ(ek_test::decompress(base.data, 31), Bytes());

    // The object serves another cycle, from fresh counts.
    MemStream again;
    pgz.open(again.handle());
    EXPECT_EQ(pgz.prop(EK_STREAM_PROP_TOTAL_OUT), 0);
    EXPECT_EQ(ek_stream_close(s), EK_OK);
    EXPECT_EQ(again.data, base.data);
}

// With no input the member is the one zlib writes itself: same header (its
// extra flags follow the level), same empty deflate data, same trailer.
TEST(StreamPgz, EmptyInputIsZlibsOwnMember) {
    for (const int level : {0, 1, 2, 6, 9}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        EXPECT_EQ(pgz_compress({}, {.threads = 2, .level = level}),
                  ek_test::compress({}, 31, level));
    }
}

// Blocks are cut by position in the input, not by the writes, and their
// bytes do not depend on which thread made them.
TEST(StreamPgz, SameBytesForAnyThreadCountAndWriteSize) {
    const Bytes input = ek_test::sample_bytes((1 << 20) + 12345, 7);
    const Bytes one = pgz_compress(input, {.threads = 1}, 65536);
    EXPECT_EQ(ek_test::decompress(one, 31), input);
    const struct {
        int64_t threads;
        size_t piece;
    } runs[] = {{1, 1000}, {2, 16384}, {3, 777}, {8, 300000}, {8, 1}};
    for (const auto &run : runs) {
        SCOPED_TRACE(testing::Message() << run.threads << " threads, pieces of " << run.piece);
        EXPECT_EQ(pgz_compress(input, {.threads = run.threads}, run.piece), one);
    }
}

// One write far larger than the blocks the stream may hold: it must hand
// finished blocks to the base as it goes instead of keeping them.
TEST(StreamPgz, LargeWriteKeepsFewBlocks) {
    Bytes input(40 * 32768);
    uint32_t state = 1;
    for (uint8_t &b : input) {  // incompressible: each block's output is a block
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    for (const int64_t threads : {1, 2, 5}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        PgzStream pgz({.threads = threads, .block = 32768, .level = 1});
        MemStream base;
        pgz.open(base.handle());
        const auto size = static_cast<int32_t>(input.size());
        ASSERT_EQ(ek_stream_write(pgz.get(), input.data(), size), size);
        const size_t held = threads == 1 ? 1 : 2 * static_cast<size_t>(threads) + 2;
        EXPECT_GE(base.data.size(), (40 - held) * 32768);
        EXPECT_EQ(ek_stream_close(pgz.get()), EK_OK);
        EXPECT_EQ(ek_test::decompress(base.data, 31), input);
    }
}

// Settings made while open wait for the next open.
TEST(StreamPgz, SettingsTakeEffectAtNextOpen) {
    const Bytes input = ek_test::sample_bytes(300000, 3);
    const PgzSettings first{.threads = 2, .block = 32768, .level = 1};
    PgzStream pgz(first);
    MemStream base;
    pgz.open(base.handle());
    ek_stream *s = pgz.get();
    EXPECT_EQ(ek_stream_set_prop_int64(s, EK_STREAM_PROP_BLOCK_SIZE, 65536), EK_OK);
    EXPECT_EQ(ek_stream_set_prop_int64(s, EK_STREAM_PROP_THREADS, 3), EK_OK);
    EXPECT_EQ(ek_stream_set_prop_int64(s, EK_STREAM_PROP_COMPRESS_LEVEL, 9), EK_OK);
    ek_test::write_pieces(s, input, 5000);
    EXPECT_EQ(ek_stream_close(s), EK_OK);
    EXPECT_EQ(base.data, pgz_compress(input, first));

    MemStream second;
    pgz.open(second.handle());
    ek_test::write_pieces(s, input, 5000);
    EXPECT_EQ(ek_stream_close(s), EK_OK);
    EXPECT_EQ(second.data, pgz_compress(input, {.threads = 3, .block = 65536, .level = 9}));
}

// A base that stops taking bytes at a chosen offset: the write (or close)
// that met it fails, every later write fails without reaching the base,
// close fails, and the base holds exactly what it took.
TEST(StreamPgz, RefusingBaseSpoilsTheStream) {
    // Long enough that a write must hand over the block holding any limit in
    // the first half of the output before its input ends, as the ring fills.
    const Bytes input = ek_test::sample_bytes(40 * 32768 + 1000, 5);
    const PgzSettings settings{.threads = 3, .block = 32768, .level = 6};
    const Bytes full = pgz_compress(input, settings);
    ASSERT_GT(full.size(), 30000u);
    const struct {
        size_t limit;
        int32_t refusal;  // 0: a short count; negative: this status
        bool in_tail;     // the refusal can only come at close
    } cases[] = {
        {0, 0, false},                 // the header
        {4, EK_WRITE_ERROR, false},    // inside the header
        {10, 0, false},                // right after the header
        {full.size() / 3, 0, false},   // inside the blocks
        {full.size() / 2, -1, false},  // ... with a failure status
        {full.size() - 9, 0, true},    // the last block's final byte
        {full.size() - 3, 0, true},    // inside the trailer
        {full.size() - 1, EK_WRITE_ERROR, true},
    };
    for (const int64_t threads : {1, 3}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << threads << " threads, limit " << c.limit << ", refusal " << c.refusal);
            PgzStream pgz({.threads = threads, .block = settings.block, .level = settings.level});
            LimitedBase base(c.limit, c.refusal);
            pgz.open(base.handle());
            ek_stream *s = pgz.get();
            bool failed = false;
            for (size_t at = 0; at < input.size(); at += 10000) {
                const auto n = static_cast<int32_t>(std::min<size_t>(10000, input.size() - at));
                const int32_t result = ek_stream_write(s, input.data() + at, n);
                if (failed || result != n) {
                    EXPECT_EQ(result, EK_WRITE_ERROR);
                    failed = true;
                }
            }
            EXPECT_EQ(failed, !c.in_tail);
            EXPECT_EQ(ek_stream_close(s), EK_CLOSE_ERROR);
            EXPECT_EQ(ek_stream_pgz_error(s), 0) << "no zlib failure";
            EXPECT_TRUE(base.refused);
            EXPECT_EQ(base.writes_after_refusal, 0);
            EXPECT_EQ(base.data, Bytes(full.begin(), full.begin() + static_cast<long>(c.limit)));
            // A base that failed gave no count of what it kept.
            if (c.refusal == 0) {
                EXPECT_EQ(pgz.prop(EK_STREAM_PROP_TOTAL_OUT), static_cast<int64_t>(c.limit));
            }
        }
    }
}

// Deleting an open stream stops its workers wherever they are: with nothing
// written, with blocks waiting and being compressed, and after a refusal.
// The sanitizer builds check that nothing leaks and no thread is left.
TEST(StreamPgz, DeleteWhileOpen) {
    const Bytes input = ek_test::sample_bytes(3 << 20, 9);
    const struct {
        int64_t threads;
        size_t written;
        size_t base_limit;
    } cases[] = {
        {4, 0, SIZE_MAX},
        {4, 100, SIZE_MAX},
        {4, input.size(), SIZE_MAX},
        {1, input.size(), SIZE_MAX},
        {8, input.size(), 50000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.written << " bytes");
        ek_stream *s = ek_stream_pgz_create(nullptr);
        ASSERT_EQ(ek_stream_pgz_set_prop_int64(s, EK_STREAM_PROP_THREADS, c.threads), EK_OK);
        ASSERT_EQ(ek_stream_pgz_set_prop_int64(s, EK_STREAM_PROP_BLOCK_SIZE, 32768), EK_OK);
        LimitedBase base(c.base_limit);
        ASSERT_EQ(ek_stream_pgz_open(s, nullptr, EK_OPEN_MODE_WRITE), EK_OK);
        ek_stream_set_base(s, base.handle());
        for (size_t at = 0; at < c.written; at += 65536) {
            const auto n = static_cast<int32_t>(std::min<size_t>(65536, c.written - at));
            (void)ek_stream_write(s, input.data() + at, n);
        }
        const size_t sent = base.data.size();
        ek_stream_pgz_delete(&s);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(base.data.size(), sent) << "delete sends nothing";
        EXPECT_EQ(base.writes_after_refusal, 0);
    }
}

}  // namespace
