// Writing a program's output file safely: beside the target under a hidden
// random name, synced, and renamed into place only when complete, so that no
// partial file is ever left and an existing target keeps its contents on any
// failure or terminating signal.
#ifndef EK_TOOLKIT_SAFE_TARGET_H
#define EK_TOOLKIT_SAFE_TARGET_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ek/ek_stream.h"

// The target buffer: at most 1023 characters and the terminating NUL.
inline constexpr int32_t kTargetCapacity = 1024;

// Room for the name of a pending file, its NUL included.
inline constexpr size_t kPendingNameCapacity = 40;

// The longest program name a pending name carries.
inline constexpr size_t kPendingProgramCapacity = 12;

// What stands under a target path before a run writes it.
enum class TargetState {
    writable,  // nothing there yet, or a regular file that could be opened for writing
    refused,   // opening it for writing would fail, or it is no regular file
    source,    // the very file the run reads (same device and inode)
};

// Looks at `target` without changing it; `source` is the open source file
// (null: no file is read, so the target cannot be it).
[[nodiscard]] TargetState tool_check_target(const char *target, FILE *source);

// Writes a fresh name for a pending file of `program` into `name` (`size`
// bytes, at least kPendingNameCapacity): ".", the program's name (at most
// kPendingProgramCapacity characters), "-", the process id in hex, "-" and
// 64 bits from the kernel's random source in 16 hex digits, so that nobody
// can tell in advance which names a run will try. False when no random
// bytes could be read or the name does not fit.
[[nodiscard]] bool tool_pending_name(char *name, size_t size, const char *program);

// The output of a run goes to a new file beside the target and replaces the
// target only once complete and on disk. While it exists, an interrupting
// signal removes it before the process ends. Create pending files while no
// other thread creates files: the file-creation mask is read by setting it.
class PendingTarget {
  public:
    // `program` names the pending files (tool_pending_name); a literal.
    explicit PendingTarget(const char *program) : program_(program) {}
    PendingTarget(const PendingTarget &) = delete;
    PendingTarget &operator=(const PendingTarget &) = delete;
    ~PendingTarget() { discard(); }

    // Creates the new file exclusively in the directory of `target` and
    // hands it to the closed file stream `stream` as its open file.
    // Its permission bits are those that writing over the target in place
    // would leave (the target's own, or those of a plain new file where
    // there is no target), less any the open `source` file lacks (null:
    // none lacking). Where the target exists, the file gets the target's
    // owner and group as far as the process may set them; where its group
    // still differs from the target's, it has no group bits. EK_OPEN_ERROR
    // when it cannot be created.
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
    // Whether a pending file exists (created, neither committed nor discarded).
    [[nodiscard]] bool active() const { return path_[0] != '\0'; }

  private:
    // Directory of the target plus the pending file's name.
    char path_[kTargetCapacity + kPendingNameCapacity] = {};
    size_t dir_length_ = 0;  // characters of path_ that name the directory
    const char *target_ = nullptr;
    const char *program_;
    int slot_ = -1;  // the signal handlers' slot for the file, or -1
};

#endif  // EK_TOOLKIT_SAFE_TARGET_H
