#include "db/session_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kr7q::db {

namespace {

using Json = nlohmann::ordered_json;

std::string last_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bytes as valid UTF-8: what is not becomes U+FFFD, so the database takes it.
std::string valid_utf8(const std::string& bytes) {
  const std::string quoted = Json(bytes).dump(-1, ' ', false, Json::error_handler_t::replace);
  return Json::parse(quoted).get<std::string>();
}

bool read_all(int fd, std::string* text, std::string* error) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    text->append(buf, static_cast<size_t>(n));
    if (text->size() > kMaxRecordFileBytes) {
      *error = "larger than " + std::to_string(kMaxRecordFileBytes >> 20) + " MiB";
      return false;
    }
  }
}

// The last whole line of text is an end event.
bool ends_with_end_event(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  const size_t from = text.rfind('\n', text.size() - 2);
  const std::string last = text.substr(from == std::string::npos ? 0 : from + 1);
  const Json e = Json::parse(last, nullptr, false);
  return e.is_object() && e.value("event", "") == "end";
}

}  // namespace

std::string derived_session_id(const std::string& bench, const std::string& file_name,
                               const std::string& first_line) {
  const std::string input = bench + "\n" + file_name + "\n" + first_line;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

SessionFile parse_session_text(const std::string& path, const std::string& text) {
  SessionFile s;
  s.path = path;
  s.file_name = last_part(path);
  std::string first_line;
  size_t at = 0;
  int seq = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const size_t stop = nl == std::string::npos ? text.size() : nl;
    const std::string line = text.substr(at, stop - at);
    at = stop + 1;
    if (seq == 0) first_line = line;
    RecordLine r;
    r.seq = ++seq;
    // A line without its line feed is one the disk never took whole.
    if (nl != std::string::npos) r.event = Json::parse(line, nullptr, false);
    if (r.event.is_discarded() || !r.event.is_object() || !r.event.contains("event") ||
        !r.event["event"].is_string()) {
      r.damaged = true;
      r.event = nullptr;
      r.raw = valid_utf8(line);
      ++s.damaged_lines;
    }
    s.lines.push_back(std::move(r));
  }
  for (const RecordLine& r : s.lines) {
    if (r.damaged) continue;
    const std::string kind = r.event["event"].get<std::string>();
    const std::string t = r.event.contains("t") && r.event["t"].is_string() ? r.event["t"].get<std::string>() : "";
    if (kind == "session" && r.seq == 1) {
      if (r.event.contains("bench") && r.event["bench"].is_string()) s.bench = r.event["bench"].get<std::string>();
      if (r.event.contains("id") && r.event["id"].is_string()) s.id = r.event["id"].get<std::string>();
      s.started = t;
    } else if (kind == "end") {
      s.ended = t;
    } else if (kind == "cut_off") {
      s.cut_off = true;  // the disk filled up: events were left out before the end
    }
  }
  if (s.ended.empty()) s.cut_off = true;
  if (s.id.empty()) {
    s.id = derived_session_id(s.bench, s.file_name, first_line);
    s.id_derived = true;
  }
  return s;
}

bool read_session_file(const std::string& path, SessionFile* out, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text, why;
  const bool ok = read_all(fd, &text, &why);
  ::close(fd);
  if (!ok) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  *out = parse_session_text(path, text);
  return true;
}

bool session_file_closed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool closed = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  if (!closed) {
    // The writer still holds it: closed only once its end is written.
    std::string text, why;
    closed = read_all(fd, &text, &why) && ends_with_end_event(text);
  }
  ::close(fd);
  return closed;
}

bool list_record_files(const std::string& dir, std::vector<std::string>* paths, std::string* error) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    *error = "cannot read the records directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0 && name[0] != '.') names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  paths->clear();
  for (const std::string& n : names) {
    const std::string p = dir + "/" + n;
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) paths->push_back(p);
  }
  return true;
}

}  // namespace kr7q::db
