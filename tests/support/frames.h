#pragma once
// Frames as they pass between the station and the handset, built from the
// command dictionary so that tests name commands instead of spelling bytes,
// and shown as hex for readable failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/dictionary.h"

namespace kr7q::testing {

using Bytes = std::vector<uint8_t>;

// Frames the handset sends.
inline const Bytes kAck = {0x00, 0x80, 0x01, 0x10};
inline const Bytes kStartup = {0x00, 0x80, 0x01, 0x5A};
inline Bytes nak_frame(uint8_t code) { return {0x00, 0x80, 0x02, 0x1F, code}; }
inline Bytes answer_frame(const Bytes& data) {
  Bytes f = {0x00, 0x80, static_cast<uint8_t>(data.size() + 1), 0x1A};
  f.reserve(f.size() + data.size());
  for (uint8_t b : data) f.push_back(b);
  return f;
}

// The frame the station sends for a dictionary command with the given data
// bytes (as many as the dictionary entry carries).
inline Bytes command_frame(const char* name, const Bytes& data = {}) {
  const int i = find_command(name);
  EXPECT_GE(i, 0) << name << " is not in the dictionary";
  if (i < 0) return {};
  uint8_t buf[300];
  const int n = prefix_bytes(gsm_hh[i].useri, buf, sizeof buf);
  Bytes f(buf, buf + n);
  EXPECT_EQ(static_cast<int>(data.size()), gsm_hh[i].dlen) << name;
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// "00 80 01 10"
inline std::string hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
    s += buf;
  }
  return s;
}

}  // namespace kr7q::testing
