// Joining paths and the handling of trailing and embedded separators.

#include <cstring>

#include "ek/ek_path.h"
#include "path_separator.h"

using ek::path::is_separator;

extern "C" {

int32_t ek_path_combine(char *path, const char *join, int32_t capacity) {
    // A negative capacity describes no buffer at all; refuse it like 0.
    if (path == nullptr || join == nullptr || capacity < 1)
        return EK_PARAM_ERROR;
    const size_t limit = static_cast<size_t>(capacity) - 1;
    if (path[0] == '\0') {
        // strncpy pads the rest of the limit with zeros, as promised.
        std::strncpy(path, join, limit);
        path[limit] = '\0';
        return EK_OK;
    }
    // No room for the separator is not an error here: the join is then
    // appended directly and cut to fit.
    (void)ek_path_append_slash(path, capacity, '/');
    const size_t used = std::strlen(path);
    if (used >= limit)
        return EK_OK;
    const size_t room = limit - used;
    const size_t wanted = std::strlen(join);
    const size_t take = wanted < room ? wanted : room;
    std::memcpy(path + used, join, take);
    path[used + take] = '\0';
    return EK_OK;
}

int32_t ek_path_append_slash(char *path, int32_t capacity, char slash) {
    const size_t n = std::strlen(path);
    // One byte more than the separator and its NUL need, checked before
    // anything else, even when no separator will be added.
    if (capacity < 0 || n + 2 >= static_cast<size_t>(capacity))
        return EK_BUF_ERROR;
    // The empty path counts as already ending in a separator: adding one
    // would turn a relative path into the root.
    if (n == 0 || is_separator(path[n - 1]))
        return EK_OK;
    path[n] = slash;
    path[n + 1] = '\0';
    return EK_OK;
}

int32_t ek_path_remove_slash(char *path) {
    size_t n = std::strlen(path);
    while (n > 0 && is_separator(path[n - 1]))
        path[--n] = '\0';
    return EK_OK;
}

int32_t ek_path_has_slash(const char *path) {
    // The empty path counts as ending in a separator, matching
    // ek_path_append_slash, which adds none to it.
    const size_t n = std::strlen(path);
    return n == 0 || is_separator(path[n - 1]) ? EK_OK : EK_EXIST_ERROR;
}

int32_t ek_path_convert_slashes(char *path, char slash) {
    for (char *p = path; *p != '\0'; ++p) {
        if (!is_separator(*p))
            continue;
        *p = slash;
        // A NUL replacement ends the path at its first separator.
        if (slash == '\0')
            break;
    }
    return EK_OK;
}

}  // extern "C"
