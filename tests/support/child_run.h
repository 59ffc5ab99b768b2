// Running a test body in a child process under an alarm, so that a crash or
// a run-away ends the child, not the test, and measuring the child's peak
// memory.
#ifndef EK_TESTS_SUPPORT_CHILD_RUN_H
#define EK_TESTS_SUPPORT_CHILD_RUN_H

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace ek_test {

// What a child reports: how it ended, and its peak memory over what it held
// when it started.
struct Outcome {
    int status = -1;          // the child's exit status, or -signal
    long peak_growth_kb = 0;  // ru_maxrss at the end less VmRSS at the start
};

inline long rss_now_kb() {
    FILE *f = std::fopen("/proc/self/status", "r");
    long kb = 0;
    char line[256];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1)
            break;
    if (f != nullptr)
        std::fclose(f);
    return kb;
}

// Runs `body` in a child under an alarm of alarm_seconds: its return value
// is the child's exit status.
inline Outcome in_child(const std::function<int()> &body, unsigned alarm_seconds) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        alarm(alarm_seconds);
        const long start = rss_now_kb();
        const int code = body();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long growth = usage.ru_maxrss - start;
        if (write(pipe_fds[1], &growth, sizeof growth) != sizeof growth)
            _exit(99);
        _exit(code);
    }
    close(pipe_fds[1]);
    Outcome outcome;
    if (read(pipe_fds[0], &outcome.peak_growth_kb, sizeof outcome.peak_growth_kb) !=
        sizeof outcome.peak_growth_kb)
        outcome.peak_growth_kb = -1;
    close(pipe_fds[0]);
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
    return outcome;
}

}  // namespace ek_test

#endif  // EK_TESTS_SUPPORT_CHILD_RUN_H
