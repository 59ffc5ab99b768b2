// Running the built ekgz, and its peers, as shell commands in a scratch
// directory, and the files the tests make and look at there.
#ifndef EK_TESTS_EKGZ_SUPPORT_H
#define EK_TESTS_EKGZ_SUPPORT_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peer_program.h"
#include "sample_data.h"
#include "scratch_files.h"

namespace ekgz_test {

namespace fs = std::filesystem;

struct Result {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status, or 1000 + the signal that ended it
};

// Runs `command` with sh in `dir`; $E names the built ekgz. Standard input
// is `input`.
Result sh(const std::string &command, const fs::path &dir, const std::string &input = "");

// Text and incompressible bytes, as the files people compress mix them.
std::string mixed_bytes(size_t size, unsigned seed);

// The names in `dir` (not recursive), sorted.
std::vector<std::string> names_in(const fs::path &dir);
// The hidden names in `dir` (pending files of a run).
std::vector<std::string> hidden_in(const fs::path &dir);

// What the installed gzip makes of gzip data ("gzip -dc"), or the bytes
// themselves when gzip refuses them.
std::string gunzipped(const std::string &bytes, const fs::path &scratch);

inline std::string read_file(const fs::path &path) {
    return ek_test::read_file<std::string>(path);
}
using ek_test::write_file;

// A fresh scratch directory per test (dir_), removed afterwards.
class EkgzTest : public ::testing::Test {
  protected:
    void SetUp() override;
    std::optional<ek_test::TempDir> scratch_;
    fs::path dir_;
};

}  // namespace ekgz_test

#endif  // EK_TESTS_EKGZ_SUPPORT_H
