// A run never loses the user's data and never calls a failure a success:
// write and close failures are reported, the target is replaced only when
// complete, a target that is the source or that does not fit is refused, and
// an interrupted run leaves nothing behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"
#include "pending_signals.h"

namespace cli_test {
namespace {

constexpr int kBufError = 251;     // -5
constexpr int kOpenError = 145;    // -111
constexpr int kCloseError = 144;   // -112
constexpr int kStreamError = 255;  // -1

using Safety = CliTest;

// A file-size limit stands for a full disk: both make writes fail. Each case
// names where the failure shows: in the copy, at the deflate stream's close
// (the gzip tail), or at the target file's close (stdio's last flush).
TEST_F(Safety, WriteFailuresAreReportedAndLeaveNothing) {
    // Compressed sizes, learnt from unlimited runs: the limits below sit
    // just under or at them.
    const std::string random40k = random_bytes(40000, 1);
    const std::string random34k = random_bytes(34000, 2);
    auto compressed_size = [&](const std::string &input) {
        write_file(dir_ / "probe", input);
        EXPECT_EQ(run_wendle({"probe"}, dir_).status, 0);
        const auto size = static_cast<long long>(fs::file_size(dir_ / "probe.gz"));
        fs::remove(dir_ / "probe");
        fs::remove(dir_ / "probe.gz");
        return size;
    };
    const long long size40k = compressed_size(random40k);
    const long long size34k = compressed_size(random34k);
    const std::string text20k = text_bytes(20000);

    struct LimitCase {
        std::string name;
        bool extract;
        std::string input;  // the file to compress, or the contents of the gzip file
        long long limit;
        std::string error;  // the line printed instead of success; empty: success
        int status;
        bool ignore_xfsz = true;
    };
    const std::string copy_failed = "Error -1 in zlib stream (0)\n";
    const std::vector<LimitCase> cases = {
        {"compress, fails in the copy", false, random_bytes(200000, 3), 40000, copy_failed,
         kStreamError},
        {"compress, no signal disposition set", false, random_bytes(200000, 3), 40000, copy_failed,
         kStreamError, false},
        {"compress, nothing fits", false, text_bytes(1000), 0,
         "Error -112 closing target path t.gz\n", kCloseError},
        {"compress, all goes out at the last flush", false, text_bytes(1000), 10,
         "Error -112 closing target path t.gz\n", kCloseError},
        {"compress, the tail itself fails", false, random40k, 32767 + 100,
         "Error -112 closing zlib stream (0)\n", kCloseError},
        {"compress, only the last byte of a long tail fails", false, random40k, size40k - 1,
         "Error -112 closing target path t.gz\n", kCloseError},
        {"compress, only the last byte of a short tail fails", false, random34k, size34k - 1,
         "Error -112 closing target path t.gz\n", kCloseError},
        {"compress, exactly enough room", false, random40k, size40k, "", 0},
        {"extract, fails in the copy", true, text_bytes(300000), 100000, copy_failed, kStreamError},
        {"extract, all goes out at the last flush", true, text_bytes(100), 50,
         "Error -112 closing target path t\n", kCloseError},
        {"extract, only the last byte fails", true, text20k, 19999,
         "Error -112 closing target path t\n", kCloseError},
        {"extract, exactly enough room", true, text20k, 20000, "", 0},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = c.extract ? "t" : "t.gz";
        const std::string source = c.extract ? "t.gz" : "t";
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "target exists" : "no target");
            fs::remove(dir_ / target);
            write_file(dir_ / source, c.extract ? gzip_of(c.input, "", dir_) : c.input);
            if (existing)
                write_file(dir_ / target, "precious");
            RunOptions options;
            options.file_limit = c.limit;
            options.ignore_xfsz = c.ignore_xfsz;
            const RunResult run = run_wendle(c.extract ? std::vector<std::string>{"-x", source}
                                                       : std::vector<std::string>{source},
                                             dir_, options);
            const std::string head = kBanner + (c.extract ? "-x " : "") + source + " \n" +
                                     (c.extract ? "Decompressing to " : "Compressing to ") +
                                     target + "\n";
            EXPECT_EQ(run.status, c.status);
            EXPECT_TRUE(pending_files(dir_).empty());
            if (c.status == 0) {
                EXPECT_EQ(run.out, head + "Operation completed successfully\n");
                EXPECT_EQ(c.extract ? read_file(dir_ / target) : gunzip_file(dir_ / target, dir_),
                          c.input);
                continue;
            }
            EXPECT_EQ(run.out, head + c.error);
            if (existing) {
                EXPECT_EQ(read_file(dir_ / target), "precious");
            } else {
                EXPECT_FALSE(fs::exists(dir_ / target));
            }
        }
    }
}

TEST_F(Safety, TargetThatIsTheSourceIsRefused) {
    const std::string gz = gzip_of("archived\n", "", dir_);
    fs::create_directory(dir_ / "dir");
    write_file(dir_ / "dir/archive", gz);
    write_file(dir_ / "a.txt", "the source\n");
    fs::create_symlink("a.txt", dir_ / "a.txt.gz");
    write_file(dir_ / "b.txt", "another source\n");
    fs::create_hard_link(dir_ / "b.txt", dir_ / "b.txt.gz");

    struct SameCase {
        std::vector<std::string> args;
        std::string target;
    };
    const std::vector<SameCase> cases = {
        {{"-x", "-d", "dir", "dir/archive"}, "dir/archive"},
        {{"-x", "-d", "dir/sub/..", "dir/archive"}, "dir/sub/../archive"},
        {{"-x", "-d", "./dir/", "dir/archive"}, "./dir/archive"},
        {{"a.txt"}, "a.txt.gz"},
        {{"b.txt"}, "b.txt.gz"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const RunResult run = run_wendle(c.args, dir_);
        std::string echo;
        for (const auto &arg : c.args)
            echo += arg + " ";
        const bool extract = c.args[0] == "-x";
        EXPECT_EQ(run.out, kBanner + echo + "\n" +
                               (extract ? "Decompressing to " : "Compressing to ") + c.target +
                               "\nError -111 target path " + c.target + " is the source file\n");
        EXPECT_EQ(run.status, kOpenError);
    }
    EXPECT_EQ(read_file(dir_ / "dir/archive"), gz);
    EXPECT_EQ(read_file(dir_ / "a.txt"), "the source\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "a.txt.gz"));
    EXPECT_EQ(read_file(dir_ / "b.txt"), "another source\n");
    EXPECT_EQ(fs::hard_link_count(dir_ / "b.txt"), 2u);
}

// A target of 1023 characters is written; one of 1024 is refused before
// anything is opened, never cut short.
TEST_F(Safety, TargetThatDoesNotFitIsRefused) {
    std::string parent;  // four nested directories: 4 * 200 characters and 3 slashes
    for (char c : {'p', 'q', 'r', 's'}) {
        if (!parent.empty())
            parent += "/";
        parent += std::string(200, c);
    }
    fs::create_directories(dir_ / parent);
    ASSERT_EQ(parent.size(), 803u);

    for (const size_t target_length : {size_t{1023}, size_t{1024}}) {
        SCOPED_TRACE(target_length);
        const bool fits = target_length == 1023;
        // Compressing: the source's path and ".gz".
        const std::string source = parent + "/" + std::string(target_length - 807, 'c');
        write_file(dir_ / source, "long\n");
        RunResult run = run_wendle({source}, dir_);
        EXPECT_EQ(run.out,
                  kBanner + source + " \n" +
                      (fits ? "Compressing to " + source + ".gz\nOperation completed successfully\n"
                            : "Error -5 target path too long for source path " + source + "\n"));
        EXPECT_EQ(run.status, fits ? 0 : kBufError);
        EXPECT_EQ(fs::exists(dir_ / (source + ".gz")), fits);
        EXPECT_EQ(read_file(dir_ / source), "long\n");

        // Extracting: the destination, "/", the name without ".gz".
        const std::string name(target_length - 804, 'n');
        write_file(dir_ / (name + ".gz"), gzip_of("extracted\n", "", dir_));
        run = run_wendle({"-x", "-d", parent, name + ".gz"}, dir_);
        const std::string target = parent + "/" + name;
        EXPECT_EQ(run.out,
                  kBanner + "-x -d " + parent + " " + name + ".gz \n" +
                      (fits ? "Decompressing to " + target + "\nOperation completed successfully\n"
                            : "Error -5 target path too long for source path " + name + ".gz\n"));
        EXPECT_EQ(run.status, fits ? 0 : kBufError);
        if (fits) {
            EXPECT_EQ(read_file(dir_ / target), "extracted\n");
        }
        // Nothing under a cut name either.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / parent), fs::directory_iterator()),
                  fits ? 3 : 4);
    }
}

TEST_F(Safety, TargetThatCannotBeWrittenIsAnOpenError) {
    write_file(dir_ / "a.gz", gzip_of("a\n", "", dir_));
    fs::create_directory(dir_ / "a");
    const RunResult run = run_wendle({"-x", "a.gz"}, dir_);
    EXPECT_EQ(run.out,
              kBanner + "-x a.gz \nDecompressing to a\nError -111 opening target path a\n");
    EXPECT_EQ(run.status, kOpenError);
    EXPECT_TRUE(fs::is_directory(dir_ / "a"));
    // A destination that cannot be made (a file is in the way).
    write_file(dir_ / "file", "");
    const RunResult nested = run_wendle({"-x", "-d", "file/sub", "a.gz"}, dir_);
    EXPECT_EQ(nested.out, kBanner +
                              "-x -d file/sub a.gz \nDecompressing to file/sub/a\n"
                              "Error -111 opening target path file/sub/a\n");
    EXPECT_EQ(nested.status, kOpenError);
}

// The new file is never more open than its source, nor than writing over
// the existing target in place would have left it: (the target's bits, or
// 0666 less the mask where there is none) & the source's bits.
TEST_F(Safety, TargetPermissionsFollowSourceAndExistingTarget) {
    constexpr int kNone = -1;
    struct ModeCase {
        int source;
        int target;  // mode of the existing target, or kNone
        int umask;
        int expected;
    };
    const std::vector<ModeCase> cases = {
        {0644, kNone, 022, 0644}, {0644, kNone, 077, 0600}, {0644, 0600, 022, 0600},
        {0644, 0600, 077, 0600},  {0644, 0644, 022, 0644},  {0644, 0644, 077, 0644},
        {0600, kNone, 022, 0600}, {0600, kNone, 077, 0600}, {0600, 0600, 022, 0600},
        {0600, 0600, 077, 0600},  {0600, 0644, 022, 0600},  {0600, 0644, 077, 0600},
        {0751, kNone, 022, 0640}, {0751, kNone, 077, 0600}, {0751, 0600, 022, 0600},
        {0751, 0600, 077, 0600},  {0751, 0644, 022, 0640},  {0751, 0644, 077, 0640},
    };
    const std::string gz = gzip_of("permissions\n", "", dir_);
    for (const bool extract : {false, true}) {
        const fs::path source = dir_ / (extract ? "p.gz" : "p");
        const fs::path target = dir_ / (extract ? "p" : "p.gz");
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (extract ? "extract" : "compress") << " source 0" << std::oct
                         << c.source << " target 0" << c.target << " umask 0" << c.umask);
            fs::remove(target);
            write_file(source, extract ? gz : "permissions\n");
            ASSERT_EQ(chmod(source.c_str(), static_cast<mode_t>(c.source)), 0);
            if (c.target != kNone) {
                write_file(target, "old");
                ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.target)), 0);
            }
            RunOptions options;
            options.umask_value = c.umask;
            const RunResult run = run_wendle(
                extract ? std::vector<std::string>{"-x", "p.gz"} : std::vector<std::string>{"p"},
                dir_, options);
            ASSERT_EQ(run.status, 0) << run.out;
            struct stat info {};
            ASSERT_EQ(stat(target.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(c.expected));
            if (extract) {
                EXPECT_EQ(read_file(target), "permissions\n");
            }
        }
    }
}

// A source that cannot seek (a pipe): a single member extracts; a run ended
// by a signal while it waits for input leaves no file behind. (Every member
// from a pipe: cli_members_test.cpp.)
class FromPipe : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(mkfifo((dir_ / "pipe.gz").c_str(), 0600), 0);
    }
    // Starts "wendle -x pipe.gz" and opens the pipe's writing end.
    int start(pid_t *pid, int *out_fd, const RunOptions &options = {}) {
        *pid = spawn_wendle({"-x", "pipe.gz"}, dir_, options, out_fd);
        return open((dir_ / "pipe.gz").c_str(), O_WRONLY);
    }
    static bool write_all(int fd, const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Starts the run, feeds it the first half of `gz` and waits until its
    // pending file exists, so that the run is mid-copy; returns the pipe's
    // writing end (negative when it could not be opened).
    int start_half_fed(const std::string &gz, pid_t *pid, int *out_fd,
                       const RunOptions &options = {}) {
        const int pipe_fd = start(pid, out_fd, options);
        if (pipe_fd < 0)
            return pipe_fd;
        EXPECT_TRUE(write_all(pipe_fd, gz.substr(0, gz.size() / 2)));
        for (int i = 0; i < 500 && pending_files(dir_).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(pending_files(dir_).empty());
        return pipe_fd;
    }
};

TEST_F(FromPipe, SingleMemberExtracts) {
    const std::string body = text_bytes(300000);
    const std::string gz = gzip_of(body, "", dir_);
    pid_t pid = -1;
    int out_fd = -1;
    const int pipe_fd = start(&pid, &out_fd);
    ASSERT_GE(pipe_fd, 0);
    EXPECT_TRUE(write_all(pipe_fd, gz));
    close(pipe_fd);
    const RunResult run = collect(pid, out_fd);
    EXPECT_EQ(run.out, kBanner +
                           "-x pipe.gz \nDecompressing to pipe\n"
                           "Operation completed successfully\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir_ / "pipe"), body);
}

TEST_F(FromPipe, InterruptedRunLeavesNothing) {
    const std::string gz = gzip_of(text_bytes(300000), "", dir_);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        pid_t pid = -1;
        int out_fd = -1;
        const int pipe_fd = start_half_fed(gz, &pid, &out_fd);
        ASSERT_GE(pipe_fd, 0);
        kill(pid, signal_number);
        const RunResult run = collect(pid, out_fd);
        close(pipe_fd);
        EXPECT_EQ(run.status, 1000 + signal_number);
        EXPECT_TRUE(pending_files(dir_).empty());
        EXPECT_FALSE(fs::exists(dir_ / "pipe"));
    }
}

// Every other signal that ends a process unless caught, sent by another
// process, ends the run as it would end any process, after the pending file
// is removed; the old target stays. So do the program-fault signals when
// another process sends them. A signal ignored when the run started stays
// ignored (of the fault signals, SIGILL: AddressSanitizer's runtime handles
// SIGSEGV, SIGBUS and SIGFPE from before main, whatever the parent set).
TEST_F(FromPipe, EveryTerminatingSignalLeavesTheOldTarget) {
    const std::string body = text_bytes(300000);
    const std::string gz = gzip_of(body, "", dir_);
    struct SignalCase {
        int signal_number;
        bool ignored_at_start = false;
    };
    const std::vector<SignalCase> cases = {
        {SIGUSR1},       {SIGUSR2},       {SIGALRM},  {SIGVTALRM}, {SIGPROF},
        {SIGXCPU},       {SIGXFSZ},       {SIGIO},    {SIGPWR},    {SIGSTKFLT},
        {SIGRTMIN},      {SIGRTMIN + 5},  {SIGRTMAX}, {SIGQUIT},   {SIGPIPE},
        {SIGUSR1, true}, {SIGXFSZ, true}, {SIGSEGV},  {SIGBUS},    {SIGFPE},
        {SIGILL},        {SIGABRT},       {SIGTRAP},  {SIGSYS},    {SIGILL, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << strsignal(c.signal_number)
                                        << (c.ignored_at_start ? ", ignored at start" : ""));
        write_file(dir_ / "pipe", "precious");
        RunOptions options;
        options.ignore_xfsz = false;
        if (c.ignored_at_start)
            options.ignored = {c.signal_number};
        pid_t pid = -1;
        int out_fd = -1;
        const int pipe_fd = start_half_fed(gz, &pid, &out_fd, options);
        ASSERT_GE(pipe_fd, 0);
        kill(pid, c.signal_number);
        if (c.ignored_at_start) {
            EXPECT_TRUE(write_all(pipe_fd, gz.substr(gz.size() / 2)));
            close(pipe_fd);
            const RunResult run = collect(pid, out_fd);
            EXPECT_EQ(run.status, 0) << run.out;
            EXPECT_EQ(read_file(dir_ / "pipe"), body);
            continue;
        }
        const RunResult run = collect(pid, out_fd);
        close(pipe_fd);
        EXPECT_EQ(run.status, 1000 + c.signal_number) << run.out;
        EXPECT_TRUE(pending_files(dir_).empty());
        EXPECT_EQ(read_file(dir_ / "pipe"), "precious");
    }
}

// A fault the process meets itself, or a fault signal it raises itself (its
// own abort), ends it with the signal's default action and removes nothing:
// the core shows the process as it was. The handlers run in a child of the
// test, as the tool installs them.
TEST_F(Safety, ARealFaultKeepsThePendingFile) {
    struct FaultCase {
        const char *name;
        int signal_number;
        void (*fault)();
    };
    const FaultCase cases[] = {
        {"a page that may not be written", SIGSEGV,
         [] {
             void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page != MAP_FAILED)
                 *static_cast<volatile char *>(page) = 1;
         }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"raised by the process itself", SIGTRAP, [] { raise(SIGTRAP); }},
    };
    const fs::path pending = dir_ / ".wendle-fault";
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(pending, "partial");
        const RunResult run = run_in_child([&] {
            const struct rlimit no_core {};
            setrlimit(RLIMIT_CORE, &no_core);
            tool_install_cleanup_handlers();
            {
                CleanupSignalBlock guard;
                (void)tool_add_pending_path(pending.c_str());
            }
            c.fault();
            return 0;
        });
        EXPECT_EQ(run.status, 1000 + c.signal_number);
        EXPECT_EQ(read_file(pending), "partial");
    }
    fs::remove(pending);
}

// A directory that appears at the target's name while the run is writing
// makes the final rename fail: the failure is reported and the pending file
// is removed, not left beside the directory.
TEST_F(FromPipe, FailedRenameLeavesNothing) {
    const std::string body = text_bytes(300000);
    const std::string gz = gzip_of(body, "", dir_);
    pid_t pid = -1;
    int out_fd = -1;
    const int pipe_fd = start_half_fed(gz, &pid, &out_fd);
    ASSERT_GE(pipe_fd, 0);
    ASSERT_TRUE(fs::create_directory(dir_ / "pipe"));
    write_file(dir_ / "pipe" / "inside", "kept");
    EXPECT_TRUE(write_all(pipe_fd, gz.substr(gz.size() / 2)));
    close(pipe_fd);
    const RunResult run = collect(pid, out_fd);
    EXPECT_EQ(run.out, kBanner +
                           "-x pipe.gz \nDecompressing to pipe\n"
                           "Error -107 renaming to target path pipe\n");
    EXPECT_EQ(run.status, 149);
    EXPECT_TRUE(pending_files(dir_).empty());
    EXPECT_TRUE(fs::is_directory(dir_ / "pipe"));
    EXPECT_EQ(read_file(dir_ / "pipe" / "inside"), "kept");
}

}  // namespace
}  // namespace cli_test
