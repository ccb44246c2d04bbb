#pragma once
// The link's lines in the ring log, written by each of its parts. Nothing is
// formatted while the log is off, so a quiet link costs nothing per byte.
#include <cstdarg>
#include <cstdio>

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

}  // namespace kr7q
