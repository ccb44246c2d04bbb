// Writing and checking the trim backup file.
#include "jobs/trim_file.h"

#include <charconv>
#include <cstring>

#include "platform/excerpt.h"

namespace kr7q {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Index of the item called name in trim_items(), or -1.
int item_index(std::string_view name) {
  const auto items = TrimData::trim_items();
  for (size_t i = 0; i < items.size(); ++i)
    if (name == items[i].name) return static_cast<int>(i);
  return -1;
}

std::string at_line(int n, const std::string& what) { return "line " + std::to_string(n) + ": " + what; }

}  // namespace

std::pair<int, int> trim_range(TrimKind kind) {
  return kind == TrimKind::kWord ? std::pair{-32768, 32767} : std::pair{0, 255};
}

std::string header_value(const TrimBackup& b, std::string_view key) {
  for (const auto& [k, v] : b.header)
    if (k == key) return v;
  return "";
}

std::string format_trim_file(const TrimBackup& b) {
  std::string t = std::string(kTrimFileTitle) + "\n";
  for (const auto& [k, v] : b.header) t += k + ": " + v + "\n";
  t += "\n";
  const auto items = TrimData::trim_items();
  for (size_t i = 0; i < items.size() && i < b.values.size(); ++i)
    t += std::string(items[i].name) + " = " + std::to_string(b.values[i]) + "\n";
  return t;
}

bool parse_trim_file(std::string_view text, TrimBackup* out, std::string* error) {
  const auto items = TrimData::trim_items();
  TrimBackup b;
  b.values.assign(items.size(), 0);
  std::vector<int> seen_at(items.size(), 0);  // line of each item, 0: not yet
  bool in_header = true;
  int n = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++n;
    const std::string_view line = trim_blanks(raw);
    if (n == 1) {
      if (line != kTrimFileTitle) {
        *error = at_line(n, "not a trim backup (the first line must read '" + std::string(kTrimFileTitle) + "')");
        return false;
      }
      continue;
    }
    if (in_header) {
      if (line.empty()) {
        in_header = false;
        continue;
      }
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        *error = at_line(n, "header line '" + excerpt(std::string(line)) + "' is not 'key: value'");
        return false;
      }
      b.header.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                            std::string(trim_blanks(line.substr(colon + 1))));
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      *error = at_line(n, "'" + excerpt(std::string(line)) + "' is not 'ITEM = value'");
      return false;
    }
    const std::string_view name = trim_blanks(line.substr(0, eq));
    const std::string_view value = trim_blanks(line.substr(eq + 1));
    const int i = item_index(name);
    if (i < 0) {
      *error = at_line(n, "unknown item '" + excerpt(std::string(name)) + "'");
      return false;
    }
    if (seen_at[static_cast<size_t>(i)] != 0) {
      *error = at_line(n, "item " + std::string(name) + " given twice (first on line " +
                              std::to_string(seen_at[static_cast<size_t>(i)]) + ")");
      return false;
    }
    // A decimal number, optional minus sign, nothing after it.
    long v = 0;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(first, last, v);
    const auto [lo, hi] = trim_range(items[static_cast<size_t>(i)].kind);
    if (value.empty() || ec == std::errc::invalid_argument || ptr != last) {
      *error = at_line(n, std::string(name) + ": '" + excerpt(std::string(value)) + "' is not a number");
      return false;
    }
    if (ec == std::errc::result_out_of_range || v < lo || v > hi) {
      *error = at_line(n, std::string(name) + " = " + excerpt(std::string(value)) + " is out of range (" +
                              std::to_string(lo) + " to " + std::to_string(hi) + ")");
      return false;
    }
    seen_at[static_cast<size_t>(i)] = n;
    b.values[static_cast<size_t>(i)] = static_cast<int>(v);
  }
  if (n == 0) {
    *error = "the file is empty";
    return false;
  }
  if (header_value(b, "imei").empty()) {
    *error = "the header gives no IMEI (an 'imei:' line with the handset's IMEI)";
    return false;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (seen_at[i] == 0) {
      *error = "item " + std::string(items[i].name) + " is missing (a backup holds all " +
               std::to_string(items.size()) + " items)";
      return false;
    }
  }
  *out = std::move(b);
  return true;
}

}  // namespace kr7q
