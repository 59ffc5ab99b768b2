// Cutting a path down to its directory or its stem, and finding its name.

#include <cstring>

#include "ek/ek_path.h"
#include "path_separator.h"

using ek::path::is_separator;

extern "C" {

int32_t ek_path_remove_filename(char *path) {
    if (path == nullptr)
        return EK_PARAM_ERROR;
    // The first byte is never a cut point: a separator there alone leaves
    // nothing to keep.
    for (size_t i = std::strlen(path); i > 1; --i) {
        if (is_separator(path[i - 1])) {
            path[i - 1] = '\0';
            return EK_OK;
        }
    }
    path[0] = '\0';
    return EK_OK;
}

int32_t ek_path_remove_extension(char *path) {
    if (path == nullptr)
        return EK_PARAM_ERROR;
    // A dot in the first byte does not start an extension, so a name with
    // no dot after its first byte is all extension and goes entirely.
    for (size_t i = std::strlen(path); i > 1; --i) {
        const char c = path[i - 1];
        if (is_separator(c))
            return EK_OK;
        if (c == '.') {
            path[i - 1] = '\0';
            return EK_OK;
        }
    }
    path[0] = '\0';
    return EK_OK;
}

int32_t ek_path_get_filename(const char *path, const char **filename) {
    if (path == nullptr || filename == nullptr)
        return EK_PARAM_ERROR;
    *filename = nullptr;
    for (const char *p = path; *p != '\0'; ++p) {
        if (is_separator(*p))
            *filename = p + 1;
    }
    return *filename != nullptr ? EK_OK : EK_EXIST_ERROR;
}

}  // extern "C"
