// A fresh directory for one test, removed with everything in it afterwards.
#ifndef EK_TESTS_OS_TEMP_DIR_H
#define EK_TESTS_OS_TEMP_DIR_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "ek_os_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        if (root_.empty())
            return;
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    // The absolute path of name inside the directory.
    std::string at(const std::string &name) const { return root_ + "/" + name; }

    void write_file(const std::string &name, const std::string &content) const {
        std::ofstream(at(name), std::ios::binary) << content;
    }

    std::string root_;
};

#endif  // EK_TESTS_OS_TEMP_DIR_H
