// A source that another process changes while the run reads it: every read
// succeeds, yet the output matches no state of the file. The run says so in
// a warning line before its result; its status stays what it was.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace cli_test {
namespace {

using SourceChange = CliTest;

// The file offset of the descriptor through which process `pid` has `path`
// open, or -1 when it has none.
long long read_offset(pid_t pid, const fs::path &path) {
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(fds, error)) {
        if (fs::read_symlink(entry.path(), error) != path)
            continue;
        std::ifstream info(fs::path("/proc") / std::to_string(pid) / "fdinfo" /
                           entry.path().filename());
        std::string key;
        long long offset = -1;
        if (info >> key >> offset && key == "pos:")
            return offset;
    }
    return -1;
}

// Starts compressing `source` (in the scratch directory), stops the run
// while it is still reading, applies `change`, and lets it finish. False
// when the run had read everything before it could be stopped.
bool change_while_read(const fs::path &dir, const std::string &source,
                       const std::function<void(const fs::path &)> &change, RunResult *result) {
    int out_fd = -1;
    const pid_t pid = spawn_wendle({"-9", source}, dir, {}, &out_fd);
    for (int i = 0; i < 5000 && pending_files(dir).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGSTOP);
    int status = 0;
    (void)waitpid(pid, &status, WUNTRACED);
    const fs::path path = fs::canonical(dir / source);
    const long long offset = read_offset(pid, path);
    const bool reading = offset >= 0 && offset < static_cast<long long>(fs::file_size(path));
    if (reading)
        change(path);
    kill(pid, SIGCONT);
    *result = collect(pid, out_fd);
    return reading;
}

TEST_F(SourceChange, WarnsWhenTheSourceChangedWhileRead) {
    struct ChangeCase {
        const char *what;
        std::function<void(const fs::path &)> change;
        bool warns;
    };
    const std::vector<ChangeCase> cases = {
        {"cut short", [](const fs::path &path) { fs::resize_file(path, 1 << 20); }, true},
        {"grown",
         [](const fs::path &path) {
             std::ofstream(path, std::ios::app | std::ios::binary) << "more";
         },
         true},
        {"written over, same size: only the modification time tells",
         [](const fs::path &path) {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         true},
        {"unchanged", [](const fs::path &) {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The run must still be reading when it is stopped: a larger source
        // where it was not.
        RunResult run;
        bool stopped_while_reading = false;
        for (size_t size = 8 << 20; !stopped_while_reading && size <= (64u << 20); size *= 2) {
            write_file(dir_ / "big", random_bytes(size, 5));
            fs::remove(dir_ / "big.gz");
            stopped_while_reading = change_while_read(dir_, "big", c.change, &run);
        }
        ASSERT_TRUE(stopped_while_reading) << "every run had read its source before it stopped";
        EXPECT_EQ(run.out,
                  kBanner + "-9 big \nCompressing to big.gz\n" +
                      (c.warns ? "Warning: source path big changed while it was read\n" : "") +
                      "Operation completed successfully\n");
        EXPECT_EQ(run.status, 0);
        if (!c.warns) {
            EXPECT_EQ(gunzip_file(dir_ / "big.gz", dir_), read_file(dir_ / "big"));
        }
    }
}

}  // namespace
}  // namespace cli_test
