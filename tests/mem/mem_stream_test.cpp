// The memory stream on its own: its three ways at sizes 0, 1, at their limit
// and past it; seek and tell; writing its own bytes back into it; the
// generic open; handing over the grown buffer; the properties and the
// refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ek/ek_stream_mem.h"
#include "sample_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kNoLimit = EK_STREAM_MEM_SIZE_MAX_LIMIT;

// A created memory stream, deleted at the end of the scope.
struct Mem {
    ek_stream *s = ek_stream_mem_create(nullptr);
    Mem() = default;
    ~Mem() { ek_stream_mem_delete(&s); }
    Mem(const Mem &) = delete;
    Mem &operator=(const Mem &) = delete;

    int64_t prop(int32_t id) const {
        int64_t value = -999;
        EXPECT_EQ(ek_stream_mem_get_prop_int64(s, id, &value), EK_OK);
        return value;
    }
    Bytes held() const {
        const void *data = nullptr;
        int64_t size = -1;
        EXPECT_EQ(ek_stream_mem_get_buffer(s, &data, &size), EK_OK);
        const auto *first = static_cast<const uint8_t *>(data);
        return size > 0 ? Bytes(first, first + size) : Bytes{};
    }
    int32_t write(const Bytes &bytes) const {
        return ek_stream_mem_write(s, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    Bytes read(int32_t size) const {
        Bytes out(static_cast<size_t>(size));
        const int32_t n = ek_stream_mem_read(s, out.data(), size);
        EXPECT_GE(n, 0);
        out.resize(static_cast<size_t>(std::max(n, 0)));
        return out;
    }
};

Bytes slice(const Bytes &bytes, int64_t from, int64_t to) {
    return Bytes(bytes.begin() + from, bytes.begin() + to);
}

Bytes text(const char *chars) {
    return Bytes(chars, chars + std::strlen(chars));
}

enum class Way { read, grow, fixed };

// One call of read or write after an earlier one of `before` bytes, on a
// stream whose limit is the bytes given (read), EK_STREAM_PROP_SIZE_MAX
// (grow) or the capacity (fixed). The bytes are the sample's, in order.
struct IoCase {
    const char *name;
    Way way;
    int64_t limit;
    int32_t before;
    int32_t request;
    int32_t result;    // what the call returns
    int64_t held;      // bytes the stream holds afterwards
    int64_t position;  // tell afterwards, and both totals
    int32_t error;     // ek_stream_mem_error afterwards
};

constexpr IoCase kIoCases[] = {
    {"read nothing of nothing", Way::read, 0, 0, 0, 0, 0, 0, 0},
    {"read one of nothing", Way::read, 0, 0, 1, 0, 0, 0, 0},
    {"read one of one", Way::read, 1, 0, 1, 1, 1, 1, 0},
    {"read to the limit", Way::read, 100, 0, 100, 100, 100, 100, 0},
    {"read past the limit", Way::read, 100, 0, 101, 100, 100, 100, 0},
    {"read at the end", Way::read, 100, 100, 1, 0, 100, 100, 0},
    {"grow by nothing", Way::grow, 0, 0, 0, 0, 0, 0, 0},
    {"grow by one past a limit of 0", Way::grow, 0, 0, 1, EK_WRITE_ERROR, 0, 0, EFBIG},
    {"grow by one to a limit of 1", Way::grow, 1, 0, 1, 1, 1, 1, 0},
    {"grow to the limit", Way::grow, 100, 0, 100, 100, 100, 100, 0},
    {"grow to the limit in two", Way::grow, 100, 60, 40, 40, 100, 100, 0},
    {"grow past the limit", Way::grow, 100, 0, 101, EK_WRITE_ERROR, 0, 0, EFBIG},
    {"grow past the limit in two", Way::grow, 100, 60, 41, EK_WRITE_ERROR, 60, 60, EFBIG},
    {"grow when at the limit", Way::grow, 100, 100, 1, EK_WRITE_ERROR, 100, 100, EFBIG},
    {"grow across doublings", Way::grow, kNoLimit, 5000, 300000, 300000, 305000, 305000, 0},
    {"fixed, nothing into nothing", Way::fixed, 0, 0, 0, 0, 0, 0, 0},
    {"fixed, one into nothing", Way::fixed, 0, 0, 1, EK_WRITE_ERROR, 0, 0, ENOSPC},
    {"fixed, one into one", Way::fixed, 1, 0, 1, 1, 1, 1, 0},
    {"fixed to the limit", Way::fixed, 100, 0, 100, 100, 100, 100, 0},
    {"fixed to the limit in two", Way::fixed, 100, 60, 40, 40, 100, 100, 0},
    {"fixed past the limit keeps what fits", Way::fixed, 100, 0, 101, EK_WRITE_ERROR, 100, 100,
     ENOSPC},
    {"fixed past the limit in two", Way::fixed, 100, 60, 41, EK_WRITE_ERROR, 100, 100, ENOSPC},
    {"fixed when full", Way::fixed, 100, 100, 1, EK_WRITE_ERROR, 100, 100, ENOSPC},
};

TEST(StreamMem, ReadGrowAndFixedAtTheirLimits) {
    const Bytes sample = ek_test::sample_bytes(400000, 21);
    for (const IoCase &c : kIoCases) {
        SCOPED_TRACE(c.name);
        Mem m;
        const auto limit = static_cast<size_t>(c.limit);
        // Exactly the caller's size on the heap, so a sanitizer sees any
        // access past it.
        Bytes given = c.way == Way::read    ? slice(sample, 0, c.limit)
                      : c.way == Way::fixed ? Bytes(limit)
                                            : Bytes{};
        switch (c.way) {
            case Way::read:
                ASSERT_EQ(ek_stream_mem_open_read(m.s, given.data(), c.limit), EK_OK);
                break;
            case Way::grow:
                ASSERT_EQ(ek_stream_mem_set_prop_int64(m.s, EK_STREAM_PROP_SIZE_MAX, c.limit),
                          EK_OK);
                ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
                break;
            case Way::fixed:
                ASSERT_EQ(ek_stream_mem_open_fixed(m.s, given.data(), c.limit), EK_OK);
                break;
        }
        Bytes delivered;
        if (c.way == Way::read) {
            ASSERT_EQ(m.read(c.before).size(), static_cast<size_t>(c.before));
            delivered = m.read(c.request);
            EXPECT_EQ(static_cast<int32_t>(delivered.size()), c.result);
            EXPECT_EQ(delivered, slice(sample, c.before, c.before + c.result));
        } else {
            ASSERT_EQ(m.write(slice(sample, 0, c.before)), c.before);
            EXPECT_EQ(m.write(slice(sample, c.before, c.before + c.request)), c.result);
        }
        EXPECT_EQ(ek_stream_mem_tell(m.s), c.position);
        EXPECT_EQ(m.prop(EK_STREAM_PROP_TOTAL_IN), c.position);
        EXPECT_EQ(m.prop(EK_STREAM_PROP_TOTAL_OUT), c.position);
        EXPECT_EQ(ek_stream_mem_error(m.s), c.error);
        const Bytes held = m.held();
        EXPECT_EQ(static_cast<int64_t>(held.size()), c.held);
        EXPECT_TRUE(held == slice(sample, 0, c.held));
        if (c.way == Way::fixed) {
            EXPECT_TRUE(slice(given, 0, c.held) == held);  // in the caller's buffer itself
        }
    }
}

// A seek from a stream holding 10 bytes at position 4.
struct SeekCase {
    const char *name;
    bool reading;
    int64_t offset;
    int32_t origin;
    int32_t result;
    int64_t position;  // tell afterwards
};

constexpr SeekCase kSeekCases[] = {
    {"read: to the start", true, 0, EK_SEEK_SET, EK_OK, 0},
    {"read: to the end", true, 10, EK_SEEK_SET, EK_OK, 10},
    {"read: past the end", true, 11, EK_SEEK_SET, EK_SEEK_ERROR, 4},
    {"read: back from here", true, -4, EK_SEEK_CUR, EK_OK, 0},
    {"read: before the start from here", true, -5, EK_SEEK_CUR, EK_SEEK_ERROR, 4},
    {"read: forward to the end", true, 6, EK_SEEK_CUR, EK_OK, 10},
    {"read: forward past the end", true, 7, EK_SEEK_CUR, EK_SEEK_ERROR, 4},
    {"read: at the end", true, 0, EK_SEEK_END, EK_OK, 10},
    {"read: back from the end", true, -10, EK_SEEK_END, EK_OK, 0},
    {"read: before the start from the end", true, -11, EK_SEEK_END, EK_SEEK_ERROR, 4},
    {"read: past the end from the end", true, 1, EK_SEEK_END, EK_SEEK_ERROR, 4},
    {"read: negative from the start", true, -1, EK_SEEK_SET, EK_SEEK_ERROR, 4},
    {"read: an unknown origin", true, 0, 3, EK_SEEK_ERROR, 4},
    {"read: a negative origin", true, 0, -1, EK_SEEK_ERROR, 4},
    {"write: past the end", false, 20, EK_SEEK_SET, EK_OK, 20},
    {"write: past the end from the end", false, 5, EK_SEEK_END, EK_OK, 15},
    {"write: far past the end", false, INT64_MAX, EK_SEEK_SET, EK_OK, INT64_MAX},
    {"write: before the start", false, -5, EK_SEEK_CUR, EK_SEEK_ERROR, 4},
    {"write: beyond 64 bits", false, INT64_MAX, EK_SEEK_CUR, EK_SEEK_ERROR, 4},
    {"write: an unknown origin", false, 0, 3, EK_SEEK_ERROR, 4},
};

TEST(StreamMem, SeekAndTell) {
    const Bytes ten = text("0123456789");
    for (const SeekCase &c : kSeekCases) {
        SCOPED_TRACE(c.name);
        Mem m;
        if (c.reading) {
            ASSERT_EQ(ek_stream_mem_open_read(m.s, ten.data(), 10), EK_OK);
        } else {
            ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
            ASSERT_EQ(m.write(ten), 10);
        }
        ASSERT_EQ(ek_stream_mem_seek(m.s, 4, EK_SEEK_SET), EK_OK);
        EXPECT_EQ(ek_stream_mem_seek(m.s, c.offset, c.origin), c.result);
        EXPECT_EQ(ek_stream_mem_tell(m.s), c.position);
        EXPECT_EQ(ek_stream_mem_error(m.s), c.result == EK_OK ? 0 : EINVAL);
        // A seek alone changes no byte, and reading resumes where it points.
        EXPECT_EQ(m.held(), ten);
        if (c.position <= 10) {
            EXPECT_EQ(m.read(3), slice(ten, c.position, std::min<int64_t>(c.position + 3, 10)));
        }
    }
}

TEST(StreamMem, WritingPastTheEndFillsTheGapWithZeros) {
    Mem grown;
    ASSERT_EQ(ek_stream_mem_open_write(grown.s), EK_OK);
    ASSERT_EQ(grown.write(text("abc")), 3);
    ASSERT_EQ(ek_stream_mem_seek(grown.s, 3, EK_SEEK_END), EK_OK);
    EXPECT_EQ(grown.read(1), Bytes{});  // nothing there yet
    EXPECT_EQ(grown.held(), text("abc"));
    ASSERT_EQ(grown.write(text("de")), 2);
    EXPECT_EQ(grown.held(), (Bytes{'a', 'b', 'c', 0, 0, 0, 'd', 'e'}));
    EXPECT_EQ(grown.prop(EK_STREAM_PROP_TOTAL_IN), 5);  // the zeros were not passed in

    // Overwriting inside keeps the end; reading back works while writing.
    ASSERT_EQ(ek_stream_mem_seek(grown.s, 1, EK_SEEK_SET), EK_OK);
    ASSERT_EQ(grown.write(text("X")), 1);
    ASSERT_EQ(ek_stream_mem_seek(grown.s, 0, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(grown.read(100), (Bytes{'a', 'X', 'c', 0, 0, 0, 'd', 'e'}));

    // A gap in a fixed buffer is zeroed as well, whatever the buffer held;
    // a write past its capacity writes nothing and moves nothing.
    Bytes buffer(8, '#');
    Mem fixed;
    ASSERT_EQ(ek_stream_mem_open_fixed(fixed.s, buffer.data(), 8), EK_OK);
    ASSERT_EQ(ek_stream_mem_seek(fixed.s, 8, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(fixed.write(text("z")), EK_WRITE_ERROR);
    EXPECT_EQ(ek_stream_mem_error(fixed.s), ENOSPC);
    EXPECT_EQ(ek_stream_mem_tell(fixed.s), 8);
    EXPECT_EQ(buffer, Bytes(8, '#'));
    ASSERT_EQ(ek_stream_mem_seek(fixed.s, 2, EK_SEEK_SET), EK_OK);
    ASSERT_EQ(fixed.write(text("yz")), 2);
    EXPECT_EQ(buffer, (Bytes{0, 0, 'y', 'z', '#', '#', '#', '#'}));
    EXPECT_EQ(fixed.held(), (Bytes{0, 0, 'y', 'z'}));

    // A grown write that would end past the limit moves nothing either.
    Mem limited;
    ASSERT_EQ(ek_stream_mem_set_prop_int64(limited.s, EK_STREAM_PROP_SIZE_MAX, 10), EK_OK);
    ASSERT_EQ(ek_stream_mem_open_write(limited.s), EK_OK);
    ASSERT_EQ(ek_stream_mem_seek(limited.s, 9, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(limited.write(text("ab")), EK_WRITE_ERROR);
    EXPECT_EQ(ek_stream_mem_tell(limited.s), 9);
    EXPECT_EQ(limited.held(), Bytes{});
    ASSERT_EQ(ek_stream_mem_seek(limited.s, INT64_MAX, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(limited.write(text("a")), EK_WRITE_ERROR);
    EXPECT_EQ(ek_stream_mem_error(limited.s), EFBIG);
}

// A write whose bytes are the stream's own, from the buffer it writes into:
// `held` bytes written first, then `count` bytes of the buffer from `from`
// written at `at`. A grown buffer holds 4096 bytes before it first grows.
struct OwnBytesCase {
    const char *name;
    Way way;  // grow or fixed (of kFixedRoom bytes, the rest of them '#')
    size_t held;
    size_t at;
    size_t from;
    size_t count;
};

constexpr size_t kFixedRoom = 8192;

const OwnBytesCase kOwnBytesCases[] = {
    {"grown: appended whole, growing", Way::grow, 4096, 4096, 0, 4096},
    {"grown: over itself forwards, growing", Way::grow, 4096, 2048, 0, 4096},
    {"grown: after a gap, growing", Way::grow, 4096, 5000, 100, 3000},
    {"grown: over itself forwards", Way::grow, 1000, 10, 0, 500},
    {"grown: over itself backwards", Way::grow, 1000, 0, 10, 500},
    {"fixed: over itself forwards", Way::fixed, 1000, 10, 0, 500},
    {"fixed: over itself backwards", Way::fixed, 1000, 0, 10, 500},
    {"fixed: from the gap the write fills", Way::fixed, 0, 40, 20, 100},
};

// The bytes are taken as they were before the write, wherever they lie and
// even when the write moves the buffer.
TEST(StreamMem, WritingItsOwnBytesTakesThemAsTheyWere) {
    const Bytes sample = ek_test::sample_bytes(10000, 23);
    for (const OwnBytesCase &c : kOwnBytesCases) {
        SCOPED_TRACE(c.name);
        Mem m;
        Bytes fixed(kFixedRoom, '#');
        if (c.way == Way::fixed) {
            ASSERT_EQ(ek_stream_mem_open_fixed(m.s, fixed.data(), kFixedRoom), EK_OK);
        } else {
            ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
        }
        ASSERT_EQ(m.write(slice(sample, 0, static_cast<int64_t>(c.held))),
                  static_cast<int32_t>(c.held));
        const void *data = nullptr;
        int64_t size = 0;
        ASSERT_EQ(ek_stream_mem_get_buffer(m.s, &data, &size), EK_OK);
        const auto *source = static_cast<const uint8_t *>(data) + c.from;

        // What a file would hold: the bytes before the write, the gap zeroed,
        // the source's bytes at `at`.
        Bytes before = c.way == Way::fixed ? fixed : slice(sample, 0, static_cast<int64_t>(c.held));
        Bytes expected = before;
        expected.resize(std::max(c.held, c.at + c.count));
        std::fill(expected.begin() + static_cast<ptrdiff_t>(std::min(c.held, c.at)),
                  expected.begin() + static_cast<ptrdiff_t>(c.at), 0);
        std::copy(before.begin() + static_cast<ptrdiff_t>(c.from),
                  before.begin() + static_cast<ptrdiff_t>(c.from + c.count),
                  expected.begin() + static_cast<ptrdiff_t>(c.at));

        ASSERT_EQ(ek_stream_mem_seek(m.s, static_cast<int64_t>(c.at), EK_SEEK_SET), EK_OK);
        EXPECT_EQ(ek_stream_mem_write(m.s, source, static_cast<int32_t>(c.count)),
                  static_cast<int32_t>(c.count));
        EXPECT_TRUE(m.held() == expected);
        EXPECT_EQ(ek_stream_mem_tell(m.s), static_cast<int64_t>(c.at + c.count));
    }
}

// What the generic open makes of the mode flags, on a new stream and on one
// that keeps the bytes "abc" of an earlier writing.
struct OpenCase {
    int32_t mode;
    int32_t fresh;        // open's result on a new stream
    int32_t kept;         // ... and on one keeping "abc"
    const char *holding;  // what the latter holds after the open
    int64_t kept_tell;    // its position then
    int32_t kept_write;   // writing "d" then
    const char *after;    // what it then holds
};

constexpr int32_t R = EK_OPEN_MODE_READ, W = EK_OPEN_MODE_WRITE, A = EK_OPEN_MODE_APPEND,
                  C = EK_OPEN_MODE_CREATE;

constexpr OpenCase kOpenCases[] = {
    {R, EK_OPEN_ERROR, EK_OK, "abc", 0, EK_WRITE_ERROR, "abc"},
    {R | A, EK_OPEN_ERROR, EK_OK, "abc", 3, EK_WRITE_ERROR, "abc"},
    {R | C, EK_OPEN_ERROR, EK_OK, "abc", 0, EK_WRITE_ERROR, "abc"},
    {W, EK_OK, EK_OK, "", 0, 1, "d"},
    {W | C, EK_OK, EK_OK, "", 0, 1, "d"},
    {R | W, EK_OK, EK_OK, "", 0, 1, "d"},
    {C, EK_OK, EK_OK, "", 0, 1, "d"},
    {W | A, EK_OK, EK_OK, "abc", 3, 1, "abcd"},
    {A, EK_OK, EK_OK, "abc", 3, 1, "abcd"},
    {0, EK_OPEN_ERROR, EK_OPEN_ERROR, "abc", 0, 0, ""},
};

TEST(StreamMem, GenericOpenFollowsTheModeFlags) {
    for (const OpenCase &c : kOpenCases) {
        SCOPED_TRACE(c.mode);
        ek_stream *fresh = nullptr;
        ASSERT_NE(ek_stream_create(&fresh, ek_stream_mem_get_interface()), nullptr);
        EXPECT_EQ(ek_stream_open(fresh, "ignored", c.mode), c.fresh);
        EXPECT_EQ(ek_stream_is_open(fresh), c.fresh == EK_OK ? EK_OK : EK_OPEN_ERROR);
        ek_stream_delete(&fresh);

        Mem m;
        ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
        ASSERT_EQ(m.write(text("abc")), 3);
        ASSERT_EQ(ek_stream_close(m.s), EK_OK);
        ASSERT_EQ(ek_stream_open(m.s, nullptr, c.mode), c.kept);
        EXPECT_EQ(m.held(), text(c.holding));
        if (c.kept != EK_OK)
            continue;
        EXPECT_EQ(ek_stream_tell(m.s), c.kept_tell);
        EXPECT_EQ(ek_stream_write(m.s, "d", 1), c.kept_write);
        EXPECT_EQ(m.held(), text(c.after));
        ASSERT_EQ(ek_stream_seek(m.s, 0, EK_SEEK_SET), EK_OK);
        EXPECT_EQ(m.read(10), text(c.after));
    }
}

TEST(StreamMem, GenericReadNeedsBytesOfItsOwn) {
    // Over a caller's buffer, opened and closed: nothing of its own to read.
    const Bytes given = text("abc");
    Mem m;
    ASSERT_EQ(ek_stream_mem_open_read(m.s, given.data(), 3), EK_OK);
    ASSERT_EQ(ek_stream_mem_close(m.s), EK_OK);
    EXPECT_EQ(ek_stream_mem_open(m.s, nullptr, EK_OPEN_MODE_READ), EK_OPEN_ERROR);
    // Appending starts a buffer of its own instead of writing into the caller's.
    ASSERT_EQ(ek_stream_mem_open(m.s, nullptr, EK_OPEN_MODE_APPEND), EK_OK);
    EXPECT_EQ(ek_stream_mem_tell(m.s), 0);
    EXPECT_EQ(m.write(text("xy")), 2);
    EXPECT_EQ(m.held(), text("xy"));
    EXPECT_EQ(given, text("abc"));
}

TEST(StreamMem, OpeningAnOpenStreamChangesNothing) {
    const Bytes given = text("abc");
    Bytes buffer(4);
    Mem m;
    ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
    ASSERT_EQ(m.write(text("12")), 2);
    EXPECT_EQ(ek_stream_mem_open_write(m.s), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_mem_open_read(m.s, given.data(), 3), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_mem_open_fixed(m.s, buffer.data(), 4), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_mem_open(m.s, nullptr, EK_OPEN_MODE_WRITE), EK_OPEN_ERROR);
    EXPECT_EQ(m.held(), text("12"));
    EXPECT_EQ(ek_stream_mem_tell(m.s), 2);
    EXPECT_EQ(m.prop(EK_STREAM_PROP_TOTAL_OUT), 2);
}

TEST(StreamMem, TheGrownBufferIsHandedOverOrKept) {
    Mem m;
    void *data = nullptr;
    int64_t size = -1;
    EXPECT_EQ(ek_stream_mem_take_buffer(m.s, &data, &size), EK_EXIST_ERROR);  // never opened
    const void *seen = &size;
    EXPECT_EQ(ek_stream_mem_get_buffer(m.s, &seen, &size), EK_OK);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(size, 0);

    ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
    EXPECT_EQ(ek_stream_mem_take_buffer(m.s, &data, &size), EK_OK);  // nothing written
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);

    // Closing keeps the bytes; taking them leaves the stream holding none.
    ASSERT_EQ(m.write(text("hello")), 5);
    ASSERT_EQ(ek_stream_mem_close(m.s), EK_OK);
    EXPECT_EQ(m.held(), text("hello"));
    ASSERT_EQ(ek_stream_mem_take_buffer(m.s, &data, &size), EK_OK);
    ASSERT_EQ(size, 5);
    EXPECT_EQ(std::memcmp(data, "hello", 5), 0);
    EXPECT_EQ(m.held(), Bytes{});
    ek_stream_mem_free(data);

    // An open stream writes on into a new buffer from position 0; the one
    // taken is not touched again.
    ASSERT_EQ(ek_stream_mem_open(m.s, nullptr, EK_OPEN_MODE_APPEND), EK_OK);
    ASSERT_EQ(m.write(text("one")), 3);
    ASSERT_EQ(ek_stream_mem_take_buffer(m.s, &data, &size), EK_OK);
    EXPECT_EQ(ek_stream_mem_tell(m.s), 0);
    ASSERT_EQ(m.write(text("two")), 3);
    EXPECT_EQ(m.held(), text("two"));
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::memcmp(data, "one", 3), 0);
    ek_stream_mem_free(data);
    ek_stream_mem_free(nullptr);

    // Reading its own bytes back, the stream can still hand them over.
    ASSERT_EQ(ek_stream_mem_close(m.s), EK_OK);
    ASSERT_EQ(ek_stream_mem_open(m.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    ASSERT_EQ(ek_stream_mem_take_buffer(m.s, &data, &size), EK_OK);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(m.read(3), Bytes{});
    ek_stream_mem_free(data);
    // The stream is deleted holding a buffer it grew: the leak checker
    // of the sanitizer build sees that delete frees it.
    ASSERT_EQ(ek_stream_mem_close(m.s), EK_OK);
    ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
    ASSERT_EQ(m.write(text("left for delete")), 15);
}

TEST(StreamMem, ACallersBufferIsNeverHandedOver) {
    const Bytes given = text("abc");
    Bytes buffer(4);
    Mem m;
    void *data = &buffer;
    int64_t size = -1;
    ASSERT_EQ(ek_stream_mem_open_read(m.s, given.data(), 3), EK_OK);
    EXPECT_EQ(ek_stream_mem_take_buffer(m.s, &data, &size), EK_EXIST_ERROR);
    const void *seen = nullptr;
    ASSERT_EQ(ek_stream_mem_get_buffer(m.s, &seen, &size), EK_OK);
    EXPECT_EQ(seen, given.data());  // borrowed, not copied
    EXPECT_EQ(size, 3);
    EXPECT_EQ(m.write(text("x")), EK_WRITE_ERROR);
    EXPECT_EQ(ek_stream_mem_error(m.s), EBADF);
    ASSERT_EQ(ek_stream_mem_close(m.s), EK_OK);

    ASSERT_EQ(ek_stream_mem_open_fixed(m.s, buffer.data(), 4), EK_OK);
    ASSERT_EQ(m.write(text("xy")), 2);
    EXPECT_EQ(ek_stream_mem_take_buffer(m.s, &data, &size), EK_EXIST_ERROR);
    EXPECT_EQ(data, &buffer);
    ASSERT_EQ(ek_stream_mem_get_buffer(m.s, &seen, &size), EK_OK);
    EXPECT_EQ(seen, buffer.data());
    EXPECT_EQ(size, 2);
}

TEST(StreamMem, Properties) {
    Mem m;
    EXPECT_EQ(m.prop(EK_STREAM_PROP_SIZE_MAX), kNoLimit);
    int64_t value = 7;
    EXPECT_EQ(ek_stream_mem_get_prop_int64(m.s, EK_STREAM_PROP_TOTAL_IN_MAX, &value),
              EK_EXIST_ERROR);
    EXPECT_EQ(value, 7);
    for (int64_t bad : {int64_t{-1}, kNoLimit + 1, INT64_MIN, INT64_MAX}) {
        EXPECT_EQ(ek_stream_mem_set_prop_int64(m.s, EK_STREAM_PROP_SIZE_MAX, bad), EK_PARAM_ERROR)
            << bad;
    }
    EXPECT_EQ(m.prop(EK_STREAM_PROP_SIZE_MAX), kNoLimit);
    EXPECT_EQ(ek_stream_mem_set_prop_int64(m.s, EK_STREAM_PROP_TOTAL_IN, 0), EK_EXIST_ERROR);
    EXPECT_EQ(ek_stream_mem_set_prop_int64(m.s, EK_STREAM_PROP_TOTAL_OUT, 0), EK_EXIST_ERROR);

    // Both totals count both directions, from the last open on.
    ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
    ASSERT_EQ(m.write(text("0123456789")), 10);
    ASSERT_EQ(ek_stream_mem_seek(m.s, 0, EK_SEEK_SET), EK_OK);
    ASSERT_EQ(m.read(4).size(), 4u);
    EXPECT_EQ(m.prop(EK_STREAM_PROP_TOTAL_IN), 14);
    EXPECT_EQ(m.prop(EK_STREAM_PROP_TOTAL_OUT), 14);

    // A limit lowered below what is held drops nothing; a write that ends
    // past it fails, also over bytes held.
    ASSERT_EQ(ek_stream_mem_set_prop_int64(m.s, EK_STREAM_PROP_SIZE_MAX, 5), EK_OK);
    EXPECT_EQ(m.held().size(), 10u);
    EXPECT_EQ(m.write(text("ab")), EK_WRITE_ERROR);  // would end at 6
    ASSERT_EQ(ek_stream_mem_seek(m.s, 1, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(m.write(text("ab")), 2);
    EXPECT_EQ(m.held(), text("0ab3456789"));

    ASSERT_EQ(ek_stream_mem_close(m.s), EK_OK);
    ASSERT_EQ(ek_stream_mem_open(m.s, nullptr, EK_OPEN_MODE_READ), EK_OK);
    EXPECT_EQ(m.prop(EK_STREAM_PROP_TOTAL_IN), 0);
    EXPECT_EQ(m.prop(EK_STREAM_PROP_SIZE_MAX), 5);  // kept across opens
}

TEST(StreamMem, Refusals) {
    Mem m;
    Bytes buffer(4);
    const void *seen = nullptr;
    void *taken = nullptr;
    int64_t size = 0;
    EXPECT_EQ(ek_stream_mem_open_read(nullptr, buffer.data(), 4), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_open_read(m.s, buffer.data(), -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_open_read(m.s, nullptr, 1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_open_fixed(m.s, buffer.data(), -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_open_fixed(m.s, nullptr, 1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_open_write(nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_open(nullptr, nullptr, EK_OPEN_MODE_WRITE), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_is_open(nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_get_buffer(m.s, nullptr, &size), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_get_buffer(m.s, &seen, nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_take_buffer(m.s, nullptr, &size), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_take_buffer(m.s, &taken, nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_get_prop_int64(m.s, EK_STREAM_PROP_SIZE_MAX, nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_error(nullptr), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_close(nullptr), EK_PARAM_ERROR);

    // Not open: the type's own answers, and the dispatch's before them.
    EXPECT_EQ(ek_stream_mem_is_open(m.s), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_mem_read(m.s, buffer.data(), 1), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_mem_write(m.s, buffer.data(), 1), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_mem_tell(m.s), EK_TELL_ERROR);
    EXPECT_EQ(ek_stream_mem_seek(m.s, 0, EK_SEEK_SET), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_read(m.s, buffer.data(), 1), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_close(m.s), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_mem_close(m.s), EK_OK);
    EXPECT_EQ(ek_stream_mem_error(m.s), 0);  // refusals are no failures of the stream

    ASSERT_EQ(ek_stream_mem_open_write(m.s), EK_OK);
    EXPECT_EQ(ek_stream_mem_read(m.s, buffer.data(), -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_read(m.s, nullptr, 1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_write(m.s, buffer.data(), -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_write(m.s, nullptr, 1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_mem_write(m.s, nullptr, 0), 0);
    EXPECT_EQ(m.held(), Bytes{});
}

}  // namespace
