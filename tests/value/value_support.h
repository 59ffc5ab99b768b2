// Test helpers of the value, search and raw stream tests: a scratch
// directory, and a file stream that closes and deletes itself.
#ifndef EK_TESTS_VALUE_SUPPORT_H
#define EK_TESTS_VALUE_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ek/ek_stream_os.h"

namespace ek_test {

// A directory of its own for each test, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ek_value_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string file(const std::string &name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

#endif  // EK_TESTS_VALUE_SUPPORT_H
