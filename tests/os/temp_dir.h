// A fresh directory for one test, removed with everything in it afterwards.
#ifndef EK_TESTS_OS_TEMP_DIR_H
#define EK_TESTS_OS_TEMP_DIR_H

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scratch_files.h"

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.emplace();
        root_ = dir_->path().string();
    }
    void TearDown() override { dir_.reset(); }

    // The absolute path of name inside the directory.
    std::string at(const std::string &name) const { return root_ + "/" + name; }

    void write_file(const std::string &name, const std::string &content) const {
        ek_test::write_file(at(name), content);
    }

    std::optional<ek_test::TempDir> dir_;
    std::string root_;
};

#endif  // EK_TESTS_OS_TEMP_DIR_H
