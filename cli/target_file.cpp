// Writing the target safely: the output goes to a new file in the target's
// directory, created exclusively, and is renamed over the target only after
// every write and close succeeded. An existing target keeps its contents on
// any failure, and no partial output is left behind, also when the run is
// ended by a signal.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ek/ek_os.h"
#include "ek/ek_stream_os.h"
#include "wendle.h"

namespace {

// The file a signal handler removes: set only while a pending file exists.
char g_pending_path[kTargetCapacity + 32];
volatile sig_atomic_t g_pending_active = 0;

constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

extern "C" void remove_pending_and_die(int signal_number) {
    if (g_pending_active != 0)
        (void)unlink(g_pending_path);
    // The handler was installed with SA_RESETHAND: the signal, raised again,
    // ends the process as it would have without the handler.
    (void)raise(signal_number);
}

// Installs the handlers once. Signals that the caller of the process had
// ignored stay ignored. A file-size limit becomes a failing write that the
// driver reports and cleans up after, instead of a silent end of the process.
void install_cleanup_handlers() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    (void)signal(SIGXFSZ, SIG_IGN);
    for (const int signal_number : kCleanupSignals) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) != 0)
            continue;
        if (previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        (void)sigaction(signal_number, &action, nullptr);
    }
}

// Blocks the cleanup signals for its lifetime, so that the handler never
// sees the pending file half registered.
class SignalGuard {
  public:
    SignalGuard() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal_number : kCleanupSignals)
            sigaddset(&blocked, signal_number);
        (void)sigprocmask(SIG_BLOCK, &blocked, &saved_);
    }
    ~SignalGuard() { (void)sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

  private:
    sigset_t saved_{};
};

[[nodiscard]] bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes a fresh hidden name into `name` (at least 32 bytes).
void make_pending_name(char *name) {
    uint8_t random[6];
    (void)ek_os_rand(random, sizeof random);
    std::snprintf(name, 32, ".wendle-%x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(getpid()),
                  random[0], random[1], random[2], random[3], random[4], random[5]);
}

}  // namespace

TargetState wendle_check_target(const char *target, FILE *source) {
    if (target[0] == '\0')
        return TargetState::refused;
    struct stat source_info {};
    struct stat target_info {};
    if (stat(target, &target_info) != 0) {
        // Nothing there (a dangling link counts as nothing): creating the
        // pending file tests the directory.
        return errno == ENOENT ? TargetState::writable : TargetState::refused;
    }
    if (fstat(fileno(source), &source_info) == 0 && same_file(source_info, target_info)) {
        return TargetState::source;
    }
    if (!S_ISREG(target_info.st_mode))
        return TargetState::refused;
    // Opening without truncation changes nothing, and fails exactly where
    // opening the target for writing would (permissions, a read-only file
    // system, a running program).
    const int probe = open(target, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        return TargetState::refused;
    (void)close(probe);
    return TargetState::writable;
}

int32_t PendingTarget::create(const char *target, ek_stream *stream) {
    install_cleanup_handlers();
    discard();
    // The directory part as the system sees it: everything up to the last "/".
    const char *slash = std::strrchr(target, '/');
    const size_t dir_length = slash != nullptr ? static_cast<size_t>(slash - target) + 1 : 0;
    if (dir_length >= static_cast<size_t>(kTargetCapacity))
        return EK_OPEN_ERROR;
    std::memcpy(path_, target, dir_length);

    SignalGuard guard;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        make_pending_name(path_ + dir_length);
        // 0666: the process's file-creation mask applies, as to any new file.
        fd = open(path_, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        path_[0] = '\0';
        return EK_OPEN_ERROR;
    }
    FILE *file = fdopen(fd, "wb");
    if (file == nullptr) {
        (void)close(fd);
        (void)unlink(path_);
        path_[0] = '\0';
        return EK_OPEN_ERROR;
    }
    // The file stream's record is public: the open file goes in as if the
    // stream had opened it, without a second lookup by name.
    reinterpret_cast<ek_stream_os *>(stream)->handle = file;
    target_ = target;
    std::memcpy(g_pending_path, path_, sizeof g_pending_path);
    g_pending_active = 1;
    return EK_OK;
}

int32_t PendingTarget::commit() {
    if (path_[0] == '\0')
        return EK_EXIST_ERROR;
    SignalGuard guard;
    const int32_t result = ek_os_rename(path_, target_);
    if (result != EK_OK)
        (void)unlink(path_);
    g_pending_active = 0;
    path_[0] = '\0';
    return result;
}

void PendingTarget::discard() {
    if (path_[0] == '\0')
        return;
    SignalGuard guard;
    (void)unlink(path_);
    g_pending_active = 0;
    path_[0] = '\0';
}
