// Making and reading symbolic links.

#include <unistd.h>

#include "ek/ek_os.h"

extern "C" {

int32_t ek_os_make_symlink(const char *path, const char *target) {
    return symlink(target, path) == 0 ? EK_OK : EK_SYSTEM_ERROR;
}

int32_t ek_os_read_symlink(const char *path, char *buffer, int32_t capacity) {
    // The buffer must hold at least the terminating NUL.
    if (capacity < 1)
        return EK_PARAM_ERROR;
    if (capacity == 1) {
        // readlink refuses a size of 0; read one byte aside only to learn
        // whether path is a link, and give back the empty (cut) target.
        char probe = 0;
        if (readlink(path, &probe, 1) < 0)
            return EK_EXIST_ERROR;
        buffer[0] = '\0';
        return EK_OK;
    }
    const ssize_t n = readlink(path, buffer, static_cast<size_t>(capacity) - 1);
    if (n < 0)
        return EK_EXIST_ERROR;
    buffer[n] = '\0';
    return EK_OK;
}

}  // extern "C"
