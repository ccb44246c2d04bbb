#pragma once
// Reading a session record back in tests: its events in order, and opening
// the records in a directory of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "record/records.h"
#include "support/test_dir.h"

namespace kr7q::testing {

// Every line of the record at path, parsed (a damaged line fails the test).
inline std::vector<nlohmann::json> record_events(const std::filesystem::path& path) {
  std::vector<nlohmann::json> out;
  std::istringstream in(file_text(path));
  for (std::string line; std::getline(in, line);) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << path << ": " << line;
    out.push_back(std::move(j));
  }
  return out;
}

// Turns the session records on, into dir.
inline void record_into(Records& records, const std::filesystem::path& dir) {
  RecordSettings rs;
  rs.records_dir = dir.string();
  std::string error;
  ASSERT_TRUE(records.open(rs, &error)) << error;
}

}  // namespace kr7q::testing
