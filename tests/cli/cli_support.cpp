// Process and file helpers of the wendle tests.

#include "cli_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "peer_program.h"

namespace cli_test {

pid_t spawn_wendle(const std::vector<std::string> &args, const fs::path &cwd,
                   const RunOptions &options, int *out_fd) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return -1;
    // An empty program option falls back to WENDLE_PATH; the chosen path is also argv[0] unless
    // empty_argv is set.
    const std::string program = options.program.empty() ? WENDLE_PATH : options.program;
    std::vector<std::string> storage;
    storage.emplace_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // With empty_argv, argv holds only the terminating null, so the program starts with argc 0 and
    // no argv[0].
    if (!options.empty_argv) {
        for (auto &arg : storage)
            argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string cwd_string = cwd.string();
    const std::string stdout_file =
        options.stdout_file.empty() ? "" : fs::absolute(options.stdout_file).string();
    std::vector<std::string> environment;
    // Copies the parent's environment, dropping an existing LD_LIBRARY_PATH only when library_path
    // gives a replacement; rfind(..., 0) == 0 is a prefix test.
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (options.library_path.empty() || variable.rfind("LD_LIBRARY_PATH=", 0) != 0)
            environment.push_back(variable);
    }
    if (!options.library_path.empty())
        environment.push_back("LD_LIBRARY_PATH=" + options.library_path);
    std::vector<char *> envp;
    for (auto &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // Every string and array the child needs is built before fork, so the child only makes system
    // calls between fork and exec.
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        // With stdout_file, stdout is redirected again to that file; the pipe's write end is then
        // closed, so collect reads no output.
        if (!stdout_file.empty()) {
            const int fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The exit codes 120 to 124 mark which setup step failed, and collect reports them as
            // the run's status.
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
                _exit(123);
            close(fd);
        }
        if (chdir(cwd_string.c_str()) != 0)
            _exit(120);
        umask(static_cast<mode_t>(options.umask_value));
        // Supplementary groups and the gid are set before the uid, because once the uid is no
        // longer privileged the process may not change them.
        if (options.run_as >= 0) {
            const auto id = static_cast<uid_t>(options.run_as);
            if (setgroups(options.groups.size(), options.groups.data()) != 0 || setgid(id) != 0 ||
                setuid(id) != 0)
                _exit(124);
        }
        signal(SIGXFSZ, options.ignore_xfsz ? SIG_IGN : SIG_DFL);
        // SIGPIPE is reset explicitly because a signal the parent ignores would stay ignored
        // across exec.
        signal(SIGPIPE, SIG_DFL);
        for (const int signal_number : options.ignored)
            signal(signal_number, SIG_IGN);
        // Runs ended by a signal that dumps core leave no core file.
        const struct rlimit no_core {};
        setrlimit(RLIMIT_CORE, &no_core);
        // Soft and hard limits are both set; a write past the limit raises SIGXFSZ, or fails with
        // EFBIG when ignore_xfsz is set.
        if (options.file_limit >= 0) {
            struct rlimit limit {};
            limit.rlim_cur = static_cast<rlim_t>(options.file_limit);
            limit.rlim_max = static_cast<rlim_t>(options.file_limit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(121);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(122);
    }
    // The parent closes its copy of the write end; otherwise the read end would never reach end of
    // file.
    close(pipe_fds[1]);
    *out_fd = pipe_fds[0];
    return pid;
}

// Reads until end of file or a read error, then reaps the process; the status is the exit code, or
// 1000 plus the signal number, so a run killed by SIGKILL (9) gives 1009. It must be called once
// for each spawn_wendle, with that call's pid and descriptor.
RunResult collect(pid_t pid, int out_fd) {
    RunResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(out_fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.out.append(buffer, static_cast<size_t>(got));
    }
    close(out_fd);
    int status = 0;
    // If waitpid fails, the status keeps whatever value RunResult starts with.
    if (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status))
            result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            result.status = 1000 + WTERMSIG(status);
    }
    return result;
}

RunResult run_wendle(const std::vector<std::string> &args, const fs::path &cwd,
                     const RunOptions &options) {
    int out_fd = -1;
    const pid_t pid = spawn_wendle(args, cwd, options, &out_fd);
    // A failed pipe gives a RunResult with no output and an unset status.
    if (pid < 0)
        return {};
    return collect(pid, out_fd);
}

RunResult run_in_child(const std::function<int()> &body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    // Flushing first keeps buffered test output from being written a second time by the child.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        const int result = body();
        std::fflush(stdout);
        // Only the low eight bits survive as the exit status, so a body returning 256 reports 0.
        _exit(result & 0xff);
    }
    close(pipe_fds[1]);
    return collect(pid, pipe_fds[0]);
}

// Returns -1 when ek_test::expect_program_of rejects the command or the shell did not exit
// normally; cwd is wrapped in single quotes for the shell.
int shell(const std::string &command, const fs::path &cwd) {
    if (!ek_test::expect_program_of(command))
        return -1;
    const std::string line = "cd '" + cwd.string() + "' && " + command;
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string gzip_of(const std::string &bytes, const std::string &flags, const fs::path &scratch) {
    write_file(scratch / "gzip-in", bytes);
    EXPECT_EQ(shell("gzip -c " + flags + " gzip-in > gzip-out.gz", scratch), 0);
    std::string gz = read_file(scratch / "gzip-out.gz");
    fs::remove(scratch / "gzip-in");
    fs::remove(scratch / "gzip-out.gz");
    return gz;
}

std::string gunzip_file(const fs::path &path, const fs::path &scratch) {
    // The path is made absolute because the shell first changes into scratch.
    EXPECT_EQ(shell("gzip -dc '" + fs::absolute(path).string() + "' > gunzip-out", scratch), 0);
    std::string bytes = read_file(scratch / "gunzip-out");
    fs::remove(scratch / "gunzip-out");
    return bytes;
}

// Matches names starting with ".wendle-" at any depth under dir and returns their full paths.
std::vector<std::string> pending_files(const fs::path &dir) {
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".wendle-", 0) == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

bool user_may(int id, const fs::path &path, int mode) {
    const std::string path_string = path.string();
    const pid_t pid = fork();
    if (pid == 0) {
        const auto user = static_cast<uid_t>(id);
        // Supplementary groups are cleared before switching ids; a failure exits with 2, which the
        // parent counts as no access.
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)
            _exit(2);
        // After setuid, the real and effective ids are both the user's, so access checks exactly
        // that user's rights.
        _exit(access(path_string.c_str(), mode) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

UserPlace::UserPlace(int id) : id_(id) {
    // The system temporary directory, when it can be found, is tried before the fixed list; the
    // first base that succeeds wins, and why_ collects one reason per failed base.
    std::vector<fs::path> bases = {"/tmp", "/var/tmp", "/dev/shm"};
    std::error_code ignored;
    const fs::path temp = fs::temp_directory_path(ignored);
    if (!ignored)
        bases.insert(bases.begin(), temp);
    for (const auto &base : bases) {
        if (make_in(base))
            return;
    }
    why_ = "no directory that user " + std::to_string(id) + " can enter:" + why_;
}

bool UserPlace::make_in(const fs::path &base) {
    std::error_code error;
    if (!fs::is_directory(base, error)) {
        why_ += " " + base.string() + " (missing)";
        return false;
    }
    try {
        place_.emplace(base);
        const fs::path &root = place_->path();
        // Owner has full rights; group and others may read and enter or execute, which is mode
        // 0755.
        const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(root, open);
        program_ = root / "wendle";
        fs::copy_file(WENDLE_PATH, program_);
        fs::permissions(program_, open);
        // The libraries the program loads from the build tree (a shared
        // build): they are as far out of the user's reach as the program.
        libraries_ = root / "lib";
        fs::create_directory(libraries_);
        fs::permissions(libraries_, open);
        const std::string ldd = "ldd '" + std::string(WENDLE_PATH) + "' 2>/dev/null";
        if (FILE *pipe = popen(ldd.c_str(), "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, pipe) != nullptr) {
                const std::string text = line;
                // An ldd line such as "libz.so.1 => /usr/lib/libz.so.1 (0x...)" yields the text
                // between "=> " and the next space; lines without an arrow are skipped.
                const size_t arrow = text.find("=> ");
                if (arrow == std::string::npos)
                    continue;
                const size_t start = arrow + 3;
                const fs::path library = text.substr(start, text.find(' ', start) - start);
                // Only libraries under WENDLE_BUILD_DIR are copied; system libraries stay where
                // the loader finds them.
                if (library.string().rfind(WENDLE_BUILD_DIR, 0) == 0) {
                    fs::copy_file(library, libraries_ / library.filename());
                    fs::permissions(libraries_ / library.filename(), open);
                }
            }
            pclose(pipe);
        }
        work_ = root / "work";
        fs::create_directory(work_);
        // The work directory gets every permission bit so that the other user can create files in
        // it.
        fs::permissions(work_, fs::perms::all);
    } catch (const std::exception &failure) {
        // Any filesystem failure records its message and drops the place, so the next base starts
        // fresh.
        why_ += " " + base.string() + " (" + failure.what() + ")";
        place_.reset();
        return false;
    }
    // The place is kept only if the user can execute the copied program and both write to and
    // enter the work directory.
    if (!user_may(id_, program_, X_OK) || !user_may(id_, work_, W_OK | X_OK)) {
        why_ += " " + base.string();
        place_.reset();
        work_.clear();
        return false;
    }
    return true;
}

RunOptions UserPlace::options() const {
    RunOptions options;
    options.run_as = id_;
    options.program = program_.string();
    // LD_LIBRARY_PATH is set only when at least one build library was copied.
    if (!fs::is_empty(libraries_))
        options.library_path = libraries_.string();
    return options;
}

void CliTest::SetUp() {
    scratch_.emplace();
    dir_ = scratch_->path();
}

void CliTest::TearDown() {
    // Every test fails if a ".wendle-" file remains anywhere in the scratch directory.
    EXPECT_TRUE(pending_files(dir_).empty()) << "pending file left behind";
    scratch_.reset();
}

}  // namespace cli_test
