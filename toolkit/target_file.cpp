// Writing the target safely: the output goes to a new file in the target's
// directory, created exclusively, and is renamed over the target only after
// every write and close succeeded and its data is on disk. An existing target
// keeps its contents on any failure, and no partial output is left behind,
// also when the run is ended by a signal.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ek/ek_os.h"
#include "pending_signals.h"
#include "safe_target.h"
#include "stream_access.h"

namespace {

[[nodiscard]] bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Fills `buffer` from the kernel's random source: getrandom where the
// kernel has it (the system call itself, which every C library can make),
// else /dev/urandom. False when neither gives all the bytes.
[[nodiscard]] bool kernel_random(void *buffer, size_t size) {
    auto *bytes = static_cast<unsigned char *>(buffer);
    size_t done = 0;
#ifdef SYS_getrandom
    while (done < size) {
        const long got = syscall(SYS_getrandom, bytes + done, size - done, 0);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;  // no such call (ENOSYS), or a filter refuses it
        }
    }
    if (done == size)
        return true;
#endif
    const int fd = open("/dev/urandom", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (done < size) {
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    (void)close(fd);
    return done == size;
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
        // The mask can only be read by setting it; no other thread of the
        // program creates files meanwhile.
        const mode_t mask = umask(0);
        (void)umask(mask);
        allowed = static_cast<mode_t>(0666 & ~mask);
    }
    return allowed & source_bits & static_cast<mode_t>(S_IRWXU | S_IRWXG | S_IRWXO);
}

// Gives the new file `fd` the owner and group of the existing target where
// the process may (changing the owner takes privilege; the group,
// membership). The file's own owner and group are what is compared: a new
// file takes the group of a set-group-ID directory, not the process's.
// False when the file's group is not the target's: its group bits would then
// open it to another group than the target's.
[[nodiscard]] bool take_owner(int fd, const struct stat &target_info) {
    struct stat file_info {};
    if (fstat(fd, &file_info) != 0)
        return false;
    if (file_info.st_uid == target_info.st_uid && file_info.st_gid == target_info.st_gid)
        return true;
    if (fchown(fd, target_info.st_uid, target_info.st_gid) == 0)
        return true;
    if (file_info.st_gid == target_info.st_gid)
        return true;  // only the owner could not be kept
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

bool tool_pending_name(char *name, size_t size, const char *program) {
    if (std::strlen(program) > kPendingProgramCapacity)
        return false;
    uint64_t random = 0;
    if (!kernel_random(&random, sizeof random))
        return false;
    const int length =
        std::snprintf(name, size, ".%s-%x-%016llx", program, static_cast<unsigned>(getpid()),
                      static_cast<unsigned long long>(random));
    return length > 0 && static_cast<size_t>(length) < size;
}

TargetState tool_check_target(const char *target, FILE *source) {
    if (target[0] == '\0')
        return TargetState::refused;
    struct stat source_info {};
    struct stat target_info {};
    if (stat(target, &target_info) != 0) {
        // Nothing there (a dangling link counts as nothing): creating the
        // pending file tests the directory.
        return errno == ENOENT ? TargetState::writable : TargetState::refused;
    }
    if (source != nullptr && fstat(fileno(source), &source_info) == 0 &&
        same_file(source_info, target_info)) {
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
    tool_install_cleanup_handlers();
    discard();
    // The directory part as the system sees it: everything up to the last "/".
    const char *slash = std::strrchr(target, '/');
    const size_t dir_length = slash != nullptr ? static_cast<size_t>(slash - target) + 1 : 0;
    if (dir_length >= static_cast<size_t>(kTargetCapacity))
        return EK_OPEN_ERROR;
    std::memcpy(path_, target, dir_length);

    struct stat source_info {};
    mode_t source_bits = static_cast<mode_t>(S_IRWXU | S_IRWXG | S_IRWXO);
    if (source != nullptr)
        source_bits = fstat(fileno(source), &source_info) == 0 ? source_info.st_mode : 0;
    struct stat target_info {};
    const bool target_exists = stat(target, &target_info) == 0;

    CleanupSignalBlock guard;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        if (!tool_pending_name(path_ + dir_length, kPendingNameCapacity, program_))
            break;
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
    // Without a target, the file's owner and group are already those of any
    // new file in the directory (a set-group-ID directory's group included).
    mode_t bits = new_file_bits(target_exists ? &target_info : nullptr, source_bits);
    if (target_exists && !take_owner(fd, target_info))
        bits &= static_cast<mode_t>(~S_IRWXG);
    // This cannot fail on a file the process has just created and owns; if
    // it did, the file would stay open to its owner alone.
    (void)fchmod(fd, bits);

    tool_adopt_file(stream, file);
    dir_length_ = dir_length;
    target_ = target;
    slot_ = tool_add_pending_path(path_);
    if (slot_ < 0) {
        // No signal could remove it: not made at all.
        tool_adopt_file(stream, nullptr);
        (void)std::fclose(file);
        (void)unlink(path_);
        path_[0] = '\0';
        return EK_OPEN_ERROR;
    }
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
        CleanupSignalBlock guard;
        result = ek_os_rename(path_, target_);
        if (result != EK_OK)
            (void)unlink(path_);
        tool_remove_pending_path(slot_);
        slot_ = -1;
    }
    if (result == EK_OK)
        sync_directory(path_, dir_length_);
    path_[0] = '\0';
    return result;
}

void PendingTarget::discard() {
    if (path_[0] == '\0')
        return;
    CleanupSignalBlock guard;
    (void)unlink(path_);
    tool_remove_pending_path(slot_);
    slot_ = -1;
    path_[0] = '\0';
}
