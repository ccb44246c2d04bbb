#include "log/log_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"

namespace kr7q {

namespace {

// Longest fields LOG may carry: the size in digits, the path, the mode word.
constexpr size_t kMaxSizeDigits = 19;
constexpr size_t kMaxPathChars = 39;
constexpr size_t kMaxModeChars = 9;
// Largest size in kilobytes whose byte count still fits in 32 signed bits.
constexpr unsigned long long kMaxSizeKb = 2147483647ULL / 1024;

// The scan sets are plain ASCII whatever the locale (the terminal sets the
// user's locale before the log is opened, and a single-byte one would count
// accented letters as letters).
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_path_char(char c) { return is_digit(c) || is_letter(c) || c == '.' || c == ':' || c == '\\'; }

struct LogSetting {
  std::string size, path, mode;
  int fields = 0;
};

// Reads LOG the way "%[0-9], %[0-9A-Za-z.:\], %[A-Za-z]" does: each field is a
// non-empty run of its characters, a comma must follow a field directly, and
// any amount of white space (none included) may follow the comma. The scan
// stops at the first mismatch; fields counts the fields read.
LogSetting scan_log_setting(const std::string& v) {
  LogSetting s;
  size_t i = 0;
  auto take = [&](bool (*accept)(char), std::string* out) {
    const size_t from = i;
    while (i < v.size() && accept(v[i])) ++i;
    *out = v.substr(from, i - from);
    return i > from;
  };
  auto separator = [&] {
    if (i >= v.size() || v[i] != ',') return false;
    ++i;
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
    return true;
  };
  if (!take(is_digit, &s.size)) return s;
  s.fields = 1;
  if (!separator() || !take(is_path_char, &s.path)) return s;
  s.fields = 2;
  if (!separator() || !take(is_letter, &s.mode)) return s;
  s.fields = 3;
  return s;
}

}  // namespace

LogFile::LogFile(const Env& env, std::string drive_root)
    : env_(env), drive_root_(std::move(drive_root)) {}

LogFile::~LogFile() { log_file_close(); }

int LogFile::log_file_open() {
  if (fp_log) log_file_close();
  open_error_.clear();
  path_.clear();

  const std::optional<std::string> value = env_.get("LOG");
  if (!value) return 1;
  LogSetting s = scan_log_setting(*value);
  if (s.fields == 0) return 1;

  // More digits than the field holds, or more kilobytes than 32 bits of bytes
  // can count: no log.
  if (s.size.size() > kMaxSizeDigits || std::stoull(s.size) > kMaxSizeKb) {
    open_error_ = "LOG size " + s.size + " KB is too large (at most " +
                  std::to_string(kMaxSizeKb) + "): no log written";
    return 1;
  }
  log_size = static_cast<int32_t>(std::stoull(s.size) * 1024);
  if (log_size < 1) return 1;

  if (s.fields < 2) s.path = "DBG.DOC";
  if (s.path.size() > kMaxPathChars) {
    // Cutting the name would write a file nobody asked for: refuse instead.
    open_error_ = "LOG file name is longer than " + std::to_string(kMaxPathChars) +
                  " characters: no log written";
    return 0;
  }
  // Only the first three letters of the mode word count, so cutting it to its
  // field length changes nothing.
  if (s.mode.size() > kMaxModeChars) s.mode.resize(kMaxModeChars);
  bool append = false;
  if (s.fields == 3 && s.mode.size() >= 3) {
    append = std::toupper(static_cast<unsigned char>(s.mode[0])) == 'A' &&
             std::toupper(static_cast<unsigned char>(s.mode[1])) == 'P' &&
             std::toupper(static_cast<unsigned char>(s.mode[2])) == 'P';
  }

  const std::string file = map_dos_path(s.path, drive_root_);
  fp_log = std::fopen(file.c_str(), append ? "r+b" : "w+b");
  if (!fp_log) {
    open_error_ = "cannot open the log file " + file + ": " + std::strerror(errno) +
                  (append && errno == ENOENT ? " (APP continues an existing file only)" : "");
    return 0;
  }
  path_ = file;
  if (append) std::fseek(fp_log, 0, SEEK_END);
  log_out("LOG FILE OPEN");
  log_out(*value);
  return 1;
}

void LogFile::log_out(const char* out_data) {
  if (!fp_log) return;
  const long pos = std::ftell(fp_log);
  if (pos > static_cast<long>(log_size)) {
    // The ring restarts at the top of the file; older text further down stays
    // until it is overwritten in turn.
    std::fseek(fp_log, 0, SEEK_SET);
    std::fprintf(fp_log, "\nlog file pointer is %ld\n\n", std::ftell(fp_log));
  }
  std::fprintf(fp_log, "%s\n", out_data ? out_data : "");
  // On the disk before returning: a crash loses no trace.
  std::fflush(fp_log);
}

void LogFile::log_file_close() {
  if (!fp_log) return;
  log_out("LOG FILE CLOSE\n\n\n");
  std::fclose(fp_log);
  fp_log = nullptr;
  path_.clear();
}

}  // namespace kr7q
