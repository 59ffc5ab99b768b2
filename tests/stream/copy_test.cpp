// Copying between streams: lengths, pieces of at most 16384 bytes, one write
// per read, and every failure turned into EK_STREAM_ERROR with the bytes
// already written kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ek/ek_stream.h"
#include "mem_stream.h"
#include "test_files.h"

namespace {

using ek_test::Bytes;
using ek_test::MemStream;
using ek_test::sample_bytes;

using Sizes = std::vector<int32_t>;

// A source and a target with the given limits, and the outcome to expect.
struct Case {
    const char *name;
    size_t source_size;
    int32_t length;        // for the copy of a given length
    int32_t read_chunk;    // the source's largest read, 0 for no limit
    int32_t write_accept;  // the target's largest write, -1 for no limit
    int32_t fail_read;     // < 0: the source fails with this
    int32_t expected;
    Sizes reads;   // sizes asked of the source
    Sizes writes;  // sizes offered to the target
    size_t written;
};

void check(const Case &c, bool to_end) {
    SCOPED_TRACE(c.name);
    const Bytes data = sample_bytes(c.source_size);
    MemStream source(data), target;
    source.read_chunk = c.read_chunk;
    source.fail_read = c.fail_read;
    target.write_accept = c.write_accept;
    const int32_t result = to_end ? ek_stream_copy_to_end(target.handle(), source.handle())
                                  : ek_stream_copy(target.handle(), source.handle(), c.length);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(source.read_sizes, c.reads);
    EXPECT_EQ(target.write_sizes, c.writes);
    ASSERT_EQ(target.data.size(), c.written);
    EXPECT_TRUE(std::equal(target.data.begin(), target.data.end(), data.begin()));
}

TEST(StreamCopy, GivenLength) {
    // clang-format off
    const Case cases[] = {
        {"zero length", 100, 0, 0, -1, 0, EK_OK, {}, {}, 0},
        {"negative length", 100, -5, 0, -1, 0, EK_OK, {}, {}, 0},
        {"20000 from 20000", 20000, 20000, 0, -1, 0, EK_OK, {16384, 3616}, {16384, 3616}, 20000},
        {"part of the source", 20000, 100, 0, -1, 0, EK_OK, {100}, {100}, 100},
        {"20000 from 10000", 10000, 20000, 0, -1, 0, EK_STREAM_ERROR, {16384, 10000}, {10000},
         10000},
        {"short reads", 20000, 20000, 7000, -1, 0, EK_OK, {16384, 13000, 6000},
         {7000, 7000, 6000}, 20000},
        {"target takes less", 20000, 20000, 0, 1000, 0, EK_STREAM_ERROR, {16384}, {16384}, 1000},
        {"source fails", 20000, 20000, 0, -1, EK_READ_ERROR, EK_STREAM_ERROR, {16384}, {}, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        check(c, false);
    }
}

TEST(StreamCopy, ToEnd) {
    const Case cases[] = {
        {"empty source", 0, 0, 0, -1, 0, EK_OK, {16384}, {}, 0},
        {"two pieces", 20000, 0, 0, -1, 0, EK_OK, {16384, 16384, 16384}, {16384, 3616}, 20000},
        {"short reads", 5000, 0, 3000, -1, 0, EK_OK, {16384, 16384, 16384}, {3000, 2000}, 5000},
        {"target takes less", 20000, 0, 0, 1000, 0, EK_STREAM_ERROR, {16384}, {16384}, 1000},
        {"source fails", 20000, 0, 0, -1, EK_READ_ERROR, EK_STREAM_ERROR, {16384}, {}, 0},
    };
    for (const Case &c : cases) {
        check(c, true);
    }
}

// The given functions replace the dispatch; null means the dispatch, which
// refuses a target that is not open.
TEST(StreamCopy, GivenFunctions) {
    const Bytes data = sample_bytes(3000);
    {
        MemStream source(data), target;
        target.open = false;
        EXPECT_EQ(ek_stream_copy_stream(target.handle(), nullptr, source.handle(), nullptr, 3000),
                  EK_STREAM_ERROR);
        EXPECT_EQ(target.writes, 0);
        source.position = 0;
        EXPECT_EQ(ek_stream_copy_stream(target.handle(), MemStream::write_fn, source.handle(),
                                        nullptr, 3000),
                  EK_OK);
        EXPECT_EQ(target.data, data);
    }
    {
        MemStream source(data), target;
        source.open = false;
        EXPECT_EQ(ek_stream_copy_stream_to_end(target.handle(), nullptr, source.handle(), nullptr),
                  EK_STREAM_ERROR);
        EXPECT_EQ(source.reads, 0);
        EXPECT_EQ(ek_stream_copy_stream_to_end(target.handle(), nullptr, source.handle(),
                                               MemStream::read_fn),
                  EK_OK);
        EXPECT_EQ(target.data, data);
    }
}

// A read function that claims more bytes than it was asked for is a failed
// source: nothing past the copy buffer is handed to the target.
int32_t overclaiming_read(ek_stream * /*stream*/, void * /*buffer*/, int32_t size) {
    return size + 1;
}

TEST(StreamCopy, SourceClaimingMoreThanAskedFails) {
    MemStream source(sample_bytes(100)), target;
    EXPECT_EQ(
        ek_stream_copy_stream(target.handle(), nullptr, source.handle(), overclaiming_read, 100),
        EK_STREAM_ERROR);
    EXPECT_EQ(
        ek_stream_copy_stream_to_end(target.handle(), nullptr, source.handle(), overclaiming_read),
        EK_STREAM_ERROR);
    EXPECT_EQ(target.writes, 0);
}

}  // namespace
