// File facts and renames: thin wrappers over stat, lstat, chmod, rename and
// unlink, mapped to status codes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "ek/ek_os.h"

namespace {

// A failed query leaves the record zero-filled, so its mode reads as no type.
struct stat stat_of(const char *path) {
    struct stat st {};
    (void)stat(path, &st);
    return st;
}

struct stat lstat_of(const char *path) {
    struct stat st {};
    (void)lstat(path, &st);
    return st;
}

}  // namespace

extern "C" {

int32_t ek_os_rename(const char *source, const char *target) {
    return std::rename(source, target) == 0 ? EK_OK : EK_EXIST_ERROR;
}

int32_t ek_os_unlink(const char *path) {
    return unlink(path) == 0 ? EK_OK : EK_EXIST_ERROR;
}

int32_t ek_os_file_exists(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0 ? EK_OK : EK_EXIST_ERROR;
}

int64_t ek_os_get_file_size(const char *path) {
    struct stat st {};
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return static_cast<int64_t>(st.st_size);
}

int32_t ek_os_get_file_attributes(const char *path, uint32_t *attributes) {
    struct stat st {};
    const int result = lstat(path, &st);
    *attributes = static_cast<uint32_t>(st.st_mode);
    return result == 0 ? EK_OK : EK_SYSTEM_ERROR;
}

int32_t ek_os_set_file_attributes(const char *path, uint32_t attributes) {
    return chmod(path, static_cast<mode_t>(attributes)) == 0 ? EK_OK : EK_SYSTEM_ERROR;
}

int32_t ek_os_is_dir(const char *path) {
    return (stat_of(path).st_mode & S_IFMT) == S_IFDIR ? EK_OK : EK_EXIST_ERROR;
}

int32_t ek_os_is_symlink(const char *path) {
    return (lstat_of(path).st_mode & S_IFMT) == S_IFLNK ? EK_OK : EK_EXIST_ERROR;
}

}  // extern "C"
