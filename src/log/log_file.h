#pragma once
// The link trace: a plain-text ring file shaped by the LOG variable
// ("size-in-KB[, path[, APP]]"). Every module writes through log_out; each
// entry reaches the file before log_out returns.
//
// LOG is read as "%[0-9], %[0-9A-Za-z.:\], %[A-Za-z]". Fields longer than
// their storage never overrun it:
//  - a size of more than 19 digits, or of more than 2097151 KB (whose byte count
//    does not fit in 32 signed bits), means no log (result 1);
//  - a path of more than 39 characters is refused: no log (result 0), rather
//    than writing a file whose name was cut;
//  - a mode word of more than 9 letters is cut to 9 (only its first three
//    letters count, so cutting changes nothing).
// The path is mapped to this system by map_dos_path (platform/dos_path.h).
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/env.h"

namespace kr7q {

class LogFile {
 public:
  // drive_root: what a drive letter in a DOS-style LOG path stands for.
  explicit LogFile(const Env& env, std::string drive_root = ".");
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Reads LOG and opens the log. 1 when opened or not configured, 0 when a
  // configuration was given but the file cannot be opened.
  int log_file_open();
  // Appends out_data and a line feed; nothing when the log is not open.
  void log_out(const char* out_data);
  void log_out(const std::string& out_data) { log_out(out_data.c_str()); }
  // Writes the close entry and closes the file; nothing when not open.
  void log_file_close();

  bool is_open() const { return fp_log != nullptr; }
  // The file being written (mapped to this system), empty when closed.
  const std::string& path() const { return path_; }
  // Why the last log_file_open wrote no log although LOG asked for one (empty
  // when it opened, or when LOG is unset or starts with no number). The shell
  // tells the technician after the run.
  const std::string& open_error() const { return open_error_; }

  FILE* fp_log = nullptr;
  int32_t log_size = 0;

 private:
  const Env& env_;
  std::string drive_root_;
  std::string path_;
  std::string open_error_;
};

}  // namespace kr7q
