#pragma once
// The link's lines in the ring log, written by each of its parts. Nothing is
// formatted while the log is off, so a quiet link costs nothing per byte.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "log/log_file.h"

namespace kr7q {

// Writes text as one log entry; nothing when the log is off.
inline void log_text(LogFile& log, const char* text) {
  if (log.is_open()) log.log_out(text);
}

// Writes one printf-formatted entry (cut at 255 characters); nothing when
// the log is off.
inline void log_format(LogFile& log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
inline void log_format(LogFile& log, const char* fmt, ...) {
  if (!log.is_open()) return;
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  log.log_out(line);
}

// The lines written a byte at a time, formatted without printf (they are
// most of the log): before, the byte as two upper-case hex digits, after.
// before and after: at most 48 characters together.
inline void log_hex_byte(LogFile& log, std::string_view before, uint8_t b, std::string_view after) {
  if (!log.is_open()) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  char line[52];
  size_t n = before.size();
  if (n > 0) std::memcpy(line, before.data(), n);
  line[n++] = kHex[b >> 4];
  line[n++] = kHex[b & 0x0F];
  // An empty view may hold no pointer at all: nothing is copied then.
  if (!after.empty()) std::memcpy(line + n, after.data(), after.size());
  n += after.size();
  line[n] = '\0';
  log.log_out(line);
}

// "# SEND DATA %2d : %02X": byte i (0 to 999) of a frame sent.
inline void log_sent_byte(LogFile& log, int i, uint8_t b) {
  if (!log.is_open()) return;
  char head[24] = "# SEND DATA ";
  size_t n = 12;
  if (i < 10) head[n++] = ' ';
  if (i >= 100) head[n++] = static_cast<char>('0' + i / 100 % 10);
  if (i >= 10) head[n++] = static_cast<char>('0' + i / 10 % 10);
  head[n++] = static_cast<char>('0' + i % 10);
  std::memcpy(head + n, " : ", 3);
  n += 3;
  log_hex_byte(log, std::string_view(head, n), b, {});
}

}  // namespace kr7q
