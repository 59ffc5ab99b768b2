// The file stream holder of the tests.
#ifndef EK_TESTS_FILE_STREAM_H
#define EK_TESTS_FILE_STREAM_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ek/ek_stream_os.h"

namespace ek_test {

// A file stream; opened when a path is given, closed and deleted at the end.
class FileStream {
  public:
    FileStream() { ek_stream_os_create(&stream_); }
    FileStream(const std::string &path, int32_t mode) : FileStream() {
        EXPECT_EQ(ek_stream_os_open(stream_, path.c_str(), mode), EK_OK) << path;
    }
    ~FileStream() {
        ek_stream_os_close(stream_);
        ek_stream_os_delete(&stream_);
    }
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    ek_stream *handle() const { return stream_; }

  private:
    ek_stream *stream_ = nullptr;
};

}  // namespace ek_test

#endif  // EK_TESTS_FILE_STREAM_H
