// Making directories and listing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ek/ek_os.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using DirMake = TempDirTest;

TEST_F(DirMake, CreatesEveryMissingLevel) {
    EXPECT_EQ(ek_dir_make(at("a/b/c/").c_str()), EK_OK);
    EXPECT_TRUE(fs::is_directory(at("a/b/c")));
    EXPECT_EQ(ek_dir_make(at("a/b/c").c_str()), EK_OK);  // already there
    // Doubled slashes and a backslash both count as separators, so this path makes a/d.
    EXPECT_EQ(ek_dir_make(at("a//d\\/").c_str()), EK_OK);
    EXPECT_TRUE(fs::is_directory(at("a/d")));
    // The levels made here must not be writable by others.
    EXPECT_EQ(fs::status(at("a/b")).permissions() & fs::perms::others_write, fs::perms::none);
}

TEST_F(DirMake, FailsBelowAFileAndPassesOnAFileName) {
    write_file("f", "x");
    // A file on the way is reported as a system error only when a level has to be made below it;
    // the file's own name counts as success and stays a file.
    EXPECT_EQ(ek_dir_make(at("f/b").c_str()), EK_SYSTEM_ERROR);
    EXPECT_EQ(ek_dir_make(at("f").c_str()), EK_OK);
    EXPECT_TRUE(fs::is_regular_file(at("f")));
}

TEST_F(DirMake, EmptyPathDoesNothingAndRootAloneFails) {
    // An empty path succeeds without making anything, while a path of separators alone is reported
    // as a system error.
    EXPECT_EQ(ek_dir_make(""), EK_OK);
    EXPECT_EQ(ek_dir_make("/"), EK_SYSTEM_ERROR);
    EXPECT_EQ(ek_dir_make("///"), EK_SYSTEM_ERROR);
}

// Paths of 32768 bytes or more are attempted like any other: the system
// refuses this one, and that is reported.
TEST_F(DirMake, OverlongPathFailsInsteadOfReportingSuccess) {
    const std::string parent = at("ok");
    // One name of 40000 bytes takes the path past 32768 bytes.
    const std::string path = parent + "/" + std::string(40000, 'x');
    ASSERT_GE(path.size(), 40000u);
    EXPECT_EQ(ek_dir_make(path.c_str()), EK_SYSTEM_ERROR);
    EXPECT_TRUE(fs::is_directory(parent));  // the levels before the failure stay
}

TEST_F(DirMake, MakeDirToleratesAnExistingName) {
    write_file("f", "x");
    // Existing names are accepted here too, but parents are not made, so a missing parent fails.
    EXPECT_EQ(ek_os_make_dir(at("d").c_str()), EK_OK);
    EXPECT_EQ(ek_os_make_dir(at("d").c_str()), EK_OK);
    EXPECT_EQ(ek_os_make_dir(at("f").c_str()), EK_OK);
    EXPECT_EQ(ek_os_make_dir(at("missing/d").c_str()), EK_SYSTEM_ERROR);
}

using DirList = TempDirTest;

TEST_F(DirList, ReadsEveryEntry) {
    write_file("one", "1");
    write_file("two", "22");
    fs::create_directory(at("sub"));
    DIR *dir = ek_os_open_dir(root_.c_str());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (const dirent *entry = ek_os_read_dir(dir)) {
        const std::string name = entry->d_name;
        // Any . and .. entries are skipped so only the files made by the test are compared.
        if (name != "." && name != "..")
            names.push_back(name);
    }
    EXPECT_EQ(ek_os_close_dir(dir), EK_OK);
    // Entries come back in no fixed order, so the names are sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one", "sub", "two"}));
}

TEST_F(DirList, RefusesMissingDirectoryAndNullHandle) {
    EXPECT_EQ(ek_os_open_dir(at("missing").c_str()), nullptr);
    EXPECT_EQ(ek_os_read_dir(nullptr), nullptr);
    EXPECT_EQ(ek_os_close_dir(nullptr), EK_PARAM_ERROR);
}

}  // namespace
