// Joining, separators and name parts of paths.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ek/ek_path.h"

namespace {

// A buffer with guard bytes after the given capacity, to see that nothing is
// written past it.
struct Buffer {
    // Any write past the capacity changes at least one of these eight '#' bytes.
    static constexpr int kGuard = 8;
    // text plus its NUL must fit within the capacity; otherwise the memcpy itself overwrites the
    // guard bytes.
    explicit Buffer(const char *text, int32_t capacity)
        : bytes(static_cast<size_t>(capacity + kGuard), '#'), capacity_(capacity) {
        std::memcpy(bytes.data(), text, std::strlen(text) + 1);
    }
    char *data() { return bytes.data(); }
    // Stops at the first NUL, so only the path as the functions see it is compared.
    std::string text() const { return std::string(bytes.c_str()); }
    bool guard_intact() const {
        return bytes.substr(static_cast<size_t>(capacity_)) == std::string(kGuard, '#');
    }
    std::string bytes;
    int32_t capacity_;
};

// A separator is added only after a non-empty path that does not already end in one, and an
// existing separator of either kind is kept. An empty join still adds it. When room is short, the
// separator goes first: "abc" plus "XY" in 6 bytes gives "abc/X".
TEST(PathCombine, JoinsWithOneSeparatorAndCutsToFit) {
    struct Case {
        const char *path;
        const char *join;
        int32_t capacity;
        const char *expected;
    };
    const Case cases[] = {
        {"", "dir", 1024, "dir"},           {"dir", "file", 1024, "dir/file"},
        {"dir/", "file", 1024, "dir/file"}, {"dir\\", "file", 1024, "dir\\file"},
        {"abc", "XY", 5, "abcX"},  // no room for the separator
        {"abc", "XY", 6, "abc/X"},          {"abc", "XY", 7, "abc/XY"},
        {"", "longer", 4, "lon"},           {"", "x", 1, ""},
        {"abc", "", 1024, "abc/"},
    };
    for (const Case &c : cases) {
        Buffer buffer(c.path, c.capacity);
        EXPECT_EQ(ek_path_combine(buffer.data(), c.join, c.capacity), EK_OK) << c.path;
        EXPECT_EQ(buffer.text(), c.expected) << c.path << " + " << c.join;
        EXPECT_TRUE(buffer.guard_intact()) << c.path << " + " << c.join;
    }
}

// Positions 1 to 7 are set to 'x' so the expected zeros show the whole capacity after the result
// is cleared, not just one terminator written.
TEST(PathCombine, EmptyPathPadsTheLimitWithZeros) {
    Buffer buffer("", 8);
    buffer.bytes.replace(1, 7, "xxxxxxx");
    ASSERT_EQ(ek_path_combine(buffer.data(), "ab", 8), EK_OK);
    EXPECT_EQ(buffer.bytes.substr(0, 8), std::string("ab\0\0\0\0\0\0", 8));
}

TEST(PathCombine, RefusesMissingArgumentsAndNoCapacity) {
    char path[16] = "abc";
    EXPECT_EQ(ek_path_combine(nullptr, "x", 16), EK_PARAM_ERROR);
    EXPECT_EQ(ek_path_combine(path, nullptr, 16), EK_PARAM_ERROR);
    EXPECT_EQ(ek_path_combine(path, "x", 0), EK_PARAM_ERROR);
    EXPECT_EQ(ek_path_combine(path, "x", -1), EK_PARAM_ERROR);
    // None of the refused calls changes the buffer.
    EXPECT_STREQ(path, "abc");
}

// EK_BUF_ERROR comes whenever capacity is below length + 3, even when nothing would be added:
// "abc" needs 6, "abc/" is refused at 6 and passes at 7, and "" needs 3. An existing separator of
// either kind is kept instead of adding the one asked for.
TEST(PathAppendSlash, AddsOnlyWhereMissingAndWithRoomToSpare) {
    struct Case {
        const char *path;
        int32_t capacity;
        char slash;
        int32_t status;
        const char *expected;
    };
    const Case cases[] = {
        {"abc", 6, '/', EK_OK, "abc/"},
        {"abc", 5, '/', EK_BUF_ERROR, "abc"},
        {"abc", 6, '\\', EK_OK, "abc\\"},
        {"abc/", 7, '\\', EK_OK, "abc/"},
        {"abc\\", 7, '/', EK_OK, "abc\\"},
        {"abc/", 6, '/', EK_BUF_ERROR, "abc/"},  // room is tested first
        // The empty path counts as ending in a separator and gains none.
        {"", 3, '/', EK_OK, ""},
        {"", 2, '/', EK_BUF_ERROR, ""},
    };
    for (const Case &c : cases) {
        Buffer buffer(c.path, c.capacity);
        EXPECT_EQ(ek_path_append_slash(buffer.data(), c.capacity, c.slash), c.status) << c.path;
        EXPECT_EQ(buffer.text(), c.expected) << c.path;
        EXPECT_TRUE(buffer.guard_intact()) << c.path;
    }
}

// Separators of both kinds are stripped together from the end, those inside the path stay, and a
// path made only of separators becomes empty.
TEST(PathRemoveSlash, RemovesEveryTrailingSeparator) {
    const std::pair<const char *, const char *> cases[] = {
        {"a/b/", "a/b"}, {"a//", "a"},  {"///", ""}, {"a//b", "a//b"},
        {"/", ""},       {"a\\/", "a"}, {"", ""},    {"abc", "abc"},
    };
    for (const auto &[path, expected] : cases) {
        std::string buffer(path);
        EXPECT_EQ(ek_path_remove_slash(buffer.data()), EK_OK);
        EXPECT_STREQ(buffer.c_str(), expected) << path;
    }
}

// Only the final byte counts: "/a" starts with a separator yet gives EK_EXIST_ERROR.
TEST(PathHasSlash, LooksAtTheLastByteOnly) {
    const std::pair<const char *, int32_t> cases[] = {
        {"a/", EK_OK},         {"a\\", EK_OK},         {"/", EK_OK},
        {"a", EK_EXIST_ERROR}, {"/a", EK_EXIST_ERROR}, {"", EK_OK},  // empty: as append_slash
    };
    for (const auto &[path, status] : cases) {
        EXPECT_EQ(ek_path_has_slash(path), status) << path;
    }
}

// Each '/' and '\\' before the terminator becomes slash, so a path without separators, such as
// "abc" with '_', is left unchanged.
TEST(PathConvertSlashes, RewritesBothSeparators) {
    struct Case {
        const char *path;
        char slash;
        const char *expected;
    };
    const Case cases[] = {
        {"a/b\\c", '\\', "a\\b\\c"},
        {"a/b\\c", '/', "a/b/c"},
        {"a/b\\c", '\0', "a"},  // a NUL ends the path at its first separator
        {"/a", '\0', ""},
        {"abc", '_', "abc"},
        {"", '/', ""},
    };
    for (const Case &c : cases) {
        std::string buffer(c.path);
        buffer.append("\0tail/", 6);  // bytes after the NUL stay untouched
        EXPECT_EQ(ek_path_convert_slashes(buffer.data(), c.slash), EK_OK);
        EXPECT_STREQ(buffer.c_str(), c.expected) << c.path;
        // The original terminator and the "tail/" bytes after it must be unchanged, so the rewrite
        // never runs past the path's original end.
        EXPECT_EQ(buffer.substr(std::strlen(c.path)), std::string("\0tail/", 6)) << c.path;
    }
}

// The cut is at the last separator of either kind, but one at byte 0 is never used, so "/abc" and
// "/" give "" and "///" gives "//". Without a separator the path becomes empty.
TEST(PathRemoveFilename, CutsAtTheLastSeparatorAfterTheFirstByte) {
    const std::pair<const char *, const char *> cases[] = {
        {"a/b", "a"}, {"a//b", "a/"}, {"abc/", "abc"}, {"dir/.hidden", "dir"},
        {"abc", ""},  {"/abc", ""},   {"/", ""},       {"///", "//"},
        {"", ""},     {"a\\b", "a"},
    };
    for (const auto &[path, expected] : cases) {
        std::string buffer(path);
        EXPECT_EQ(ek_path_remove_filename(buffer.data()), EK_OK);
        EXPECT_STREQ(buffer.c_str(), expected) << path;
    }
    EXPECT_EQ(ek_path_remove_filename(nullptr), EK_PARAM_ERROR);
}

// The path is cut at the last '.' after the last separator. With no such dot, it is left alone if
// it contains a separator past byte 0, and emptied otherwise, so "/abc" empties like "abc" while
// "a/b" stays.
TEST(PathRemoveExtension, CutsTheLastDotOfTheLastComponent) {
    const std::pair<const char *, const char *> cases[] = {
        {"abc.gz", "abc"},
        {"a.tar.gz", "a.tar"},
        {"a/b.c", "a/b"},
        {"a.b/c", "a.b/c"},
        {"abc/", "abc/"},
        {"a/b", "a/b"},
        {"dir/.hidden", "dir/"},
        {"..", "."},
        {"abc", ""},
        {".gz", ""},
        {"/abc", ""},
        {"a", ""},
        {"", ""},
        {"a.b\\c", "a.b\\c"},
    };
    for (const auto &[path, expected] : cases) {
        std::string buffer(path);
        EXPECT_EQ(ek_path_remove_extension(buffer.data()), EK_OK);
        EXPECT_STREQ(buffer.c_str(), expected) << path;
    }
    EXPECT_EQ(ek_path_remove_extension(nullptr), EK_PARAM_ERROR);
}

// The name points just past the last separator of either kind, even when that is the end of the
// path. Without a separator, the call gives EK_EXIST_ERROR and sets the name to null, while on
// parameter errors the name is left alone.
TEST(PathGetFilename, PointsAfterTheLastSeparator) {
    struct Case {
        const char *path;
        int32_t status;
        long offset;  // of the name within path; -1 for a null pointer
    };
    const Case cases[] = {
        {"a/b", EK_OK, 2},           {"a\\b/c", EK_OK, 4},     {"a/b/", EK_OK, 4},
        {"abc", EK_EXIST_ERROR, -1}, {"", EK_EXIST_ERROR, -1}, {"/", EK_OK, 1},
        {"a/b\\c", EK_OK, 4},  // a backslash after a slash is the last separator
    };
    for (const Case &c : cases) {
        // Preset to a non-null string so that the expected null shows the call wrote it.
        const char *name = "not written";
        EXPECT_EQ(ek_path_get_filename(c.path, &name), c.status) << c.path;
        if (c.offset < 0) {
            EXPECT_EQ(name, nullptr) << c.path;
        } else {
            EXPECT_EQ(name, c.path + c.offset) << c.path;
        }
    }
    const char *name = "untouched";
    EXPECT_EQ(ek_path_get_filename(nullptr, &name), EK_PARAM_ERROR);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(ek_path_get_filename("a/b", nullptr), EK_PARAM_ERROR);
}

}  // namespace
