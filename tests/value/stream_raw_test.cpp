// The raw pass-through stream over a real file and over a memory stream.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ek/ek_stream_raw.h"
#include "file_stream.h"
#include "mem_stream.h"
#include "scratch_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ek_test::MemStream;

// Byte i holds i modulo 256; files here hold at most 100 bytes, so each byte value equals its
// offset, which the seek test relies on when it reads byte 90.
Bytes counting(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

// A raw stream, deleted at the end; its base is the caller's.
class RawStream {
  public:
    explicit RawStream(ek_stream *base) {
        // Create both returns the new stream and stores it through the pointer; the check requires
        // the two to agree, and the base is set only when creation succeeded.
        EXPECT_EQ(ek_stream_raw_create(&stream_), stream_);
        if (stream_ != nullptr)
            ek_stream_set_base(stream_, base);
    }
    // Only the raw stream is deleted; CreateAndDelete shows that deletion neither closes nor frees
    // the base.
    ~RawStream() { ek_stream_raw_delete(&stream_); }
    RawStream(const RawStream &) = delete;
    RawStream &operator=(const RawStream &) = delete;

    ek_stream *handle() const { return stream_; }
    int64_t prop(int32_t id) const {
        // -999 shows up in a failure if the getter leaves the value unwritten; the status is
        // checked as well.
        int64_t value = -999;
        EXPECT_EQ(ek_stream_get_prop_int64(stream_, id, &value), EK_OK);
        return value;
    }

  private:
    ek_stream *stream_ = nullptr;
};

// A 100-byte file holding the bytes 0 to 99.
class RawOverFile : public ::testing::Test {
  protected:
    void SetUp() override { ek_test::write_file(path_, counting(100)); }

    ek_test::TempDir dir_;
    // path_ is initialized after dir_ because it is declared after it, so dir_.file already has
    // the directory; SetUp writes the bytes 0 to 99 before every test.
    const std::string path_ = dir_.file("hundred.bin");
};

// A limit of 1 is the smallest that limits: it must not read as "no limit".
TEST_F(RawOverFile, LimitStopsReading) {
    for (const int64_t limit : {int64_t{40}, int64_t{1}}) {
        SCOPED_TRACE(limit);
        const auto count = static_cast<size_t>(limit);
        ek_test::FileStream file(path_, EK_OPEN_MODE_READ);
        RawStream raw(file.handle());
        ASSERT_EQ(ek_stream_set_prop_int64(raw.handle(), EK_STREAM_PROP_TOTAL_IN_MAX, limit),
                  EK_OK);
        // The limit is set before open, and the reads below show that open keeps it.
        ASSERT_EQ(ek_stream_open(raw.handle(), nullptr, EK_OPEN_MODE_READ), EK_OK);

        Bytes buffer(16384);
        // A 16384-byte read delivers exactly the limit, the next delivers 0 rather than an error,
        // both counters equal the limit, and the file's own position shows the base was asked for
        // no more.
        EXPECT_EQ(ek_stream_read(raw.handle(), buffer.data(), 16384), limit);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + limit), counting(count));
        EXPECT_EQ(ek_stream_read(raw.handle(), buffer.data(), 16384), 0);
        EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_IN), limit);
        EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_OUT), limit);
        EXPECT_EQ(ek_stream_tell(file.handle()), limit);
    }
}

TEST_F(RawOverFile, NoLimitBelowOne) {
    // 0 and -5 both mean no limit: the whole 100-byte file comes through in one read. The raw
    // setter is called directly, and reading works without opening the raw stream because the file
    // is already open.
    for (const int64_t limit : {int64_t{0}, int64_t{-5}}) {
        SCOPED_TRACE(limit);
        ek_test::FileStream file(path_, EK_OPEN_MODE_READ);
        RawStream raw(file.handle());
        ASSERT_EQ(ek_stream_raw_set_prop_int64(raw.handle(), EK_STREAM_PROP_TOTAL_IN_MAX, limit),
                  EK_OK);
        Bytes buffer(16384);
        EXPECT_EQ(ek_stream_read(raw.handle(), buffer.data(), 16384), 100);
        EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_IN), 100);
    }
}

TEST_F(RawOverFile, WritesAndReadsCountAlike) {
    ek_test::FileStream file(path_, EK_OPEN_MODE_READ | EK_OPEN_MODE_WRITE | EK_OPEN_MODE_APPEND);
    RawStream raw(file.handle());
    const Bytes ten(10, 0xAB);
    // Writing counts like reading: 10 bytes written make total in 10, and after 5 bytes read both
    // counters stand at 15.
    EXPECT_EQ(ek_stream_write(raw.handle(), ten.data(), 10), 10);
    EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_IN), 10);

    ASSERT_EQ(ek_stream_seek(raw.handle(), 0, EK_SEEK_SET), EK_OK);
    Bytes five(5);
    EXPECT_EQ(ek_stream_read(raw.handle(), five.data(), 5), 5);
    // Append mode sends the write to the end, so the first five bytes read back are still 0 to 4
    // and the file grows to 110.
    EXPECT_EQ(five, counting(5));
    EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_IN), 15);
    EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_OUT), 15);
    // The file is closed before its size is read back from disk.
    ASSERT_EQ(ek_stream_close(file.handle()), EK_OK);
    EXPECT_EQ(ek_test::read_file(path_).size(), 110u);
}

TEST_F(RawOverFile, SeekAndTellPassThrough) {
    ek_test::FileStream file(path_, EK_OPEN_MODE_READ);
    RawStream raw(file.handle());
    EXPECT_EQ(ek_stream_seek(raw.handle(), 30, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(ek_stream_tell(raw.handle()), 30);
    // Seeks go to the base, whose own position follows.
    EXPECT_EQ(ek_stream_tell(file.handle()), 30);
    EXPECT_EQ(ek_stream_seek(raw.handle(), -10, EK_SEEK_END), EK_OK);
    // -10 from the end of 100 bytes is 90.
    EXPECT_EQ(ek_stream_tell(raw.handle()), 90);
    // A negative absolute position is refused and leaves the position at 90, as the byte read next
    // shows.
    EXPECT_EQ(ek_stream_seek(raw.handle(), -1, EK_SEEK_SET), EK_SEEK_ERROR);

    uint8_t byte = 0;
    EXPECT_EQ(ek_stream_read(raw.handle(), &byte, 1), 1);
    EXPECT_EQ(byte, 90);
    EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_IN), 1);  // seeks are not counted
}

TEST_F(RawOverFile, CloseLeavesBaseOpen) {
    ek_test::FileStream file(path_, EK_OPEN_MODE_READ);
    RawStream raw(file.handle());
    EXPECT_EQ(ek_stream_is_open(raw.handle()), EK_OK);
    // Closing the raw stream leaves the base open and the raw stream usable: the next read returns
    // the file's first byte.
    EXPECT_EQ(ek_stream_close(raw.handle()), EK_OK);
    EXPECT_EQ(ek_stream_is_open(file.handle()), EK_OK);
    EXPECT_EQ(ek_stream_is_open(raw.handle()), EK_OK);  // open exactly when the base is
    uint8_t byte = 0xFF;
    EXPECT_EQ(ek_stream_read(raw.handle(), &byte, 1), 1);
    EXPECT_EQ(byte, 0);

    ASSERT_EQ(ek_stream_close(file.handle()), EK_OK);
    // Once the base closes, the raw stream reports not open and its reads fail with
    // EK_STREAM_ERROR.
    EXPECT_NE(ek_stream_is_open(raw.handle()), EK_OK);
    EXPECT_EQ(ek_stream_read(raw.handle(), &byte, 1), EK_STREAM_ERROR);
}

// Writes count against the limit too; once it is passed, a read delivers
// nothing and never asks the base for a negative size.
TEST(RawStream, LimitAlreadyPassed) {
    MemStream mem(counting(50));
    RawStream raw(mem.handle());
    const Bytes ten(10, 1);
    ASSERT_EQ(ek_stream_write(raw.handle(), ten.data(), 10), 10);
    // The write already brought total in to 10, so a limit of 4 leaves nothing to read: the read
    // returns 0 and the base gets no call.
    ASSERT_EQ(ek_stream_set_prop_int64(raw.handle(), EK_STREAM_PROP_TOTAL_IN_MAX, 4), EK_OK);

    uint8_t buffer[16] = {};
    EXPECT_EQ(ek_stream_read(raw.handle(), buffer, 16), 0);
    EXPECT_EQ(mem.reads, 0);

    // At the limit exactly, the base is asked for nothing.
    ASSERT_EQ(ek_stream_set_prop_int64(raw.handle(), EK_STREAM_PROP_TOTAL_IN_MAX, 10), EK_OK);
    EXPECT_EQ(ek_stream_read(raw.handle(), buffer, 16), 0);
    EXPECT_EQ(mem.read_sizes, (std::vector<int32_t>{0}));

    // Raising it again lets reads continue.
    ASSERT_EQ(ek_stream_set_prop_int64(raw.handle(), EK_STREAM_PROP_TOTAL_IN_MAX, 13), EK_OK);
    // 13 minus the 10 already counted lets 3 of the 16 requested bytes through, bringing total in
    // to 13.
    EXPECT_EQ(ek_stream_read(raw.handle(), buffer, 16), 3);
    EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_IN), 13);
}

TEST(RawStream, Properties) {
    MemStream mem;
    RawStream raw(mem.handle());
    struct Case {
        int32_t id;
        int32_t get;
        int32_t set;
    };
    // Only the two counters can be read and only the limit can be set; every other id, 0 included,
    // answers EK_EXIST_ERROR and leaves the value at 1234. The counters read 0 because nothing was
    // read or written.
    const Case cases[] = {
        {EK_STREAM_PROP_TOTAL_IN, EK_OK, EK_EXIST_ERROR},
        {EK_STREAM_PROP_TOTAL_IN_MAX, EK_EXIST_ERROR, EK_OK},
        {EK_STREAM_PROP_TOTAL_OUT, EK_OK, EK_EXIST_ERROR},
        {EK_STREAM_PROP_TOTAL_OUT_MAX, EK_EXIST_ERROR, EK_EXIST_ERROR},
        {EK_STREAM_PROP_HEADER_SIZE, EK_EXIST_ERROR, EK_EXIST_ERROR},
        {EK_STREAM_PROP_COMPRESS_LEVEL, EK_EXIST_ERROR, EK_EXIST_ERROR},
        {EK_STREAM_PROP_COMPRESS_WINDOW, EK_EXIST_ERROR, EK_EXIST_ERROR},
        {0, EK_EXIST_ERROR, EK_EXIST_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        int64_t value = 1234;
        EXPECT_EQ(ek_stream_get_prop_int64(raw.handle(), c.id, &value), c.get);
        EXPECT_EQ(value, c.get == EK_OK ? 0 : 1234);
        EXPECT_EQ(ek_stream_set_prop_int64(raw.handle(), c.id, 7), c.set);
    }
    // Only the limit was set: the counters are untouched.
    EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_IN), 0);
    // A null value pointer is refused.
    EXPECT_EQ(ek_stream_raw_get_prop_int64(raw.handle(), EK_STREAM_PROP_TOTAL_IN, nullptr),
              EK_PARAM_ERROR);
}

TEST(RawStream, BaseFailuresPassThroughUncounted) {
    MemStream mem(counting(10));
    mem.fail_read = EK_READ_ERROR;
    mem.fail_write = EK_WRITE_ERROR;
    mem.error_value = 7;
    RawStream raw(mem.handle());
    uint8_t buffer[4] = {};
    // Negative statuses from the base come back unchanged and the error slot forwards the base's
    // value 7; failed calls add nothing to either counter.
    EXPECT_EQ(ek_stream_read(raw.handle(), buffer, 4), EK_READ_ERROR);
    EXPECT_EQ(ek_stream_write(raw.handle(), buffer, 4), EK_WRITE_ERROR);
    EXPECT_EQ(ek_stream_error(raw.handle()), 7);
    EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_IN), 0);
    EXPECT_EQ(raw.prop(EK_STREAM_PROP_TOTAL_OUT), 0);
}

TEST(RawStream, NegativeSizesAreRefused) {
    MemStream mem(counting(10));
    RawStream raw(mem.handle());
    ASSERT_EQ(ek_stream_set_prop_int64(raw.handle(), EK_STREAM_PROP_TOTAL_IN_MAX, 5), EK_OK);
    uint8_t buffer[4] = {};
    // A size of -1 is refused by the raw functions themselves, with a limit in force; the counts
    // show the base was never called.
    EXPECT_EQ(ek_stream_raw_read(raw.handle(), buffer, -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_raw_write(raw.handle(), buffer, -1), EK_PARAM_ERROR);
    EXPECT_EQ(mem.reads + mem.writes, 0);
}

TEST(RawStream, WithoutBase) {
    RawStream raw(nullptr);
    uint8_t buffer[4] = {};
    // With no base, reads and writes of 4 bytes are refused, a 0-byte write returns 0, is-open
    // gives EK_STREAM_ERROR and the error slot EK_PARAM_ERROR.
    EXPECT_EQ(ek_stream_raw_read(raw.handle(), buffer, 4), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_raw_write(raw.handle(), buffer, 4), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_raw_write(raw.handle(), buffer, 0), 0);
    EXPECT_EQ(ek_stream_raw_is_open(raw.handle()), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_raw_error(raw.handle()), EK_PARAM_ERROR);
    // Through the generic entry the same read reports EK_STREAM_ERROR, not the EK_PARAM_ERROR of
    // the raw read.
    EXPECT_EQ(ek_stream_read(raw.handle(), buffer, 4), EK_STREAM_ERROR);
    // Open and close succeed without a base.
    EXPECT_EQ(ek_stream_raw_open(raw.handle(), nullptr, 0), EK_OK);
    EXPECT_EQ(ek_stream_raw_close(raw.handle()), EK_OK);
}

TEST(RawStream, CreateAndDelete) {
    // Create accepts a null handle pointer and still returns a stream with the raw table and no
    // base; deleting it through the generic call nulls the pointer.
    ek_stream *stream = ek_stream_raw_create(nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->vtbl, &ek_stream_raw_vtbl);
    EXPECT_EQ(stream->base, nullptr);
    ek_stream_delete(&stream);  // through the table
    EXPECT_EQ(stream, nullptr);

    MemStream mem;
    ek_stream *handle = nullptr;
    ek_stream_raw_create(&handle);
    ek_stream_set_base(handle, mem.handle());
    ek_stream_raw_delete(&handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(mem.closes, 0);  // the base is neither closed nor freed
    EXPECT_TRUE(mem.open);
    // Deleting an already-nulled handle, and passing no handle pointer at all, must both return
    // without effect.
    ek_stream_raw_delete(&handle);
    ek_stream_raw_delete(nullptr);
}

}  // namespace
