#include "platform/settings_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/excerpt.h"
#include "platform/file_open.h"

namespace kr7q {

namespace {

// The value as written after '=': quotes taken off, or a comment cut off.
// Returns what is wrong with it, or "" when it is fine.
std::string unwrap(const std::string& key, std::string* value) {
  std::string& v = *value;
  if (!v.empty() && v.front() == '"') {
    const size_t close = v.find('"', 1);
    if (close == std::string::npos) return key + ": the text has no closing '\"'";
    const std::string rest = trimmed(v.substr(close + 1));
    if (!rest.empty() && rest[0] != '#') return key + ": unexpected " + quoted(rest) + " after the quoted text";
    v = v.substr(1, close - 1);
    return "";
  }
  // A '#' after a blank starts a comment; quote a text that needs one.
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] == '#' && (v[i - 1] == ' ' || v[i - 1] == '\t')) {
      v = trimmed(v.substr(0, i));
      break;
    }
  }
  return "";
}

}  // namespace

std::string quoted(const std::string& s) { return "'" + excerpt(s) + "'"; }

bool read_settings_file(const std::string& path, const char* what, const TakeSetting& take, std::string* error,
                        const std::function<bool(const std::string&)>& repeatable) {
  const std::string name = excerpt(path, 200);
  const std::string cannot = name + ": cannot read the " + what + ": ";
  std::string why;
  const int fd = open_named_file(path, FileAccess::kRead, &why);
  if (fd < 0) {
    *error = cannot + why;
    return false;
  }
  // One byte more than the limit tells a file that is too long.
  std::string text;
  char buf[65536];
  ssize_t n = 0;
  while (text.size() <= kMaxSettingsFileBytes && (n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  const int read_errno = errno;
  ::close(fd);
  if (n < 0) {
    *error = cannot + std::strerror(read_errno);
    return false;
  }
  if (text.size() > kMaxSettingsFileBytes) {
    *error = cannot + "it is larger than " + std::to_string(kMaxSettingsFileBytes >> 20) + " MB, which no " +
             what + " is";
    return false;
  }

  std::map<std::string, int> seen;  // key -> line where it was first given
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string at = name + ":" + std::to_string(number) + ": ";
    if (line.size() > kMaxSettingsLineChars) {
      *error = at + "the line is " + std::to_string(line.size()) + " characters long, at most " +
               std::to_string(kMaxSettingsLineChars) + " are read (it begins " + quoted(line) + ")";
      return false;
    }
    const std::string t = trimmed(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos || eq == 0) {
      *error = at + "expected 'key = value', found " + quoted(t);
      return false;
    }
    Setting s{trimmed(t.substr(0, eq)), trimmed(t.substr(eq + 1)), number, at};
    if (const std::string wrong = unwrap(s.key, &s.value); !wrong.empty()) {
      *error = at + wrong;
      return false;
    }
    if (const std::string wrong = take(s); !wrong.empty()) {
      *error = at + wrong;
      return false;
    }
    // A second value of a single key is a mistake, not a change of mind.
    if (!(repeatable && repeatable(s.key)) && !seen.emplace(s.key, number).second) {
      *error = at + s.key + " is given again (first on line " + std::to_string(seen[s.key]) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace kr7q
