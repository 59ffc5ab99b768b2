// The deflate stream on file streams against real peers: the gzip program and
// python3's zlib, in both directions.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ek/ek_stream_os.h"
#include "zlib_test_util.h"

namespace {

using ek_test::Bytes;
using ek_test::MemBuffer;
using ek_test::read_file;
using ek_test::run;
using ek_test::write_file;
using ek_test::ZlibStream;

// A deflate stream stacked on a file stream, the way the tool stacks them.
class FileStack {
  public:
    // Window and level go to the ZlibStream before its open, which is when they take effect. The
    // file is opened first, then the deflate stream with no path of its own, and the file becomes
    // its base last.
    FileStack(const std::string &path, int32_t direction, int64_t window, int64_t level)
        : zlib_(window, level) {
        file_ = ek_stream_os_create(nullptr);
        const int32_t file_mode = direction == EK_OPEN_MODE_WRITE
                                      ? EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE
                                      : EK_OPEN_MODE_READ;
        EXPECT_EQ(ek_stream_os_open(file_, path.c_str(), file_mode), EK_OK);
        EXPECT_EQ(ek_stream_zlib_open(zlib_.get(), nullptr, direction), EK_OK);
        ek_stream_set_base(zlib_.get(), file_);
    }
    // Runs whether or not close() was called. The file stream is deleted here, before the zlib_
    // member's own destructor runs after this body.
    ~FileStack() {
        ek_stream_os_close(file_);
        ek_stream_os_delete(&file_);
    }
    ek_stream *zlib() const { return zlib_.get(); }
    // Closes the deflate stream, then the file; the deflate stream's result.
    int32_t close() {
        // The deflate stream closes first so its tail still reaches an open file.
        const int32_t result = ek_stream_zlib_close(zlib_.get());
        EXPECT_EQ(ek_stream_os_close(file_), EK_OK);
        return result;
    }

  private:
    ZlibStream zlib_;
    ek_stream *file_ = nullptr;
};

// Copies the input through the deflate stream into the file. TOTAL_IN already matches before
// close, but TOTAL_OUT is compared with the file size only after close, because the tail is
// written then.
void write_through(const std::string &path, const Bytes &input, int64_t window, int64_t level) {
    FileStack stack(path, EK_OPEN_MODE_WRITE, window, level);
    MemBuffer source(input);
    EXPECT_EQ(ek_stream_copy_to_end(stack.zlib(), source.handle()), EK_OK);
    EXPECT_EQ(ZlibStream::prop_of(stack.zlib(), EK_STREAM_PROP_TOTAL_IN),
              static_cast<int64_t>(input.size()));
    EXPECT_EQ(stack.close(), EK_OK);
    EXPECT_EQ(ZlibStream::prop_of(stack.zlib(), EK_STREAM_PROP_TOTAL_OUT),
              static_cast<int64_t>(std::filesystem::file_size(path)));
}

// Level -1 here, since reading never uses it. The stream must have taken the whole file and
// produced exactly the bytes returned.
Bytes read_through(const std::string &path, int64_t window) {
    FileStack stack(path, EK_OPEN_MODE_READ, window, -1);
    MemBuffer target;
    EXPECT_EQ(ek_stream_copy_to_end(target.handle(), stack.zlib()), EK_OK);
    const Bytes out = target.bytes();
    EXPECT_EQ(ZlibStream::prop_of(stack.zlib(), EK_STREAM_PROP_TOTAL_IN),
              static_cast<int64_t>(std::filesystem::file_size(path)));
    EXPECT_EQ(ZlibStream::prop_of(stack.zlib(), EK_STREAM_PROP_TOTAL_OUT),
              static_cast<int64_t>(out.size()));
    EXPECT_EQ(stack.close(), EK_OK);
    return out;
}

TEST(StreamZlibPeer, GzipBothWays) {
    ek_test::TempDir dir;
    // Empty and one-byte inputs, sizes at and just past 32767, and 2 MiB (2 << 20).
    const size_t sizes[] = {0, 1, 32767, 32768, 2 << 20};
    const int levels[] = {-1, 0, 1, 6, 9};
    for (const size_t size : sizes) {
        const Bytes input = ek_test::sample_bytes(size, static_cast<uint32_t>(size));
        const std::string plain = dir.file("plain");
        write_file(plain, input);
        for (const int level : levels) {
            SCOPED_TRACE(testing::Message() << size << " bytes, level " << level);
            const std::string ours = dir.file("ours.gz");
            write_through(ours, input, 31, level);
            EXPECT_EQ(run("gzip -t '" + ours + "'"), 0);
            EXPECT_EQ(run("gzip -dc '" + ours + "' | cmp -s - '" + plain + "'"), 0);

            const std::string theirs = dir.file("theirs.gz");
            // gzip is given only levels 1 to 9, so levels -1 and 0 are read back from files gzip
            // wrote at level 6.
            const int their_level = level < 1 ? 6 : level;
            ASSERT_EQ(run("gzip -" + std::to_string(their_level) + " -c '" + plain + "' > '" +
                          theirs + "'"),
                      0);
            // Each pass pairs our file, checked by gzip, with gzip's file, read by us.
            EXPECT_EQ(read_through(theirs, 31), input);
        }
    }
}

// Raw deflate (the default window) and the zlib wrapper, against python3.
TEST(StreamZlibPeer, RawAndZlibWrapperBothWays) {
    ek_test::TempDir dir;
    const Bytes input = ek_test::sample_bytes(200000);
    const std::string plain = dir.file("plain");
    write_file(plain, input);
    // Negative windows give raw deflate and positive ones the zlib wrapper; 15 is zlib's largest
    // window and 9 a small one.
    for (const int window : {-15, -9, 15, 9}) {
        SCOPED_TRACE(testing::Message() << "window " << window);
        const std::string ours = dir.file("ours"), back = dir.file("back");
        write_through(ours, input, window, 9);
        ASSERT_EQ(ek_test::python_zlib("decompress", ours, back, window), 0);
        EXPECT_EQ(read_file(back), input);

        const std::string theirs = dir.file("theirs");
        ASSERT_EQ(ek_test::python_zlib("compress", plain, theirs, window, 1), 0);
        EXPECT_EQ(read_through(theirs, window), input);
    }
}

// Read as gzip, only the first member counts; every later read gives 0.
TEST(StreamZlibPeer, TwoGzipMembers) {
    ek_test::TempDir dir;
    const Bytes first = ek_test::sample_bytes(50000, 1), second = ek_test::sample_bytes(50000, 2);
    write_file(dir.file("a"), first);
    write_file(dir.file("b"), second);
    const std::string both = dir.file("both.gz");
    // gzip -c with two input files writes one member per file, one after the other.
    ASSERT_EQ(run("gzip -c '" + dir.file("a") + "' '" + dir.file("b") + "' > '" + both + "'"), 0);

    FileStack stack(both, EK_OPEN_MODE_READ, 31, -1);
    Bytes got(first.size() + 100);
    // The buffer has 100 bytes to spare, yet the read gives exactly the first member and stops
    // there.
    EXPECT_EQ(ek_stream_read(stack.zlib(), got.data(), static_cast<int32_t>(got.size())),
              static_cast<int32_t>(first.size()));
    got.resize(first.size());
    EXPECT_EQ(got, first);
    uint8_t more[100];
    EXPECT_EQ(ek_stream_read(stack.zlib(), more, 100), 0);
    EXPECT_EQ(ek_stream_read(stack.zlib(), more, 100), 0);
    EXPECT_EQ(stack.close(), EK_OK);
}

// A gzip file cut short gives its data, then EK_BUF_ERROR, then a failed close.
TEST(StreamZlibPeer, CutShortGzip) {
    ek_test::TempDir dir;
    const Bytes input = ek_test::sample_bytes(300000);
    write_file(dir.file("plain"), input);
    const std::string gz = dir.file("cut.gz");
    ASSERT_EQ(run("gzip -c '" + dir.file("plain") + "' > '" + gz + "'"), 0);
    // Cut to half its size, which loses the trailer and much of the data.
    std::filesystem::resize_file(gz, std::filesystem::file_size(gz) / 2);

    FileStack stack(gz, EK_OPEN_MODE_READ, 31, -1);
    uint8_t piece[16384];
    size_t produced = 0;
    int32_t got;
    while ((got = ek_stream_read(stack.zlib(), piece, sizeof piece)) > 0) {
        ASSERT_EQ(got, 16384) << "every read fills the buffer until the input runs out";
        EXPECT_TRUE(std::equal(piece, piece + got, input.begin() + static_cast<long>(produced)));
        produced += static_cast<size_t>(got);
    }
    EXPECT_GT(produced, 0u);
    // Z_BUF_ERROR is saved because the input ran out before the compressed data ended.
    EXPECT_EQ(got, EK_BUF_ERROR);
    EXPECT_EQ(ek_stream_zlib_error(stack.zlib()), Z_BUF_ERROR);
    EXPECT_EQ(ek_stream_read(stack.zlib(), piece, sizeof piece), EK_BUF_ERROR) << "sticky";
    // Close reports the failure that the read saved.
    EXPECT_EQ(stack.close(), EK_CLOSE_ERROR);
}

// Read as gzip, raw deflate and the zlib wrapper are refused on the first read.
TEST(StreamZlibPeer, WrongWrapperReadAsGzip) {
    ek_test::TempDir dir;
    write_file(dir.file("plain"), ek_test::sample_bytes(5000));
    for (const int window : {-15, 15}) {
        SCOPED_TRACE(testing::Message() << "made with window " << window);
        const std::string packed = dir.file("packed");
        // python3 writes raw deflate for -15 and the zlib wrapper for 15; neither has a gzip
        // header.
        ASSERT_EQ(ek_test::python_zlib("compress", dir.file("plain"), packed, window), 0);
        FileStack stack(packed, EK_OPEN_MODE_READ, 31, -1);
        uint8_t piece[1024];
        EXPECT_EQ(ek_stream_read(stack.zlib(), piece, sizeof piece), EK_DATA_ERROR);
        EXPECT_EQ(ek_stream_zlib_error(stack.zlib()), Z_DATA_ERROR);
        EXPECT_EQ(stack.close(), EK_CLOSE_ERROR);
    }
}

// zlib data made with a preset dictionary cannot be read: a negative status,
// never a count, and 2 (Z_NEED_DICT) saved.
TEST(StreamZlibPeer, PresetDictionary) {
    ek_test::TempDir dir;
    write_file(dir.file("plain"), ek_test::sample_bytes(5000));
    const std::string packed = dir.file("packed");
    ASSERT_EQ(ek_test::python_zlib("compress", dir.file("plain"), packed, 15, 6, "wendle stream"),
              0);
    // Read with window 15, the zlib wrapper the data was made with, so the failure comes from the
    // dictionary alone.
    FileStack stack(packed, EK_OPEN_MODE_READ, 15, -1);
    uint8_t piece[1024];
    EXPECT_EQ(ek_stream_read(stack.zlib(), piece, sizeof piece), EK_DATA_ERROR);
    EXPECT_EQ(ek_stream_zlib_error(stack.zlib()), Z_NEED_DICT);
    // A second read fails in the same way.
    EXPECT_EQ(ek_stream_read(stack.zlib(), piece, sizeof piece), EK_DATA_ERROR);
    EXPECT_EQ(stack.close(), EK_CLOSE_ERROR);
}

}  // namespace
