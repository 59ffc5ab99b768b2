// Resolving "." and ".." segments and separator runs.

#include <gtest/gtest.h>

#include <string>

#include "ek/ek_path.h"

namespace {

struct Case {
    const char *path;
    int32_t capacity;
    const char *expected;
};

// Resolves into a buffer with guard bytes after the capacity and checks
// that none of them changed.
std::string resolve(const char *path, int32_t capacity, int32_t *status) {
    // capacity must not be negative here, since the cast would wrap; every caller passes at least
    // 1.
    std::string buffer(static_cast<size_t>(capacity) + 8, '#');
    *status = ek_path_resolve(path, buffer.data(), capacity);
    EXPECT_EQ(buffer.substr(static_cast<size_t>(capacity)), std::string(8, '#')) << path;
    // c_str() stops at the first NUL, so if none is written within capacity, the '#' guards end up
    // in the result and the comparison fails.
    return std::string(buffer.c_str());
}

// Worked results: "a/b/.." keeps the separator before the removed segment as "a/", "/.." gives the
// empty string, and "/a/.." keeps "/". A lone "." or "/." is left as is, while "a/." loses the
// dot. ".x", "..x" and "..." are ordinary names, and backslashes act as separators but are kept as
// written.
TEST(PathResolve, CollapsesSegments) {
    const Case cases[] = {
        {"a/b/../c", 1024, "a/c"},
        {"a/../b", 1024, "b"},
        {"a/..", 1024, ""},
        {"a/b/..", 1024, "a/"},
        {"a/b/c/../..", 1024, "a/"},
        {"a/b/../../c", 1024, "c"},
        {"./a", 1024, "a"},
        {"../a", 1024, "a"},
        {"..", 1024, ""},
        {"./", 1024, ""},
        {".", 1024, "."},
        {"a//b", 1024, "a/b"},
        {"a///b", 1024, "a/b"},
        {"//a", 1024, "/a"},
        {"/", 1024, "/"},
        {"/..", 1024, ""},
        {"/./a", 1024, "a"},
        {"/.", 1024, "/."},
        {"a/.", 1024, "a/"},
        {"a/./b", 1024, "a/b"},
        {"a/b/", 1024, "a/b/"},
        {"/a/../b", 1024, "b"},
        {"/a/..", 1024, "/"},
        {"a/.x", 1024, "a/.x"},
        {"a/..x", 1024, "a/..x"},
        {"...", 1024, "..."},
        {"a\\b\\..\\c", 1024, "a\\c"},
    };
    for (const Case &c : cases) {
        int32_t status = 0;
        EXPECT_EQ(resolve(c.path, c.capacity, &status), c.expected) << c.path;
        EXPECT_EQ(status, EK_OK) << c.path;
    }
}

// Running out of room is not an error. "abcdef" keeps "abc" in 4 bytes, but the collapsing
// "a/b/../cdef" keeps only "a/cd" in 6 bytes and "a/cde" in 7.
TEST(PathResolve, StopsAtTheRoomLimit) {
    const Case cases[] = {
        {"abcdef", 4, "abc"},  {"abcdef", 2, "a"},         {"abcdef", 1, ""},
        {"a/b/c/d", 4, "a/b"}, {"a/b/../cdef", 6, "a/cd"}, {"a/b/../cdef", 7, "a/cde"},
        {"abc", 4, "abc"},
    };
    for (const Case &c : cases) {
        int32_t status = 0;
        EXPECT_EQ(resolve(c.path, c.capacity, &status), c.expected)
            << c.path << " in " << c.capacity;
        EXPECT_EQ(status, EK_OK) << c.path;
    }
}

// Zero or negative room is refused before anything is written, while an empty path gives
// EK_SYSTEM_ERROR but still writes an empty string.
TEST(PathResolve, RefusesNoRoomAndEmptyPath) {
    char output[4] = "xyz";
    EXPECT_EQ(ek_path_resolve("abc", output, 0), EK_PARAM_ERROR);
    EXPECT_EQ(ek_path_resolve("abc", output, -5), EK_PARAM_ERROR);
    EXPECT_STREQ(output, "xyz");
    EXPECT_EQ(ek_path_resolve("", output, 4), EK_SYSTEM_ERROR);
    EXPECT_STREQ(output, "");
}

}  // namespace
