#pragma once
// Reading a session record back in tests: its events in order, and opening
// the records in a directory of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "record/records.h"
#include "support/test_dir.h"

namespace kr7q::testing {

// When KR7Q_RECORD_COPIES names a directory (ctest sets it), a copy of the
// record at path is kept there, so that every record the tests read back is
// checked against the record's JSON Schema once all tests have run
// (tests/tools/validate_records.py).
inline void keep_record_copy(const std::filesystem::path& path, const std::string& text) {
  const char* dir = std::getenv("KR7Q_RECORD_COPIES");
  if (dir == nullptr || *dir == '\0') return;
  static int copies = 0;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path to = std::filesystem::path(dir) / (std::to_string(::getpid()) + "-" +
                                                                std::to_string(++copies) + "-" +
                                                                path.filename().string());
  std::ofstream(to, std::ios::binary) << text;
}

// Every line of the record at path, parsed (a damaged line fails the test).
inline std::vector<nlohmann::json> record_events(const std::filesystem::path& path) {
  std::vector<nlohmann::json> out;
  const std::string text = file_text(path);
  keep_record_copy(path, text);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << path << ": " << line;
    out.push_back(std::move(j));
  }
  return out;
}

// A step's texts; its data fields are set one by one.
inline StepRecord step_texts(int number, const char* name, const char* kind, const char* verdict, const char* value,
                      const char* limits, const char* detail) {
  StepRecord s;
  s.number = number;
  s.name = name;
  s.kind = kind;
  s.verdict = verdict;
  s.value_text = value;
  s.limits_text = limits;
  s.detail = detail;
  return s;
}

// Turns the session records on, into dir.
inline void record_into(Records& records, const std::filesystem::path& dir) {
  RecordSettings rs;
  rs.records_dir = dir.string();
  std::string error;
  ASSERT_TRUE(records.open(rs, &error)) << error;
}

}  // namespace kr7q::testing
