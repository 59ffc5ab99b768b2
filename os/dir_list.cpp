// Listing a directory through the C library's DIR handles.

#include "ek/ek_os.h"

extern "C" {

DIR *ek_os_open_dir(const char *path) {
    return opendir(path);
}

struct dirent *ek_os_read_dir(DIR *dir) {
    return dir != nullptr ? readdir(dir) : nullptr;
}

int32_t ek_os_close_dir(DIR *dir) {
    if (dir == nullptr)
        return EK_PARAM_ERROR;
    return closedir(dir) == 0 ? EK_OK : EK_SYSTEM_ERROR;
}

}  // extern "C"
