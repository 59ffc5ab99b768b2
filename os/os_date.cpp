// File dates in whole seconds: modified and accessed; the created date is
// not kept by the platform and reads as 0.

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>

#include "ek/ek_os.h"
#include "ek/ek_path.h"
#include "os_cstring.h"

extern "C" {

int32_t ek_os_get_file_date(const char *path, time_t *modified, time_t *accessed, time_t *created) {
    // "-" names standard input or output, which has no date to query.
    if (std::strcmp(path, "-") == 0)
        return EK_SYSTEM_ERROR;
    // A directory named with trailing separators is found all the same.
    const auto copy = ek::os::copy_without_trailing_slashes(path);
    if (!copy)
        return EK_MEM_ERROR;

    struct stat st {};
    if (stat(copy.get(), &st) != 0)
        return EK_SYSTEM_ERROR;
    if (modified != nullptr)
        *modified = st.st_mtime;
    if (accessed != nullptr)
        *accessed = st.st_atime;
    if (created != nullptr)
        *created = 0;
    return EK_OK;
}

int32_t ek_os_set_file_date(const char *path, time_t modified, time_t accessed, time_t created) {
    (void)created;
    utimbuf times{};
    times.actime = accessed;
    times.modtime = modified;
    return utime(path, &times) == 0 ? EK_OK : EK_SYSTEM_ERROR;
}

}  // extern "C"
