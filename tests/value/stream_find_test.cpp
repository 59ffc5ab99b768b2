// Bounded forward and backward pattern search over memory streams (filling
// every read, and handing out 7 bytes at a time) and a real file.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ek/ek_stream_value.h"
#include "file_stream.h"
#include "mem_stream.h"
#include "scratch_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ek_test::MemStream;

// Length of every filler buffer, and so of every stream these tests build; the table uses it as
// the stream's end, as in the backward starts at 5000 and the forward case that starts an empty
// pattern at 5000.
constexpr size_t kDataSize = 5000;

// Filler bytes stay below 0x80 and pattern bytes above, so the pattern occurs
// exactly where a copy was placed.
Bytes filler() {
    Bytes data(kDataSize);
    // A fixed seed makes every call return the same bytes, so each case differs from the others
    // only by where its pattern copies were placed.
    uint32_t state = 12345;
    for (uint8_t &b : data) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 22 of the linear congruential state become the byte; the 0x7F mask keeps it
        // under 0x80, clear of every pattern byte.
        b = static_cast<uint8_t>((state >> 16) & 0x7F);
    }
    return data;
}

Bytes make_pattern(int32_t size) {
    // A negative size gives an empty pattern, so the refused-size cases can still build their
    // data; every byte has its top bit set, which no filler byte has.
    Bytes pattern(static_cast<size_t>(size > 0 ? size : 0));
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(0x80 | (i * 37 % 128));
    return pattern;
}

// Each offset in placed must leave room for the whole pattern inside the 5000 bytes, since the
// copy writes straight into the buffer: 4984 plus 16 ends exactly at the end.
Bytes data_with(const Bytes &pattern, const std::vector<int64_t> &placed) {
    Bytes data = filler();
    for (const int64_t at : placed)
        std::copy(pattern.begin(), pattern.end(), data.begin() + at);
    return data;
}

// Memory fills every read the search makes; MemoryShortReads sets read_chunk to 7 with no
// generator, so each read returns at most 7 bytes; File reads a real file written into a private
// directory.
enum class Backing { Memory, MemoryShortReads, File };

const char *name_of(Backing backing) {
    switch (backing) {
        case Backing::Memory:
            return "memory";
        case Backing::MemoryShortReads:
            return "memory, 7-byte reads";
        case Backing::File:
            return "file";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

// One stream over the given bytes, of the kind asked for.
class Subject {
  public:
    // dir_ is declared before the streams, so it exists when the body writes the file and is
    // destroyed after file_; every Subject makes its own directory, even for the memory kinds.
    Subject(Backing backing, const Bytes &data) {
        if (backing == Backing::File) {
            const std::string path = dir_.file("data.bin");
            ek_test::write_file(path, data);
            file_ = std::make_unique<ek_test::FileStream>(path, EK_OPEN_MODE_READ);
        } else {
            mem_ = std::make_unique<MemStream>(data);
            if (backing == Backing::MemoryShortReads)
                mem_->read_chunk = 7;
        }
    }
    // The memory stream is used whenever no file stream was made; the constructor always makes one
    // or the other.
    ek_stream *handle() const { return file_ ? file_->handle() : mem_->handle(); }
    // Null for the file kind.
    MemStream *mem() const { return mem_.get(); }

  private:
    ek_test::TempDir dir_;
    std::unique_ptr<MemStream> mem_;
    std::unique_ptr<ek_test::FileStream> file_;
};

using FindFn = int32_t (*)(ek_stream *, const void *, int32_t, int64_t, int64_t *);

// One search: the pattern of pattern_size bytes is copied at each offset in placed, the stream is
// seeked to start, and find runs with max_distance; expected is the status and found the match
// position.
struct Case {
    const char *name;
    FindFn find;
    int32_t pattern_size;
    std::vector<int64_t> placed;
    int64_t start;
    int64_t max_distance;
    int32_t expected;
    int64_t found;  // the position when expected is EK_OK
};

// 2^40 bytes is far beyond the 5000-byte stream, so only the stream's end bounds those searches.
constexpr int64_t kFar = int64_t{1} << 40;
constexpr int32_t kOk = EK_OK;
// Not finding the pattern is reported as EK_EXIST_ERROR, also when every read fails.
constexpr int32_t kNone = EK_EXIST_ERROR;
constexpr int32_t kBad = EK_PARAM_ERROR;

// Worked bounds forward: from 0 with distance 500, a copy at 484 ends at 500 and is found, one at
// 490 ends at 506 and is not; from 200 with distance 16 only a copy at 200 fits. Backward from
// 3000 with distance 16 the window is 2984 to 3000, so a copy at 2983 misses. The largest accepted
// pattern is 1023 bytes.
const Case kCases[] = {
    // Forward: windows of 1024, then 1024 - pattern size, overlapping.
    {"straddles the first window", ek_stream_find, 16, {1020}, 0, kDataSize, kOk, 1020},
    {"found windows later", ek_stream_find, 16, {3000}, 50, 4950, kOk, 3000},
    {"first of two", ek_stream_find, 16, {100, 4000}, 0, kDataSize, kOk, 100},
    {"distance equals pattern, at start", ek_stream_find, 16, {200}, 200, 16, kOk, 200},
    {"distance equals pattern, one on", ek_stream_find, 16, {201}, 200, 16, kNone, 0},
    {"beyond the distance", ek_stream_find, 16, {600}, 0, 500, kNone, 0},
    {"partly beyond the distance", ek_stream_find, 16, {490}, 0, 500, kNone, 0},
    {"ends at the distance", ek_stream_find, 16, {484}, 0, 500, kOk, 484},
    {"ends at the stream's end", ek_stream_find, 16, {4984}, 0, kFar, kOk, 4984},
    {"absent", ek_stream_find, 16, {}, 0, kFar, kNone, 0},
    {"empty pattern", ek_stream_find, 0, {}, 300, 10, kOk, 300},
    {"empty pattern at the end", ek_stream_find, 0, {}, 5000, 10, kNone, 0},
    {"pattern of 1023", ek_stream_find, 1023, {1500}, 1000, 4000, kOk, 1500},
    {"pattern of 1024", ek_stream_find, 1024, {}, 0, kFar, kBad, 0},
    {"negative pattern size", ek_stream_find, -1, {}, 0, kFar, kBad, 0},
    {"distance 0", ek_stream_find, 16, {10}, 0, 0, kNone, 0},
    // Backward: windows ending where the previous one began.
    {"back: nearest the end", ek_stream_find_reverse, 16, {100, 4000}, 5000, 5000, kOk, 4000},
    {"back: several windows", ek_stream_find_reverse, 16, {100}, 5000, 5000, kOk, 100},
    {"back: straddles windows", ek_stream_find_reverse, 16, {3970}, 5000, 5000, kOk, 3970},
    {"back: ends at start", ek_stream_find_reverse, 16, {2984}, 3000, 100, kOk, 2984},
    {"back: distance equals pattern", ek_stream_find_reverse, 16, {2984}, 3000, 16, kOk, 2984},
    {"back: distance equals pattern, one off",
     ek_stream_find_reverse,
     16,
     {2983},
     3000,
     16,
     kNone,
     0},
    {"back: partly beyond the distance", ek_stream_find_reverse, 16, {495}, 1000, 500, kNone, 0},
    {"back: begins at the distance", ek_stream_find_reverse, 16, {500}, 1000, 500, kOk, 500},
    {"back: after start is not seen", ek_stream_find_reverse, 16, {4000}, 3000, 3000, kNone, 0},
    {"back: distance beyond start", ek_stream_find_reverse, 16, {100}, 3000, 3500, kNone, 0},
    {"back: distance reaching stream start", ek_stream_find_reverse, 16, {0}, 3000, 3000, kOk, 0},
    {"back: empty pattern", ek_stream_find_reverse, 0, {}, 300, 10, kOk, 300},
    {"back: from 0", ek_stream_find_reverse, 0, {}, 0, 1, kNone, 0},
    {"back: pattern of 1023", ek_stream_find_reverse, 1023, {2000}, 5000, 5000, kOk, 2000},
    {"back: pattern of 1024", ek_stream_find_reverse, 1024, {}, 5000, 5000, kBad, 0},
};

TEST(StreamFind, TableOverEveryBacking) {
    // Each case runs against all three backings, with fresh data and a fresh stream every time.
    for (const Backing backing : {Backing::Memory, Backing::MemoryShortReads, Backing::File}) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(name_of(backing)) + ": " + c.name);
            const Bytes pattern = make_pattern(c.pattern_size);
            Subject subject(backing, data_with(pattern, c.placed));
            ek_stream *s = subject.handle();
            ASSERT_EQ(ek_stream_seek(s, c.start, EK_SEEK_SET), EK_OK);

            // 777 is a marker: a refused call must leave it untouched, while a search that finds
            // nothing must overwrite it with -1.
            int64_t position = 777;
            const uint8_t any_byte = 0;
            // An empty vector's data() may be null, and a null pattern is refused even at size 0,
            // so an empty pattern points at a local byte instead.
            const void *bytes = pattern.empty() ? &any_byte : pattern.data();
            EXPECT_EQ(c.find(s, bytes, c.pattern_size, c.max_distance, &position), c.expected);
            if (c.expected == EK_OK) {
                EXPECT_EQ(position, c.found);
                EXPECT_EQ(ek_stream_tell(s), c.found);  // the stream stands at the match
            } else {
                EXPECT_EQ(position, c.expected == EK_PARAM_ERROR ? 777 : -1);
            }
        }
    }
}

// Over a stream that fills every read, each pass makes one read of the
// documented size (and, backwards, one seek before it).
TEST(StreamFind, WindowsOfAFillingStream) {
    const Bytes pattern = make_pattern(16);
    int64_t position = 0;

    // The copy at 1020 ends at 1036, past the first 1024-byte read, so a second read of 1008 bytes
    // is needed; the single seek is the move to the match.
    MemStream forward(data_with(pattern, {1020}));
    EXPECT_EQ(ek_stream_find(forward.handle(), pattern.data(), 16, kDataSize, &position), EK_OK);
    EXPECT_EQ(forward.read_sizes, (std::vector<int32_t>{1024, 1008}));
    EXPECT_EQ(forward.seeks, 1);

    MemStream near(data_with(pattern, {40}));
    // A distance of 100 shrinks the first read from 1024 to 100 bytes.
    EXPECT_EQ(ek_stream_find(near.handle(), pattern.data(), 16, 100, &position), EK_OK);
    EXPECT_EQ(near.read_sizes, (std::vector<int32_t>{100}));

    // Searching back from 5000, the copy at 3970 lies past the first 1024-byte window's edge, so a
    // second window is read.
    MemStream backward(data_with(pattern, {3970}));
    backward.position = kDataSize;
    EXPECT_EQ(ek_stream_find_reverse(backward.handle(), pattern.data(), 16, kDataSize, &position),
              EK_OK);
    EXPECT_EQ(backward.read_sizes, (std::vector<int32_t>{1024, 1008}));
    EXPECT_EQ(backward.seeks, 3);  // two windows, then the match
}

TEST(StreamFind, RefusesMissingArguments) {
    MemStream mem(filler());
    const uint8_t pattern[] = {1};
    int64_t position = 5;
    // Each missing argument is refused before the stream is touched: position keeps its 5 and the
    // read, seek and tell counters stay at zero.
    for (const FindFn find : {ek_stream_find, ek_stream_find_reverse}) {
        EXPECT_EQ(find(nullptr, pattern, 1, 10, &position), EK_PARAM_ERROR);
        EXPECT_EQ(find(mem.handle(), nullptr, 1, 10, &position), EK_PARAM_ERROR);
        // A null pattern is refused even when its size is 0.
        EXPECT_EQ(find(mem.handle(), nullptr, 0, 10, &position), EK_PARAM_ERROR);
        EXPECT_EQ(find(mem.handle(), pattern, 1, 10, nullptr), EK_PARAM_ERROR);
        EXPECT_EQ(position, 5);
    }
    EXPECT_EQ(mem.reads + mem.seeks + mem.tells, 0);
}

TEST(StreamFind, FailingStreamFindsNothing) {
    const Bytes pattern = make_pattern(4);
    MemStream mem(data_with(pattern, {0}));
    // Every read fails, yet the search reports not found rather than the read error, and still
    // sets position to -1.
    mem.fail_read = EK_READ_ERROR;
    int64_t position = 0;
    EXPECT_EQ(ek_stream_find(mem.handle(), pattern.data(), 4, 100, &position), EK_EXIST_ERROR);
    EXPECT_EQ(position, -1);
    // Moving the memory position straight to 100 gives the backward search 100 bytes behind it
    // without a counted seek.
    mem.position = 100;
    EXPECT_EQ(ek_stream_find_reverse(mem.handle(), pattern.data(), 4, 100, &position),
              EK_EXIST_ERROR);
    EXPECT_EQ(position, -1);
}

// A file may stand beyond its end; the backward search then finds what lies
// before the end and reports where the match really is.
TEST(StreamFind, BackwardFromBeyondTheEndOfAFile) {
    const Bytes pattern = make_pattern(16);
    struct Beyond {
        int64_t placed;
        int64_t max_distance;
    };
    // Each distance reaches back from 5100 over its copy: 4500 with 1000 covers 4100 onwards, 3800
    // with 1500 covers 3600 onwards, and 4076 is exactly 1024 below 5100.
    for (const Beyond c : {Beyond{4500, 1000}, Beyond{3800, 1500}, Beyond{4076, 1100}}) {
        SCOPED_TRACE(c.placed);
        Subject subject(Backing::File, data_with(pattern, {c.placed}));
        ek_stream *s = subject.handle();
        // Only the file kind is used: MemStream's seek refuses any position past its data, while
        // the file stream accepts 5100, 100 bytes past the 5000-byte end.
        ASSERT_EQ(ek_stream_seek(s, 5100, EK_SEEK_SET), EK_OK);
        int64_t position = 0;
        EXPECT_EQ(ek_stream_find_reverse(s, pattern.data(), 16, c.max_distance, &position), EK_OK);
        EXPECT_EQ(position, c.placed);
        EXPECT_EQ(ek_stream_tell(s), c.placed);
    }
}

}  // namespace
