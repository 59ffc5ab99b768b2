// No partial file is ever left: a run ended by a terminating signal while
// it writes removes its pending files (the output and its index) and leaves
// the old target as it was; so does a run that fails.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ekgz_support.h"

namespace ekgz_test {
namespace {

class Safety : public EkgzTest {
  protected:
    void SetUp() override {
        EkgzTest::SetUp();
        signal(SIGPIPE, SIG_IGN);
    }
    // Starts ekgz with `args` in dir_, its output to /dev/null.
    pid_t start(const std::vector<std::string> &args) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(127);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            signal(SIGPIPE, SIG_DFL);
            const struct rlimit no_core {};
            setrlimit(RLIMIT_CORE, &no_core);
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>("ekgz"));
            for (const std::string &arg : args)
                argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            execv(EKGZ_PATH, argv.data());
            _exit(127);
        }
        return pid;
    }
    static int wait_for(pid_t pid) {
        int raw = 0;
        waitpid(pid, &raw, 0);
        return WIFSIGNALED(raw) ? 1000 + WTERMSIG(raw) : WEXITSTATUS(raw);
    }
    // Waits until `count` pending files exist in dir_.
    bool pending(size_t count) {
        for (int i = 0; i < 500; ++i) {
            if (hidden_in(dir_).size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(Safety, TerminatingSignalsLeaveNoPartialFile) {
    const std::string body = mixed_bytes(1 << 20, 4);
    write_file(dir_ / "data", body);
    ASSERT_EQ(sh("gzip -c data > data.gz", dir_).status, 0);
    const std::string gz = read_file(dir_ / "data.gz");
    struct SignalCase {
        int signal_number;
        const char *source;  // the pipe the run reads
        std::vector<std::string> args;
        size_t pending;      // its pending files
        const char *target;  // holds "precious" before the run
    };
    const std::vector<std::string> compress = {"-f", "-k", "-i", "pipe"};
    const std::vector<std::string> decompress = {"-d", "-f", "-k", "pipe.gz"};
    const std::vector<SignalCase> cases = {
        {SIGTERM, "pipe", compress, 2, "pipe.gz"},      {SIGINT, "pipe", compress, 2, "pipe.gz"},
        {SIGHUP, "pipe", compress, 2, "pipe.gz"},       {SIGQUIT, "pipe", compress, 2, "pipe.gz"},
        {SIGPIPE, "pipe", compress, 2, "pipe.gz"},      {SIGUSR1, "pipe", compress, 2, "pipe.gz"},
        {SIGALRM, "pipe", compress, 2, "pipe.gz"},      {SIGXCPU, "pipe", compress, 2, "pipe.gz"},
        {SIGRTMIN + 1, "pipe", compress, 2, "pipe.gz"}, {SIGTERM, "pipe.gz", decompress, 1, "pipe"},
        {SIGINT, "pipe.gz", decompress, 1, "pipe"},
    };
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << strsignal(c.signal_number) << " while reading " << c.source);
        for (const char *name : {"pipe", "pipe.gz", "pipe.gz.ekidx"})
            fs::remove(dir_ / name);
        ASSERT_EQ(mkfifo((dir_ / c.source).c_str(), 0600), 0);
        const fs::path target = dir_ / c.target;
        write_file(target, "precious");
        const bool compressing = c.args == compress;
        // Held open for writing here, so the run waits for data, not for a
        // writer.
        const int feed = open((dir_ / c.source).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        const pid_t pid = start(c.args);
        const std::string &bytes = compressing ? body : gz;
        ASSERT_EQ(write(feed, bytes.data(), 32768), 32768);
        ASSERT_TRUE(pending(c.pending)) << "no pending file appeared";
        kill(pid, c.signal_number);
        // The input ends too: a run that meets the signal only at its next
        // call (as under ThreadSanitizer) is not left waiting for input.
        close(feed);
        EXPECT_EQ(wait_for(pid), 1000 + c.signal_number);
        EXPECT_TRUE(hidden_in(dir_).empty());
        EXPECT_EQ(read_file(target), "precious");
        EXPECT_FALSE(fs::exists(dir_ / "pipe.gz.ekidx"));
    }
}

// A run that fails midway (corrupt data) leaves neither its output nor a
// pending file, and the old target stays.
TEST_F(Safety, FailedRunLeavesTheOldTarget) {
    write_file(dir_ / "data", mixed_bytes(500000, 6));
    ASSERT_EQ(sh("gzip -c data > bad.gz && printf precious > bad", dir_).status, 0);
    std::string gz = read_file(dir_ / "bad.gz");
    gz.resize(gz.size() - 20);
    write_file(dir_ / "bad.gz", gz);
    const Result run = sh("$E -d -f bad.gz", dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ekgz: bad.gz: unexpected end of file\n");
    EXPECT_TRUE(hidden_in(dir_).empty());
    EXPECT_EQ(read_file(dir_ / "bad"), "precious");
    EXPECT_TRUE(fs::exists(dir_ / "bad.gz"));
}

}  // namespace
}  // namespace ekgz_test
