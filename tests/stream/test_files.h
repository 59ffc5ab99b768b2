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
#include "sample_data.h"
#include "scratch_files.h"

namespace ek_test {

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
