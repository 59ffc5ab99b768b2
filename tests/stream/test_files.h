// Files for stream tests: a private temporary directory per test, whole-file
// reads and writes, sample data and shell commands for the real peers.
#ifndef EK_TESTS_STREAM_TEST_FILES_H
#define EK_TESTS_STREAM_TEST_FILES_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ek_test {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with its contents when the object goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ek-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot make a temporary directory";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string file(const std::string &name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deterministic data that deflate can shrink but not to nothing: words
// picked at random, with some noise between them.
inline Bytes sample_bytes(size_t size, uint32_t seed = 1) {
    static const char *const kWords[16] = {
        "stream ", "wendle ", "deflate ", "the ", "of ", "gzip ",   "base ",  "buffer ",
        "read ",   "write ",  "zlib ",    "and ", "a ",  "window ", "level ", "close ",
    };
    Bytes out;
    out.reserve(size + 8);
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        state = state * 1664525u + 1013904223u;
        if ((state >> 28) < 3) {
            out.push_back(static_cast<uint8_t>(state >> 16));
        } else {
            for (const char *c = kWords[(state >> 20) & 15]; *c != 0; ++c)
                out.push_back(static_cast<uint8_t>(*c));
        }
    }
    out.resize(size);
    return out;
}

// Runs a shell command; its exit status, or -1 when it did not exit.
inline int run(const std::string &command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ek_test

#endif  // EK_TESTS_STREAM_TEST_FILES_H
