// Files for stream tests: the scratch directory and file helpers, sample data
// and shell commands for the real peers.
#ifndef EK_TESTS_STREAM_TEST_FILES_H
#define EK_TESTS_STREAM_TEST_FILES_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer_program.h"
#include "scratch_files.h"

namespace ek_test {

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

// Runs a shell command; its exit status, or -1 when it did not exit. A
// missing program at its start fails the test with its name.
inline int run(const std::string &command) {
    if (!expect_program_of(command))
        return -1;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ek_test

#endif  // EK_TESTS_STREAM_TEST_FILES_H
