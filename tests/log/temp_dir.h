#pragma once
// A fresh, empty directory for each test, made the current directory while the
// test runs (the log's default file and relative paths land there).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_dir.h"

namespace kr7q::testing {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    dir_ = fresh_test_dir("kr7q-log");
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::filesystem::remove_all(dir_);
  }

  static std::string read(const std::filesystem::path& p) { return file_text(p); }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }

  std::filesystem::path dir_;
  std::filesystem::path old_cwd_;
};

}  // namespace kr7q::testing
