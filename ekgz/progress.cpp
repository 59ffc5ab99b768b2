// Drawing the progress line.

#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <utility>

Progress::Progress(ProgressChoice choice, std::string name, int64_t total)
    : name_(std::move(name)), total_(total), start_(now()) {
    // The display is allowed only when forced on, or when automatic and standard error is a
    // terminal; any other choice keeps every update silent.
    allowed_ = choice == ProgressChoice::on ||
               (choice == ProgressChoice::automatic && isatty(STDERR_FILENO) == 1);
}

// The monotonic clock keeps rate and time left steady if the wall clock is changed.
double Progress::now() {
    struct timespec clock {};
    (void)clock_gettime(CLOCK_MONOTONIC, &clock);
    return static_cast<double>(clock.tv_sec) + static_cast<double>(clock.tv_nsec) * 1e-9;
}

void Progress::update(int64_t done, double fraction) {
    if (!allowed_)
        return;
    const double at = now();
    const double elapsed = at - start_;
    // The first draw waits for large work (64 MiB in total or done) or one second of running;
    // later draws are at least 0.1 s apart.
    if (!shown_) {
        const bool large = total_ >= kProgressBytes || done >= kProgressBytes;
        if (!large && elapsed < kProgressDelay)
            return;
    } else if (at - last_ < kProgressInterval) {
        return;
    }
    last_ = at;
    shown_ = true;
    const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
    char line[160];
    // Without a given fraction, it comes from done over total: 16 MiB of 64 MiB gives 0.25.
    if (fraction < 0 && total_ > 0)
        fraction = static_cast<double>(done) / static_cast<double>(total_);
    if (fraction >= 0) {
        // Time left scales elapsed time: 10 s at 0.25 gives 10 × 0.75 / 0.25 = 30 s, shown as
        // 0:30.
        const double left = fraction > 0 ? elapsed * (1 - fraction) / fraction : 0;
        const auto seconds = static_cast<long>(left + 0.5);
        std::snprintf(line, sizeof line, "%.40s %3d%% %7.1f MB/s ETA %ld:%02ld", name_.c_str(),
                      static_cast<int>(fraction * 100), rate / 1e6, seconds / 60, seconds % 60);
    } else {
        std::snprintf(line, sizeof line, "%.40s %7.1f MB/s", name_.c_str(), rate / 1e6);
    }
    // The carriage return rewrites the same line, and the erase sequence clears whatever a longer
    // earlier line left behind.
    std::fprintf(stderr, "\r%s\033[K", line);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!shown_)
        return;
    // With shown_ reset, a later finish, as the destructor makes, prints nothing.
    shown_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}
