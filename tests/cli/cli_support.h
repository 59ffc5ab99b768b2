// Running the built wendle program in a scratch directory, and the files the
// tests make and look at there.
#ifndef WENDLE_TESTS_CLI_SUPPORT_H
#define WENDLE_TESTS_CLI_SUPPORT_H

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ek/ek_version.h"
#include "sample_data.h"
#include "scratch_files.h"

namespace cli_test {

namespace fs = std::filesystem;

// What every run prints first.
// The tool's own version, whatever the library's.
inline const std::string kBanner =
    "Wendle 3.0.3"
    " - https://wendle.dev\n"
    "---------------------------------------------------\n";
inline const std::string kUsage =
    "Usage: wendle [-x] [-d] [-0 to -9] [files]\n\n"
    "  -x  Extract file\n"
    "  -d  Destination directory\n"
    "  -0  Store only\n"
    "  -1  Compress faster\n"
    "  -9  Compress better\n\n";

struct RunOptions {
    bool empty_argv = false;    // exec with argc 0
    long long file_limit = -1;  // RLIMIT_FSIZE in bytes; < 0 leaves it alone
    bool ignore_xfsz = true;    // SIGXFSZ ignored in the child before exec
    std::vector<int> ignored;   // further signals ignored in the child before exec
    int umask_value = 022;      // the child's file-creation mask
    std::string stdout_file;    // the child's standard output goes here, not to the pipe
    int run_as = -1;            // user and group id of the child (needs root); < 0 keeps them
    std::vector<gid_t> groups;  // supplementary groups of a child run as another user
    std::string program;        // the program run; empty: the built wendle
    std::string library_path;   // LD_LIBRARY_PATH of the child; empty: as inherited
};

struct RunResult {
    std::string out;  // everything written to standard output
    int status = -1;  // exit status 0..255, or 1000 + signal number
};

// Starts wendle in `cwd`; returns its pid and the read end of its stdout.
pid_t spawn_wendle(const std::vector<std::string> &args, const fs::path &cwd,
                   const RunOptions &options, int *out_fd);
// Reads `fd` to its end and waits for `pid`.
RunResult collect(pid_t pid, int out_fd);
RunResult run_wendle(const std::vector<std::string> &args, const fs::path &cwd,
                     const RunOptions &options = {});

// Runs `body` in a forked child with its standard output captured; the
// child's exit status is body's result.
RunResult run_in_child(const std::function<int()> &body);

// Runs a shell command in `cwd`; returns its exit status.
int shell(const std::string &command, const fs::path &cwd);

// The tool's tests hold file contents as text.
inline std::string read_file(const fs::path &path) {
    return ek_test::read_file<std::string>(path);
}
using ek_test::write_file;
// Deterministic pseudo-random bytes (incompressible) and compressible words.
inline std::string random_bytes(size_t size, unsigned seed) {
    return ek_test::sample_bytes<std::string>(size, seed, ek_test::Sample::noise);
}
inline std::string text_bytes(size_t size) {
    return ek_test::sample_bytes<std::string>(size);
}
// gzip data made by the installed gzip from `bytes` with `flags`.
std::string gzip_of(const std::string &bytes, const std::string &flags, const fs::path &scratch);
// What the installed gzip makes of the gzip data in `path` ("gzip -dc").
std::string gunzip_file(const fs::path &path, const fs::path &scratch);
// Names of wendle's pending files anywhere under `dir`.
std::vector<std::string> pending_files(const fs::path &dir);

// Runs as another user need a place that user can reach: the build tree,
// and even the temporary directory, may sit under a directory that only
// its owner may enter (a clone in a `mktemp -d` directory). This is a fresh
// directory that the user `id` (user and group id alike) can enter, holding a
// copy of the wendle program and of the libraries it loads from the build
// tree, and an empty directory for the run. Needs root.
class UserPlace {
  public:
    explicit UserPlace(int id);
    UserPlace(const UserPlace &) = delete;
    UserPlace &operator=(const UserPlace &) = delete;

    // False when no such place could be made; why() then says why.
    bool ok() const { return place_.has_value(); }
    const std::string &why() const { return why_; }
    // The directory for the run (mode 0777), empty when ok() is false.
    const fs::path &work() const { return work_; }
    // Options that run the copy as the user.
    RunOptions options() const;

  private:
    [[nodiscard]] bool make_in(const fs::path &base);
    int id_;
    std::optional<ek_test::TempDir> place_;
    fs::path program_;
    fs::path libraries_;
    fs::path work_;
    std::string why_;
};

// Whether the user `id` (user and group id alike) may search, read or write
// `path` as `access` asks with `mode`. Needs root.
bool user_may(int id, const fs::path &path, int mode);

// A fresh scratch directory per test, removed afterwards.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::optional<ek_test::TempDir> scratch_;
    fs::path dir_;
};

}  // namespace cli_test

#endif  // WENDLE_TESTS_CLI_SUPPORT_H
