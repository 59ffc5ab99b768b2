// Writing the target safely: the output goes to a new file in the target's
// directory, created exclusively, and is renamed over the target only after
// every write and close succeeded and its data is on disk. An existing target keeps its contents on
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
#include "stream_access.h"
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

// The permission bits of the new file: those of the existing target (what
// writing over it in place keeps), or those of a plain new file, 0666 less
// the file-creation mask; then only those the source has as well, so the
// output is never more open than its input. Read, write and execute bits
// only: set-id and sticky bits are not carried over.
[[nodiscard]] mode_t new_file_bits(const struct stat *existing_target, mode_t source_bits) {
    mode_t allowed = 0;
    if (existing_target != nullptr) {
        allowed = existing_target->st_mode;
    } else {
        // The mask can only be read by setting it; the tool has one thread.
        const mode_t mask = umask(0);
        (void)umask(mask);
        allowed = static_cast<mode_t>(0666 & ~mask);
    }
    return allowed & source_bits & static_cast<mode_t>(S_IRWXU | S_IRWXG | S_IRWXO);
}

// Gives the file `fd` the owner and group of the existing target where the
// process may (changing the owner takes privilege; the group, membership).
// False when the file's group is not the target's: its group bits would then
// open it to another group than the target's.
[[nodiscard]] bool take_owner(int fd, const struct stat &target_info) {
    if (target_info.st_uid == geteuid() && target_info.st_gid == getegid())
        return true;
    if (fchown(fd, target_info.st_uid, target_info.st_gid) == 0)
        return true;
    return fchown(fd, static_cast<uid_t>(-1), target_info.st_gid) == 0;
}

// Waits until the directory `path` (its first `length` characters; none:
// the current directory) has the rename on disk. Some file systems refuse
// to sync a directory; the target is in place all the same, so that is no
// failure of the run.
void sync_directory(char *path, size_t length) {
    path[length] = '\0';
    const int fd = open(length != 0 ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)fsync(fd);
    (void)close(fd);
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

int32_t PendingTarget::create(const char *target, ek_stream *stream, FILE *source) {
    install_cleanup_handlers();
    discard();
    // The directory part as the system sees it: everything up to the last "/".
    const char *slash = std::strrchr(target, '/');
    const size_t dir_length = slash != nullptr ? static_cast<size_t>(slash - target) + 1 : 0;
    if (dir_length >= static_cast<size_t>(kTargetCapacity))
        return EK_OPEN_ERROR;
    std::memcpy(path_, target, dir_length);

    struct stat source_info {};
    const mode_t source_bits = fstat(fileno(source), &source_info) == 0 ? source_info.st_mode : 0;
    struct stat target_info {};
    const bool target_exists = stat(target, &target_info) == 0;

    SignalGuard guard;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        make_pending_name(path_ + dir_length);
        // Only the owner may open it until its final bits are set below: a
        // reader who opened it earlier would keep that access to the data.
        fd = open(path_, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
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
    mode_t bits = new_file_bits(target_exists ? &target_info : nullptr, source_bits);
    if (target_exists && !take_owner(fd, target_info))
        bits &= static_cast<mode_t>(~S_IRWXG);
    // This cannot fail on a file the process has just created and owns; if
    // it did, the file would stay open to its owner alone.
    (void)fchmod(fd, bits);

    wendle_adopt_file(stream, file);
    dir_length_ = dir_length;
    target_ = target;
    std::memcpy(g_pending_path, path_, sizeof g_pending_path);
    g_pending_active = 1;
    return EK_OK;
}

int32_t PendingTarget::sync(FILE *file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0 ? EK_OK : EK_CLOSE_ERROR;
}

int32_t PendingTarget::commit() {
    if (path_[0] == '\0')
        return EK_EXIST_ERROR;
    int32_t result = EK_OK;
    {
        SignalGuard guard;
        result = ek_os_rename(path_, target_);
        if (result != EK_OK)
            (void)unlink(path_);
        g_pending_active = 0;
    }
    if (result == EK_OK)
        sync_directory(path_, dir_length_);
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
