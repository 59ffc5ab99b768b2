// Byte tests shared by the path functions.
#ifndef EK_OS_PATH_SEPARATOR_H
#define EK_OS_PATH_SEPARATOR_H

namespace ek::path {
namespace {

// Both "/" and "\\" separate path components.
constexpr bool is_separator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace
}  // namespace ek::path

#endif  // EK_OS_PATH_SEPARATOR_H
