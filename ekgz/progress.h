// The one-line progress display on standard error: percent, MB/s and time
// left, refreshed at most 10 times a second and cleared at the end. In the
// automatic choice it shows only on a terminal and only for long work
// (kProgressBytes in all or done, or after kProgressDelay).
#ifndef EK_EKGZ_PROGRESS_H
#define EK_EKGZ_PROGRESS_H

#include <cstdint>
#include <string>

#include "ekgz.h"

// Work at least this large shows the display from its start (64 MiB).
inline constexpr int64_t kProgressBytes = 64LL * 1024 * 1024;
// Smaller work shows it once it has run this long.
inline constexpr double kProgressDelay = 1.0;
// Least time between two refreshes.
inline constexpr double kProgressInterval = 0.1;

class Progress {
  public:
    // `name` leads the line; `total` is the work's size in the unit of
    // update() (-1 when unknown: no percent and no time left).
    Progress(ProgressChoice choice, std::string name, int64_t total);
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    ~Progress() { finish(); }

    // `done` of the total are done; `fraction` (0 to 1), when given, is the
    // share of the work done where `done` is counted in another unit than
    // the total (output bytes of a read whose input size is known).
    void update(int64_t done, double fraction = -1);
    // Clears the line if one was drawn.
    void finish();

  private:
    [[nodiscard]] static double now();
    bool allowed_ = false;
    bool shown_ = false;
    std::string name_;
    int64_t total_;
    double start_;
    double last_ = 0;
};

#endif  // EK_EKGZ_PROGRESS_H
