// File facts, dates, attributes, renames and symbolic links.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "ek/ek_os.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using OsFile = TempDirTest;

// Each name is checked for both existence and size; the directory and missing cases both expect
// size 0, so a size of 0 alone does not tell an empty file from a failed query.
TEST_F(OsFile, ExistenceAndSize) {
    write_file("five", "12345");
    write_file("empty", "");
    fs::create_directory(at("dir"));
    // The target "nowhere" is never created, so this link dangles from the start.
    fs::create_symlink(at("nowhere"), at("dangling"));
    struct Case {
        const char *name;
        int32_t exists;
        int64_t size;
    };
    const Case cases[] = {
        {"five", EK_OK, 5},
        {"empty", EK_OK, 0},
        {"dir", EK_OK, 0},
        {"missing", EK_EXIST_ERROR, 0},
        {"dangling", EK_EXIST_ERROR, 0},  // the link is followed
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ek_os_file_exists(at(c.name).c_str()), c.exists) << c.name;
        EXPECT_EQ(ek_os_get_file_size(at(c.name).c_str()), c.size) << c.name;
    }
}

// Both type tests return EK_OK for yes and EK_EXIST_ERROR for no, and a missing name gives the
// same EK_EXIST_ERROR as a plain no.
TEST_F(OsFile, TypeTestsOnLinks) {
    write_file("file", "x");
    fs::create_directory(at("dir"));
    fs::create_directory_symlink(at("dir"), at("link_to_dir"));
    struct Case {
        const char *name;
        int32_t is_dir;
        int32_t is_symlink;
    };
    const Case cases[] = {
        {"dir", EK_OK, EK_EXIST_ERROR},
        {"link_to_dir", EK_OK, EK_OK},  // stat follows the link, lstat does not
        {"file", EK_EXIST_ERROR, EK_EXIST_ERROR},
        {"missing", EK_EXIST_ERROR, EK_EXIST_ERROR},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ek_os_is_dir(at(c.name).c_str()), c.is_dir) << c.name;
        EXPECT_EQ(ek_os_is_symlink(at(c.name).c_str()), c.is_symlink) << c.name;
    }
}

// A file and a directory get the same dates, then the directory is read back with one and with two
// trailing slashes, so trailing separators must not change the result.
TEST_F(OsFile, DatesSetThenReadBack) {
    write_file("file", "x");
    fs::create_directory(at("dir"));
    const time_t modified = 1000000000;
    const time_t accessed = 1200000000;
    // The third value, 12345, is passed as the creation date, yet the reads below expect that slot
    // to come back as 0.
    for (const char *name : {"file", "dir"}) {
        ASSERT_EQ(ek_os_set_file_date(at(name).c_str(), modified, accessed, 12345), EK_OK);
    }
    for (const std::string &path : {at("file"), at("dir/"), at("dir//")}) {
        time_t m = 0;
        time_t a = 0;
        // Preset to 99 so the expected 0 shows the call wrote this slot rather than leaving it.
        time_t c = 99;
        EXPECT_EQ(ek_os_get_file_date(path.c_str(), &m, &a, &c), EK_OK) << path;
        EXPECT_EQ(m, modified) << path;
        EXPECT_EQ(a, accessed) << path;
        EXPECT_EQ(c, 0) << path;
    }
    // Null out-pointers are accepted; each slot is skipped on its own, and here only the
    // modification time is asked for.
    EXPECT_EQ(ek_os_get_file_date(at("file").c_str(), nullptr, nullptr, nullptr), EK_OK);
    time_t m = 7;
    EXPECT_EQ(ek_os_get_file_date(at("file").c_str(), &m, nullptr, nullptr), EK_OK);
    EXPECT_EQ(m, modified);
}

// A name of "-" fails like a missing path, with EK_SYSTEM_ERROR.
TEST_F(OsFile, DateQueriesThatFail) {
    time_t m = 7;
    time_t a = 8;
    time_t c = 9;
    EXPECT_EQ(ek_os_get_file_date("-", &m, &a, &c), EK_SYSTEM_ERROR);
    EXPECT_EQ(ek_os_get_file_date(at("missing").c_str(), &m, &a, &c), EK_SYSTEM_ERROR);
    // The outputs keep 7, 8 and 9, so a failed date query leaves them untouched.
    EXPECT_EQ(m, 7);
    EXPECT_EQ(a, 8);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(ek_os_set_file_date(at("missing").c_str(), 1, 1, 1), EK_SYSTEM_ERROR);
}

// The attributes are the whole lstat mode, file-type bits included, and on a link they describe
// the link itself rather than its target.
TEST_F(OsFile, AttributesAreTheLstatMode) {
    write_file("file", "x");
    fs::create_symlink(at("file"), at("link"));
    ASSERT_EQ(ek_os_set_file_attributes(at("file").c_str(), 0640), EK_OK);
    uint32_t mode = 0;
    ASSERT_EQ(ek_os_get_file_attributes(at("file").c_str(), &mode), EK_OK);
    // Setting 0640 on a regular file reads back as exactly S_IFREG | 0640, with no other bits
    // added.
    EXPECT_EQ(mode, static_cast<uint32_t>(S_IFREG | 0640));
    ASSERT_EQ(ek_os_get_file_attributes(at("link").c_str(), &mode), EK_OK);
    EXPECT_EQ(mode & S_IFMT, static_cast<uint32_t>(S_IFLNK));
    // Preset to 123 so the expected 0 shows a failed query clears the output, unlike the date
    // query, which leaves its outputs alone.
    mode = 123;
    EXPECT_EQ(ek_os_get_file_attributes(at("missing").c_str(), &mode), EK_SYSTEM_ERROR);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(ek_os_set_file_attributes(at("missing").c_str(), 0644), EK_SYSTEM_ERROR);
}

// Renaming a missing source and unlinking an already removed name both give EK_EXIST_ERROR, not
// EK_SYSTEM_ERROR.
TEST_F(OsFile, RenameAndUnlink) {
    write_file("old", "x");
    EXPECT_EQ(ek_os_rename(at("old").c_str(), at("new").c_str()), EK_OK);
    EXPECT_FALSE(fs::exists(at("old")));
    EXPECT_TRUE(fs::exists(at("new")));
    EXPECT_EQ(ek_os_rename(at("old").c_str(), at("other").c_str()), EK_EXIST_ERROR);
    EXPECT_EQ(ek_os_unlink(at("new").c_str()), EK_OK);
    EXPECT_FALSE(fs::exists(at("new")));
    EXPECT_EQ(ek_os_unlink(at("new").c_str()), EK_EXIST_ERROR);
}

// The target "abcdefgh" names no existing file; the dangling link is read back with capacities
// around its 8-byte length.
TEST_F(OsFile, SymlinkMadeAndReadWithinCapacity) {
    const std::string link = at("link");
    ASSERT_EQ(ek_os_make_symlink(link.c_str(), "abcdefgh"), EK_OK);
    // The second make on a taken name fails, and the read_symlink check right after shows the
    // first target is kept.
    EXPECT_EQ(ek_os_make_symlink(link.c_str(), "other"), EK_SYSTEM_ERROR);  // name taken
    EXPECT_EQ(fs::read_symlink(link).string(), "abcdefgh");
    struct Case {
        int32_t capacity;
        int32_t status;
        const char *expected;  // null: buffer untouched
    };
    // Capacity counts the terminating NUL: 9 fits all 8 bytes, 8 drops the last one to give
    // "abcdefg", and 1 leaves only the NUL. Truncation still returns EK_OK, while zero or negative
    // capacity is a parameter error.
    const Case cases[] = {
        {64, EK_OK, "abcdefgh"},
        {9, EK_OK, "abcdefgh"},
        {8, EK_OK, "abcdefg"},
        {5, EK_OK, "abcd"},
        {2, EK_OK, "a"},
        {1, EK_OK, ""},
        {0, EK_PARAM_ERROR, nullptr},
        {-1, EK_PARAM_ERROR, nullptr},
    };
    for (const Case &c : cases) {
        // Guard bytes after the capacity catch writes outside the buffer.
        std::string buffer(static_cast<size_t>(std::max(c.capacity, 0)) + 8, '#');
        EXPECT_EQ(ek_os_read_symlink(link.c_str(), buffer.data(), c.capacity), c.status)
            << c.capacity;
        if (c.expected != nullptr) {
            EXPECT_STREQ(buffer.c_str(), c.expected) << c.capacity;
        }
        EXPECT_EQ(buffer.substr(static_cast<size_t>(std::max(c.capacity, 0))), std::string(8, '#'))
            << c.capacity;
        // Below capacity 1 the buffer must still be all guard bytes, so not even a NUL was written
        // at offset 0.
        if (c.capacity < 1) {
            EXPECT_EQ(buffer, std::string(8, '#'));
        }
    }
}

// A capacity of 1 still gives EK_EXIST_ERROR for a regular file, not an empty string with EK_OK,
// and a missing path gets the same status.
TEST_F(OsFile, ReadSymlinkOfNonLinkFails) {
    write_file("file", "x");
    char buffer[16];
    EXPECT_EQ(ek_os_read_symlink(at("file").c_str(), buffer, sizeof buffer), EK_EXIST_ERROR);
    EXPECT_EQ(ek_os_read_symlink(at("file").c_str(), buffer, 1), EK_EXIST_ERROR);
    EXPECT_EQ(ek_os_read_symlink(at("missing").c_str(), buffer, sizeof buffer), EK_EXIST_ERROR);
}

}  // namespace
