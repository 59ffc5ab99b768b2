// Heap strings owned by the OS wrappers for the length of one call.
#ifndef EK_OS_CSTRING_H
#define EK_OS_CSTRING_H

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ek/ek_path.h"

namespace ek_os_detail {

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};
using CString = std::unique_ptr<char, FreeDeleter>;

// A copy of path without its trailing separators, or null when memory runs out.
inline CString copy_without_trailing_slashes(const char *path) {
    const size_t length = std::strlen(path);
    CString copy(static_cast<char *>(std::malloc(length + 1)));
    if (copy) {
        std::memcpy(copy.get(), path, length + 1);
        (void)ek_path_remove_slash(copy.get());
    }
    return copy;
}

}  // namespace ek_os_detail

#endif  // EK_OS_CSTRING_H
