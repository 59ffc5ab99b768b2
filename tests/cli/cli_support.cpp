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
    std::vector<std::string> storage;
    storage.emplace_back(WENDLE_PATH);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    if (!options.empty_argv) {
        for (auto &arg : storage)
            argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string cwd_string = cwd.string();
    const std::string stdout_file =
        options.stdout_file.empty() ? "" : fs::absolute(options.stdout_file).string();

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (!stdout_file.empty()) {
            const int fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
                _exit(123);
            close(fd);
        }
        if (chdir(cwd_string.c_str()) != 0)
            _exit(120);
        umask(static_cast<mode_t>(options.umask_value));
        if (options.run_as >= 0) {
            const auto id = static_cast<uid_t>(options.run_as);
            if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0)
                _exit(124);
        }
        signal(SIGXFSZ, options.ignore_xfsz ? SIG_IGN : SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (options.file_limit >= 0) {
            struct rlimit limit {};
            limit.rlim_cur = static_cast<rlim_t>(options.file_limit);
            limit.rlim_max = static_cast<rlim_t>(options.file_limit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(121);
        }
        execve(WENDLE_PATH, argv.data(), environ);
        _exit(122);
    }
    close(pipe_fds[1]);
    *out_fd = pipe_fds[0];
    return pid;
}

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
    if (pid < 0)
        return {};
    return collect(pid, out_fd);
}

RunResult run_in_child(const std::function<int()> &body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        const int result = body();
        std::fflush(stdout);
        _exit(result & 0xff);
    }
    close(pipe_fds[1]);
    return collect(pid, pipe_fds[0]);
}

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
    EXPECT_EQ(shell("gzip -dc '" + fs::absolute(path).string() + "' > gunzip-out", scratch), 0);
    std::string bytes = read_file(scratch / "gunzip-out");
    fs::remove(scratch / "gunzip-out");
    return bytes;
}

std::vector<std::string> pending_files(const fs::path &dir) {
    std::vector<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".wendle-", 0) == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

void CliTest::SetUp() {
    scratch_.emplace();
    dir_ = scratch_->path();
}

void CliTest::TearDown() {
    EXPECT_TRUE(pending_files(dir_).empty()) << "pending file left behind";
    scratch_.reset();
}

}  // namespace cli_test
