// What a crash or a signal leaves: the new file's data is on disk before it
// replaces the target and the rename is on disk after, and every line printed
// before an interrupting signal is in a redirected log.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace cli_test {
namespace {

using Durability = CliTest;

// The system calls of one run, as strace shows them with file names.
std::vector<std::string> traced_calls(const std::vector<std::string> &args, const fs::path &dir) {
    // A sanitized build's leak check cannot run under ptrace; the trace
    // needs only the calls.
    std::string command =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -y -qq -o trace "
        "-e trace=fsync,fdatasync,rename,renameat,renameat2 " WENDLE_PATH;
    for (const auto &arg : args)
        command += " " + arg;
    EXPECT_EQ(shell(command + " > /dev/null", dir), 0);
    std::vector<std::string> calls;
    std::istringstream trace(read_file(dir / "trace"));
    for (std::string line; std::getline(trace, line);)
        calls.push_back(line);
    fs::remove(dir / "trace");
    return calls;
}

TEST_F(Durability, NewFileIsSyncedBeforeRenameAndDirectoryAfter) {
    if (shell("command -v strace > /dev/null && strace -qq -o /dev/null true", dir_) != 0)
        GTEST_SKIP() << "strace is missing or cannot trace here; scripts/setup.sh test installs it";
    fs::create_directory(dir_ / "sub");
    write_file(dir_ / "sub/d", text_bytes(50000));
    for (const bool extract : {false, true}) {
        SCOPED_TRACE(extract ? "extract" : "compress");
        const std::vector<std::string> calls =
            traced_calls(extract ? std::vector<std::string>{"-x", "-d", "sub", "sub/d.gz"}
                                 : std::vector<std::string>{"sub/d"},
                         dir_);
        // The pending file synced, then renamed over the target, then its
        // directory synced; nothing else synced or renamed.
        ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(calls);
        EXPECT_NE(calls[0].find("fsync("), std::string::npos) << calls[0];
        EXPECT_NE(calls[0].find("/sub/.wendle-"), std::string::npos) << calls[0];
        EXPECT_NE(calls[1].find("rename"), std::string::npos) << calls[1];
        EXPECT_NE(calls[1].find(extract ? "sub/d\"" : "sub/d.gz\""), std::string::npos) << calls[1];
        EXPECT_NE(calls[2].find("fsync("), std::string::npos) << calls[2];
        EXPECT_NE(calls[2].find("/sub>)"), std::string::npos) << calls[2];
        if (extract) {
            EXPECT_EQ(read_file(dir_ / "sub/d"), text_bytes(50000));
        }
    }
}

// Standard output redirected to a file, and SIGINT while the input is still
// coming: the lines printed so far are in the file.
TEST_F(Durability, InterruptedRunKeepsItsLog) {
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(mkfifo((dir_ / "big").c_str(), 0600), 0);
    RunOptions options;
    options.stdout_file = dir_ / "log";
    int out_fd = -1;
    const pid_t pid = spawn_wendle({"-9", "big"}, dir_, options, &out_fd);
    const int input = open((dir_ / "big").c_str(), O_WRONLY);
    ASSERT_GE(input, 0);
    const std::string text = text_bytes(1 << 20);
    EXPECT_EQ(write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // The copy is under way once the pending file exists.
    for (int i = 0; i < 500 && pending_files(dir_).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(pending_files(dir_).empty());
    kill(pid, SIGINT);
    const RunResult run = collect(pid, out_fd);
    close(input);
    EXPECT_EQ(run.status, 1000 + SIGINT);
    EXPECT_EQ(read_file(dir_ / "log"), kBanner + "-9 big \nCompressing to big.gz\n");
    EXPECT_FALSE(fs::exists(dir_ / "big.gz"));
}

}  // namespace
}  // namespace cli_test
