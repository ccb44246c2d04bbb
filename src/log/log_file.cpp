#include "log/log_file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/excerpt.h"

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
  size_t end = 0;  // where the scan stopped in the value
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
    if (i > from) s.end = i;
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

const char* const kNameChars = "a name holds only letters, digits, '.', ':' and '\\'";

// Why the log is not under the name LOG seems to give, or "" when it is: the
// name ended at a character a name cannot hold, or none could be read after
// the size (DBG.DOC is used then). A setting that names no file at all ("64")
// or whose mode word is not read is no surprise and gives no note.
std::string name_mismatch(const std::string& value, const LogSetting& s, const std::string& file) {
  const std::string rest = value.substr(s.end);
  if (rest.find_first_not_of(" \t") == std::string::npos) return "";
  if (s.fields == 1)
    return "LOG: the log is written to DBG.DOC (" + file + "): no file name could be read from '" +
           excerpt(rest) + "' (the name follows the comma after the size; " + kNameChars + ")";
  if (s.fields == 2 && rest[0] != ',')
    return "LOG: the log is written to " + s.path + " (" + file + "): the name ends before '" +
           excerpt(rest) + "' (" + kNameChars + ")";
  return "";
}

}  // namespace

LogFile::LogFile(const Env& env, std::string drive_root)
    : env_(env), drive_root_(std::move(drive_root)) {}

LogFile::~LogFile() { log_file_close(); }

int LogFile::log_file_open() {
  if (fp_log >= 0) log_file_close();
  open_error_.clear();
  name_note_.clear();
  write_error_.clear();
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

  std::string file, why;
  fp_log = open_dos_file(s.path, drive_root_, append ? FileAccess::kUpdate : FileAccess::kCreate,
                         &file, &why);
  if (fp_log < 0) {
    const bool missing = why == std::strerror(ENOENT);
    open_error_ = "cannot open the log file " + (file.empty() ? excerpt(s.path) : file) + ": " + why +
                  (append && missing ? " (APP continues an existing file only)" : "") +
                  ": no log written";
    return 0;
  }
  path_ = file;
  name_note_ = name_mismatch(*value, s, file);
  pos_ = append ? ::lseek(fp_log, 0, SEEK_END) : 0;
  if (pos_ < 0) pos_ = 0;
  entries_ = 0;
  held_.clear();
  writes_ = 0;
  wraps_ = 0;
  log_out("LOG FILE OPEN");
  log_out(*value);
  return 1;
}

void LogFile::log_out(const char* out_data) {
  if (fp_log < 0) return;
  ++entries_;
  bool whole = true;
  if (pos_ > static_cast<long>(log_size)) {
    // The ring restarts at the top of the file; older text further down stays
    // until it is overwritten in turn. Held entries before the restart go to
    // their place first.
    whole = write_held();
    pos_ = 0;
    ++wraps_;
    whole = put("\nlog file pointer is 0\n\n", false) && whole;
  }
  // Outside a batch one write per entry, straight to the file: on the disk
  // before returning, so a crash loses no trace.
  whole = put(out_data ? out_data : "", true) && whole;
  if (!whole && write_error_.empty()) {
    write_error_ = "the log file " + path_ + " is incomplete from entry " +
                   std::to_string(entries_) + " of this run on (" + std::strerror(errno) + ")";
  }
}

bool LogFile::put(std::string_view text, bool line) {
  const size_t n = text.size() + (line ? 1 : 0);
  if (batch_depth_ > 0) {
    if (held_.empty()) {
      held_at_ = pos_;
      held_entry_ = entries_;
    }
    held_.append(text);
    if (line) held_ += '\n';
    pos_ += static_cast<long>(n);
    return true;
  }
  if (!line) return write_at(text.data(), text.size(), pos_);
  std::string entry;
  entry.reserve(n);
  entry.append(text);
  entry += '\n';
  return write_at(entry.data(), entry.size(), pos_);
}

bool LogFile::write_at(const char* data, size_t n, long at) {
  // The next entry goes where this one ended, so a failed write leaves no gap.
  size_t done = 0;
  const auto moved = [&] { pos_ = at + static_cast<long>(done); };
  while (done < n) {
    ++writes_;
    const ssize_t w = ::pwrite(fp_log, data + done, n - done, at + static_cast<long>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      moved();
      return false;
    }
    done += static_cast<size_t>(w);
  }
  moved();
  return true;
}

bool LogFile::write_held() {
  if (held_.empty()) return true;
  const bool ok = write_at(held_.data(), held_.size(), held_at_);
  held_.clear();
  return ok;
}

void LogFile::flush() {
  if (fp_log < 0) {
    held_.clear();
    return;
  }
  const long first = held_entry_;
  if (!write_held() && write_error_.empty()) {
    write_error_ = "the log file " + path_ + " is incomplete from entry " + std::to_string(first) +
                   " of this run on (" + std::strerror(errno) + ")";
  }
}

void LogFile::log_file_close() {
  if (fp_log < 0) return;
  log_out("LOG FILE CLOSE\n\n\n");
  flush();  // a batch still open when the log ends
  ::close(fp_log);
  fp_log = -1;
  pos_ = 0;
  path_.clear();
}

std::vector<std::string> LogFile::notes() const {
  std::vector<std::string> out;
  for (const std::string* n : {&open_error_, &name_note_, &write_error_})
    if (!n->empty()) out.push_back(*n);
  return out;
}

}  // namespace kr7q
