// Creating one directory, or a directory with all its missing parents.

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ek/ek_os.h"
#include "ek/ek_path.h"
#include "os_cstring.h"
#include "path_separator.h"

using ek::os::copy_without_trailing_slashes;
using ek::path::is_separator;

extern "C" {

int32_t ek_os_make_dir(const char *path) {
    // Whatever already holds the name counts as success; a file there makes
    // the next level down fail instead.
    if (mkdir(path, 0755) == 0 || errno == EEXIST)
        return EK_OK;
    return EK_SYSTEM_ERROR;
}

int32_t ek_dir_make(const char *path) {
    const size_t length = std::strlen(path);
    if (length == 0)
        return EK_OK;
    const auto copy = copy_without_trailing_slashes(path);
    if (!copy)
        return EK_MEM_ERROR;
    char *dir = copy.get();

    const int32_t whole = ek_os_make_dir(dir);
    if (whole == EK_OK)
        return EK_OK;
    // A path made only of separators is empty now and has failed above.
    const size_t trimmed = std::strlen(dir);
    if (trimmed == 0)
        return whole;

    // Create each prefix in turn. The first byte is never a cut point, so the
    // root of an absolute path is not created on its own.
    for (size_t i = 1; i <= trimmed; ++i) {
        const char c = dir[i];
        if (c != '\0' && !is_separator(c))
            continue;
        dir[i] = '\0';
        const int32_t status = ek_os_make_dir(dir);
        if (status != EK_OK || c == '\0')
            return status;
        dir[i] = c;
    }
    return EK_OK;
}

}  // extern "C"
