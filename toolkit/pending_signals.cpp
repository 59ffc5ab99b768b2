// Removing the pending file when a signal ends the run.
//
// The handler removes the file and raises the signal again with its default
// action, so that the process ends exactly as it would have without the
// handler (the same status, a core dump where the signal makes one). The
// signals that report a fault of the program itself are handled the same way
// only when another process sent them (kill, sigqueue, tgkill): then the
// process is sound and the signal is a request to end. A real fault, or one
// the process raised itself (abort), removes nothing: a process that met one
// is in no state to be trusted with more work, and its core dump should show
// it as it was; the hidden file it leaves is never used again.

#include "pending_signals.h"

#include <unistd.h>

#include <cstring>

#include "safe_target.h"

namespace {

// Signals whose default action ends the process, besides the real-time
// signals (SIGRTMIN to SIGRTMAX, whose numbers are known only at run time).
constexpr int kCleanupSignals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Signals that report a fault of the program, unless another process sent
// them.
constexpr int kFaultSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};

// The files the handler removes: a slot's path is set only while its
// pending file exists.
char g_pending_paths[kPendingSlots][kTargetCapacity + kPendingNameCapacity];
volatile sig_atomic_t g_pending_active[kPendingSlots] = {};

template <class Visit>
void for_each_cleanup_signal(Visit visit) {
    for (const int signal_number : kCleanupSignals)
        visit(signal_number);
    for (const int signal_number : kFaultSignals)
        visit(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        visit(signal_number);
}

// The kernel raises SIGXFSZ in the process itself, as if the process had
// sent it, when a write crosses the file-size limit; no other process can
// send a signal that carries this process's own id. The programs never
// send themselves SIGXFSZ.
[[nodiscard]] bool from_file_size_limit(int signal_number, const siginfo_t *info) {
    return signal_number == SIGXFSZ && info != nullptr && info->si_code == SI_USER &&
           info->si_pid == getpid();
}

bool is_fault_signal(int signal_number) {
    for (const int fault : kFaultSignals) {
        if (fault == signal_number)
            return true;
    }
    return false;
}

// Whether another process sent the signal. The kernel fills si_code and,
// for kill and tgkill, si_pid; a process that queues a signal chooses its
// own si_pid, and one that claims this process's id is taken at its word (a
// fault: the file stays, as it would without the handler).
[[nodiscard]] bool sent_by_another_process(const siginfo_t *info) {
    if (info == nullptr)
        return false;
    const bool sent =
        info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL;
    return sent && info->si_pid != getpid();
}

// Only async-signal-safe calls.
extern "C" void remove_pending_and_die(int signal_number, siginfo_t *info, void * /*context*/) {
    if (from_file_size_limit(signal_number, info))
        return;  // the write fails with EFBIG, and the run reports it
    const bool fault = is_fault_signal(signal_number) && !sent_by_another_process(info);
    for (int slot = 0; slot < kPendingSlots && !fault; ++slot) {
        if (g_pending_active[slot] != 0)
            (void)unlink(g_pending_paths[slot]);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    (void)sigaction(signal_number, &fallback, nullptr);
    // The signal is blocked while its handler runs: raised again, it takes
    // its default action as soon as the handler returns (for a real fault,
    // with the registers of the faulting instruction restored).
    (void)raise(signal_number);
}

}  // namespace

void tool_install_cleanup_handlers() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for_each_cleanup_signal([](int signal_number) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) != 0)
            return;
        // A signal ignored by whoever started the process stays ignored.
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)
            return;
        struct sigaction action {};
        action.sa_sigaction = remove_pending_and_die;
        action.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESTART);
        sigemptyset(&action.sa_mask);
        (void)sigaction(signal_number, &action, nullptr);
    });
}

int tool_add_pending_path(const char *path) {
    for (int slot = 0; slot < kPendingSlots; ++slot) {
        if (g_pending_active[slot] != 0)
            continue;
        std::strncpy(g_pending_paths[slot], path, sizeof g_pending_paths[slot] - 1);
        g_pending_paths[slot][sizeof g_pending_paths[slot] - 1] = '\0';
        g_pending_active[slot] = 1;
        return slot;
    }
    return -1;
}

void tool_remove_pending_path(int slot) {
    if (slot >= 0 && slot < kPendingSlots)
        g_pending_active[slot] = 0;
}

CleanupSignalBlock::CleanupSignalBlock() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for_each_cleanup_signal([&blocked](int signal_number) { sigaddset(&blocked, signal_number); });
    (void)sigprocmask(SIG_BLOCK, &blocked, &saved_);
}

CleanupSignalBlock::~CleanupSignalBlock() {
    (void)sigprocmask(SIG_SETMASK, &saved_, nullptr);
}
