// The wendle tool: command line, driver, and the pieces the driver uses to
// name its target and to write it without ever leaving a damaged file.
#ifndef WENDLE_CLI_WENDLE_H
#define WENDLE_CLI_WENDLE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ek/ek_stream.h"
#include "ek/ek_version.h"

// The version the banner gives: the tool's own, which scripts read from its
// first line. It stays put while the library's version (EK_VERSION_STRING)
// moves with what the library adds.
inline constexpr const char *kWendleVersion = "3.0.3";

// Operations of a run.
inline constexpr uint8_t kWendleCompress = 1;
inline constexpr uint8_t kWendleExtract = 2;

// The target buffer: at most 1023 characters and the terminating NUL.
inline constexpr int32_t kTargetCapacity = 1024;

// Room for the name of a pending file, its NUL included.
inline constexpr size_t kPendingNameCapacity = 40;

// The whole tool: prints the banner, echoes and reads the options up to the
// first file argument, and runs the driver on it. `main` returns its result.
int32_t wendle_main(int argc, char **argv);

int32_t wendle_print_banner();
int32_t wendle_print_usage();

// Compresses `source` into `source`.gz, or (kWendleExtract) inflates every
// gzip member of `source` into the source's file name without its last
// extension, in `destination` or in the current directory. Prints its
// progress and outcome; returns 0 or a negative status.
int32_t wendle_convert_file(const char *source, const char *destination, uint8_t operation,
                            int16_t level);

// Builds the target path of a run into `target` (kTargetCapacity bytes).
// EK_BUF_ERROR, with `target` left empty, when the whole path would not fit.
[[nodiscard]] int32_t wendle_make_target(char *target, const char *source, const char *destination,
                                         uint8_t operation);

// What stands under a target path before a run writes it.
enum class TargetState {
    writable,  // nothing there yet, or a regular file that could be opened for writing
    refused,   // opening it for writing would fail, or it is no regular file
    source,    // the very file the run reads (same device and inode)
};

// Looks at `target` without changing it; `source` is the open source file.
[[nodiscard]] TargetState wendle_check_target(const char *target, FILE *source);

// Writes a fresh name for a pending file into `name` (`size` bytes, at least
// kPendingNameCapacity): ".wendle-", the process id in hex, "-" and 64 bits
// from the kernel's random source in 16 hex digits, so that nobody can tell
// in advance which names a run will try. False when no random bytes could
// be read or the name does not fit.
[[nodiscard]] bool wendle_pending_name(char *name, size_t size);

// The output of a run goes to a new file beside the target and replaces the
// target only once complete and on disk. While it exists, an interrupting
// signal removes it before the process ends.
class PendingTarget {
  public:
    PendingTarget() = default;
    PendingTarget(const PendingTarget &) = delete;
    PendingTarget &operator=(const PendingTarget &) = delete;
    ~PendingTarget() { discard(); }

    // Creates the new file exclusively in the directory of `target` and
    // hands it to the closed file stream `stream` as its open file.
    // Its permission bits are those that writing over the target in place
    // would leave (the target's own, or those of a plain new file where
    // there is no target), less any the open `source` file lacks. Where the
    // target exists, the file gets the target's owner and group as far as
    // the process may set them; where its group still differs from the
    // target's, it has no group bits. EK_OPEN_ERROR when it cannot be
    // created.
    [[nodiscard]] int32_t create(const char *target, ek_stream *stream, FILE *source);
    // Writes out what the C library still holds for the new file `file` and
    // waits until its data is on disk, so that a crash after the rename
    // cannot leave a target without its contents. EK_CLOSE_ERROR on failure.
    [[nodiscard]] static int32_t sync(FILE *file);
    // Renames the file over the target, then syncs the directory so that
    // the rename itself is on disk. EK_EXIST_ERROR (and the file removed)
    // when the rename fails.
    [[nodiscard]] int32_t commit();
    // Removes the file, if there is one.
    void discard();

  private:
    // Directory of the target plus the pending file's name.
    char path_[kTargetCapacity + kPendingNameCapacity] = {};
    size_t dir_length_ = 0;  // characters of path_ that name the directory
    const char *target_ = nullptr;
};

#endif  // WENDLE_CLI_WENDLE_H
