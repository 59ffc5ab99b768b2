// The file stream over real files: the mode strings, errno kept in `error`,
// ends of files, positions, closing, and how the dispatch guards it.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ek/ek_stream_os.h"
#include "test_files.h"

namespace {

using ek_test::Bytes;
using ek_test::read_file;
using ek_test::write_file;

constexpr int32_t kKeptError = 12345;  // marks an `error` that must stay untouched

// Ten bytes, so an append starts at 10 and a 16-byte read answers 10.
const Bytes kDigits = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

// Each test gets a fresh, unopened file stream. The destructor closes before deleting, whatever
// state the test left; ClosedStream shows close answers EK_OK on a stream that is not open.
class StreamOs : public testing::Test {
  protected:
    ~StreamOs() override {
        ek_stream_os_close(stream);
        ek_stream_os_delete(&stream);
    }
    // The handle is the ek_stream_os record itself, so the cast lets tests set and read its error
    // field directly.
    ek_stream_os *record() { return reinterpret_cast<ek_stream_os *>(stream); }

    ek_test::TempDir dir;
    // create with nullptr answers the new handle without storing it anywhere else.
    ek_stream *stream = ek_stream_os_create(nullptr);
};

// The rows trace the mode rules. Without READ, APPEND or CREATE the open is refused and the file
// is not touched. READ alone opens read-only, so writing fails with EBADF. APPEND starts at the
// end (10) and needs the file to exist, giving ENOENT otherwise. CREATE makes the file or empties
// it, starting at 0.
TEST_F(StreamOs, ModeTable) {
    struct Case {
        int32_t flags;
        bool existing;  // the file holds "0123456789" before the open
        int32_t opened;
        int32_t error;         // `error` afterwards
        int64_t position;      // tell right after the open
        int32_t write_result;  // of writing "XY" next
        const char *content;   // the file after close; null: it does not exist
    };
    const Case cases[] = {
        {0, true, EK_OPEN_ERROR, kKeptError, 0, 0, "0123456789"},
        {EK_OPEN_MODE_WRITE, true, EK_OPEN_ERROR, kKeptError, 0, 0, "0123456789"},
        {EK_OPEN_MODE_READ | EK_OPEN_MODE_WRITE, true, EK_OPEN_ERROR, kKeptError, 0, 0,
         "0123456789"},
        {EK_OPEN_MODE_WRITE, false, EK_OPEN_ERROR, kKeptError, 0, 0, nullptr},
        {EK_OPEN_MODE_READ, true, EK_OK, EBADF, 0, EK_WRITE_ERROR, "0123456789"},
        {EK_OPEN_MODE_READ, false, EK_OPEN_ERROR, ENOENT, 0, 0, nullptr},
        {EK_OPEN_MODE_READ | EK_OPEN_MODE_APPEND, true, EK_OK, EBADF, 10, EK_WRITE_ERROR,
         "0123456789"},
        {EK_OPEN_MODE_WRITE | EK_OPEN_MODE_APPEND, true, EK_OK, kKeptError, 10, 2, "0123456789XY"},
        {EK_OPEN_MODE_WRITE | EK_OPEN_MODE_APPEND, false, EK_OPEN_ERROR, ENOENT, 0, 0, nullptr},
        {EK_OPEN_MODE_APPEND, true, EK_OK, kKeptError, 10, 2, "0123456789XY"},
        {EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE, true, EK_OK, kKeptError, 0, 2, "XY"},
        {EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE, false, EK_OK, kKeptError, 0, 2, "XY"},
        {EK_OPEN_MODE_READ | EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE, true, EK_OK, kKeptError, 0,
         2, "XY"},
        {EK_OPEN_MODE_CREATE, false, EK_OK, kKeptError, 0, 2, "XY"},
    };
    // Gives each row its own file, so no row sees a file that an earlier row left behind.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << (c.existing ? " existing" : ""));
        const std::string path = dir.file("f" + std::to_string(n++));
        if (c.existing)
            write_file(path, kDigits);
        // Presetting error shows which rows leave it untouched and which overwrite it with an
        // errno.
        record()->error = kKeptError;
        ASSERT_EQ(ek_stream_os_open(stream, path.c_str(), c.flags), c.opened);
        if (c.opened == EK_OK) {
            EXPECT_EQ(ek_stream_os_tell(stream), c.position);
            EXPECT_EQ(ek_stream_os_write(stream, "XY", 2), c.write_result);
            EXPECT_EQ(ek_stream_os_close(stream), EK_OK);
        }
        // Read after close, so an errno set by open or write must survive the close.
        EXPECT_EQ(ek_stream_os_error(stream), c.error);
        // Every row ends with the stream closed, which lets the next row open on the same stream.
        EXPECT_EQ(ek_stream_os_is_open(stream), EK_OPEN_ERROR);
        if (c.content == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            const std::string content = c.content;
            EXPECT_EQ(read_file(path), Bytes(content.begin(), content.end()));
        }
    }
}

// A null path is refused with EK_PARAM_ERROR and leaves error at 0. Real failures store their
// errno, and calling os_seek directly lets -1 from the start reach the system, which answers
// EINVAL.
TEST_F(StreamOs, ErrnoKept) {
    EXPECT_EQ(ek_stream_os_error(stream), 0);
    EXPECT_EQ(ek_stream_os_open(stream, nullptr, EK_OPEN_MODE_READ), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_os_error(stream), 0);

    // An empty name gives the directory itself, so the open fails with EISDIR.
    EXPECT_EQ(
        ek_stream_os_open(stream, dir.file("").c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE),
        EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_os_error(stream), EISDIR);

    const std::string path = dir.file("w");
    ASSERT_EQ(ek_stream_os_open(stream, path.c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE),
              EK_OK);
    uint8_t buffer[16];
    EXPECT_EQ(ek_stream_os_read(stream, buffer, 16), EK_READ_ERROR);
    EXPECT_EQ(ek_stream_os_error(stream), EBADF);
    EXPECT_EQ(ek_stream_os_seek(stream, -1, EK_SEEK_SET), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_os_error(stream), EINVAL);
    EXPECT_EQ(ek_stream_os_close(stream), EK_OK);
    EXPECT_EQ(ek_stream_os_error(stream), EINVAL) << "outlives close";
}

TEST_F(StreamOs, ReadsAtEndOfFile) {
    write_file(dir.file("empty"), Bytes{});
    write_file(dir.file("hundred"), ek_test::sample_bytes(100));
    // 16384 bytes, the copy piece size; the 100-byte file fills it only partly, so the first read
    // answers 100.
    uint8_t buffer[16384];
    ASSERT_EQ(ek_stream_os_open(stream, dir.file("empty").c_str(), EK_OPEN_MODE_READ), EK_OK);
    EXPECT_EQ(ek_stream_os_read(stream, buffer, 16384), 0);
    ASSERT_EQ(ek_stream_os_close(stream), EK_OK);

    ASSERT_EQ(ek_stream_os_open(stream, dir.file("hundred").c_str(), EK_OPEN_MODE_READ), EK_OK);
    EXPECT_EQ(ek_stream_os_read(stream, buffer, 16384), 100);
    EXPECT_EQ(Bytes(buffer, buffer + 100), ek_test::sample_bytes(100));
    // At the end of a file, reads answer 0 every time rather than an error.
    EXPECT_EQ(ek_stream_os_read(stream, buffer, 16384), 0);
    EXPECT_EQ(ek_stream_os_read(stream, buffer, 16384), 0);
    // A negative size is refused with EK_PARAM_ERROR before any system call, so error stays 0.
    EXPECT_EQ(ek_stream_os_read(stream, buffer, -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_os_write(stream, buffer, -1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_os_error(stream), 0) << "the end of a file is no failure";
}

// Each step is traced through the 100-byte file: 10 from the start, then 10 - 5 = 5, then 100 - 1
// = 99. Origins 3 and -1 are refused and leave the position at 99. 5 << 30 = 5368709120 lies past
// 32 bits and past the end, yet is reached and reported in full; moving back by the same amount
// returns to 0.
TEST_F(StreamOs, TellAndSeek) {
    write_file(dir.file("hundred"), ek_test::sample_bytes(100));
    ASSERT_EQ(ek_stream_os_open(stream, dir.file("hundred").c_str(), EK_OPEN_MODE_READ), EK_OK);
    struct Step {
        int64_t offset;
        int32_t origin;
        int32_t result;
        int64_t position;
    };
    constexpr int64_t kBeyond4GiB = int64_t{5} << 30;
    const Step steps[] = {
        {10, EK_SEEK_SET, EK_OK, 10},
        {-5, EK_SEEK_CUR, EK_OK, 5},
        {-1, EK_SEEK_END, EK_OK, 99},
        {0, 3, EK_SEEK_ERROR, 99},
        {0, -1, EK_SEEK_ERROR, 99},
        {kBeyond4GiB, EK_SEEK_SET, EK_OK, kBeyond4GiB},
        {-kBeyond4GiB, EK_SEEK_CUR, EK_OK, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.offset << " from " << s.origin);
        EXPECT_EQ(ek_stream_os_seek(stream, s.offset, s.origin), s.result);
        EXPECT_EQ(ek_stream_os_tell(stream), s.position);
    }
    EXPECT_EQ(ek_stream_os_error(stream), 0) << "a bad origin leaves `error` alone";

    // Through the dispatch, a negative offset from the start never reaches the file.
    EXPECT_EQ(ek_stream_seek(stream, -1, EK_SEEK_SET), EK_SEEK_ERROR);
    // Still 0, unlike the EINVAL of os_seek in ErrnoKept, which shows the dispatch refused the
    // seek itself.
    EXPECT_EQ(ek_stream_os_error(stream), 0);
    // The dispatch passes valid seeks and tells through to the file.
    EXPECT_EQ(ek_stream_seek(stream, 50, EK_SEEK_SET), EK_OK);
    EXPECT_EQ(ek_stream_tell(stream), 50);
}

// On a never-opened stream the os functions answer their own codes, while the dispatch's guard
// answers EK_STREAM_ERROR. The prop calls answer EK_PARAM_ERROR. None of these calls sets error.
TEST_F(StreamOs, ClosedStream) {
    uint8_t buffer[4];
    int64_t value = 0;
    EXPECT_EQ(ek_stream_os_is_open(stream), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_os_read(stream, buffer, 4), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_os_write(stream, buffer, 4), EK_OPEN_ERROR);
    EXPECT_EQ(ek_stream_os_tell(stream), EK_TELL_ERROR);
    EXPECT_EQ(ek_stream_os_seek(stream, 0, EK_SEEK_SET), EK_SEEK_ERROR);
    EXPECT_EQ(ek_stream_read(stream, buffer, 4), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_tell(stream), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_close(stream), EK_STREAM_ERROR);
    EXPECT_EQ(ek_stream_os_close(stream), EK_OK);
    EXPECT_EQ(ek_stream_get_prop_int64(stream, EK_STREAM_PROP_TOTAL_IN, &value), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_set_prop_int64(stream, EK_STREAM_PROP_TOTAL_IN_MAX, 1), EK_PARAM_ERROR);
    EXPECT_EQ(ek_stream_os_error(stream), 0);
}

// Closing twice directly answers EK_OK both times. Through the dispatch, the second close is
// refused with EK_STREAM_ERROR because the guard finds the stream closed.
TEST_F(StreamOs, DoubleClose) {
    const std::string path = dir.file("f");
    const int32_t create = EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE;
    ASSERT_EQ(ek_stream_os_open(stream, path.c_str(), create), EK_OK);
    EXPECT_EQ(ek_stream_os_close(stream), EK_OK);
    EXPECT_EQ(ek_stream_os_close(stream), EK_OK);

    ASSERT_EQ(ek_stream_open(stream, path.c_str(), create), EK_OK);
    EXPECT_EQ(ek_stream_close(stream), EK_OK);
    EXPECT_EQ(ek_stream_close(stream), EK_STREAM_ERROR);
}

// A second open would lose the open file; it is refused and the first stays usable.
TEST_F(StreamOs, OpenWhileOpen) {
    write_file(dir.file("a"), kDigits);
    ASSERT_EQ(ek_stream_os_open(stream, dir.file("a").c_str(), EK_OPEN_MODE_READ), EK_OK);
    EXPECT_EQ(
        ek_stream_os_open(stream, dir.file("b").c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE),
        EK_OPEN_ERROR);
    // The second open is refused before anything is created, so file b never appears.
    EXPECT_FALSE(std::filesystem::exists(dir.file("b")));
    uint8_t buffer[16];
    // The first file is still open at its start and reads all 10 bytes.
    EXPECT_EQ(ek_stream_os_read(stream, buffer, 16), 10);
}

// The write answers 8 because the bytes are buffered; the lost write only shows at close, as
// EK_CLOSE_ERROR with ENOSPC, and the stream counts as closed all the same.
TEST_F(StreamOs, CloseReportsLostWrite) {
    ASSERT_EQ(ek_stream_os_open(stream, "/dev/full", EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE),
              EK_OK);
    EXPECT_EQ(ek_stream_os_write(stream, "buffered", 8), 8);
    EXPECT_EQ(ek_stream_os_close(stream), EK_CLOSE_ERROR);
    EXPECT_EQ(ek_stream_os_error(stream), ENOSPC);
    EXPECT_EQ(ek_stream_os_is_open(stream), EK_OPEN_ERROR);
}

// 100000 bytes are six 16384-byte pieces (98304) plus 1696. The target is created through the
// generic create with the os table and opened through the dispatch, so both paths meet in one
// copy.
TEST_F(StreamOs, CopyBetweenFiles) {
    const Bytes data = ek_test::sample_bytes(100000);
    write_file(dir.file("in"), data);
    ek_stream *target = nullptr;
    ASSERT_NE(ek_stream_create(&target, ek_stream_os_get_interface()), nullptr);
    // The interface answered for the os stream is the address of ek_stream_os_vtbl.
    EXPECT_EQ(ek_stream_get_interface(target), &ek_stream_os_vtbl);
    ASSERT_EQ(ek_stream_os_open(stream, dir.file("in").c_str(), EK_OPEN_MODE_READ), EK_OK);
    ASSERT_EQ(
        ek_stream_open(target, dir.file("out").c_str(), EK_OPEN_MODE_WRITE | EK_OPEN_MODE_CREATE),
        EK_OK);
    EXPECT_EQ(ek_stream_copy_to_end(target, stream), EK_OK);
    EXPECT_EQ(ek_stream_close(target), EK_OK);
    // Delete through the dispatch frees the record and clears the handle.
    ek_stream_delete(&target);
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(read_file(dir.file("out")), data);
}

}  // namespace
