// The signals that end a run while its pending files exist: each removes the
// files, then ends the process as it would have without the tool's handler.
// The program-fault signals remove them only when another process sent them.
#ifndef EK_TOOLKIT_PENDING_SIGNALS_H
#define EK_TOOLKIT_PENDING_SIGNALS_H

#include <signal.h>

// Installs the handlers once per process: for every signal whose default
// action ends the process and that may be caught, unless the process
// started with it ignored. The program-fault signals (SIGABRT, SIGBUS,
// SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP) remove the files only when another
// process sent them; a real fault, or the process's own abort, ends it with
// the file left, as without the handler. SIGXFSZ raised by the process's own
// file-size limit does not end the run: the write that crossed the limit
// fails, and the driver reports it and cleans up.
void tool_install_cleanup_handlers();

// The most pending files that can exist at once (an output and its index,
// with room to spare).
inline constexpr int kPendingSlots = 4;

// Adds a file that a handled signal removes; returns its slot, or -1 when
// kPendingSlots files are pending already. Call with the signals blocked
// (CleanupSignalBlock), so that no handler sees the name half written.
[[nodiscard]] int tool_add_pending_path(const char *path);

// Forgets the file of `slot` (from tool_add_pending_path; -1 does
// nothing). Call with the signals blocked.
void tool_remove_pending_path(int slot);

// Blocks the handled signals for its lifetime.
class CleanupSignalBlock {
  public:
    CleanupSignalBlock();
    ~CleanupSignalBlock();
    CleanupSignalBlock(const CleanupSignalBlock &) = delete;
    CleanupSignalBlock &operator=(const CleanupSignalBlock &) = delete;

  private:
    sigset_t saved_{};
};

#endif  // EK_TOOLKIT_PENDING_SIGNALS_H
