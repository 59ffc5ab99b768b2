// Heap strings owned by the OS wrappers for the length of one call.
#ifndef EK_OS_CSTRING_H
#define EK_OS_CSTRING_H

#include <cstdlib>
#include <cstring>

#include "ek/ek_path.h"
#include "holder.h"

namespace ek::os {
namespace {

using CString = Holder<char, std::free>;

// A copy of path without its trailing separators, or null when memory runs out.
[[nodiscard]] inline CString copy_without_trailing_slashes(const char *path) {
    const size_t length = std::strlen(path);
    CString copy(static_cast<char *>(std::malloc(length + 1)));
    if (copy) {
        std::memcpy(copy.get(), path, length + 1);
        (void)ek_path_remove_slash(copy.get());
    }
    return copy;
}

}  // namespace
}  // namespace ek::os

#endif  // EK_OS_CSTRING_H
