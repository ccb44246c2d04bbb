// Writing and checking the trim backup file.
#include "jobs/trim_file.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <cstring>
#include <optional>

#include "platform/excerpt.h"

namespace kr7q {

namespace {

constexpr std::string_view kFormKey = "trim form";
constexpr std::string_view kChecksumKey = "checksum";
constexpr std::string_view kChecksumKind = "sha256 ";

// The result is a view into the same characters, so it lives only as long as the text passed in. A
// carriage return is stripped at the end only, which lets files with CR LF line ends parse.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Index of the item called name in trim_items(), or -1.
int item_index(std::string_view name) {
  // The match is exact and case-sensitive, and the index found also selects the item's slot in
  // values and seen_at.
  const auto items = trim_items();
  for (size_t i = 0; i < items.size(); ++i)
    if (name == items[i].name) return static_cast<int>(i);
  return -1;
}

std::string at_line(int n, const std::string& what) { return "line " + std::to_string(n) + ": " + what; }

// The SHA-256 of the parts, one after the other, in lower-case hex.
std::string sha256_of(std::initializer_list<std::string_view> parts) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  for (std::string_view p : parts) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1;
  EVP_MD_CTX_free(ctx);
  // Without a digest nothing could ever match; say so in the text itself.
  if (!ok) return "unavailable";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0x0F];
  }
  return out;
}

// The checksum's text: the SHA-256, in lower-case hex, of the title line (as
// the writer writes it; empty: the older checksum without it), the form line
// and the item part exactly as the file holds them.
std::string checksum_of(std::string_view title, TrimForm form, std::string_view item_part) {
  const std::string form_line = std::string(kFormKey) + ": " + trim_form_name(form) + "\n";
  if (title.empty()) return sha256_of({form_line, item_part});
  return sha256_of({title, "\n", form_line, item_part});
}

// Accepts both letter cases, so the digits must go through lower() before they are compared with
// the output of checksum_of.
bool is_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return sha256_of({bytes}); }

const char* checksum_state(const TrimBackup& b, bool ignored) {
  if (b.checksum_line == 0) return "none";
  if (b.checksum_matches) return "matched";
  return ignored ? "ignored" : "mismatch";
}

// A key with an empty value gives the same result as a missing key; the parser's IMEI check relies
// on this to refuse both.
std::string header_value(const TrimBackup& b, std::string_view key) {
  for (const auto& [k, v] : b.header)
    if (k == key) return v;
  return "";
}

std::string format_trim_file(const TrimBackup& b) {
  std::string items_part;
  const auto items = trim_items();
  for (size_t i = 0; i < items.size() && i < b.values.size(); ++i)
    items_part += std::string(items[i].name) + " = " + std::to_string(b.values[i]) + "\n";
  std::string t = std::string(kTrimFileTitle) + "\n";
  for (const auto& [k, v] : b.header) t += k + ": " + v + "\n";
  t += std::string(kFormKey) + ": " + trim_form_name(b.form) + "\n";
  t += std::string(kChecksumKey) + ": " + std::string(kChecksumKind) + checksum_of(kTrimFileTitle, b.form, items_part) + "\n";
  t += "\n";
  return t + items_part;
}

bool parse_trim_file(std::string_view text, TrimBackup* out, std::string* error) {
  const auto items = trim_items();
  TrimBackup b;
  b.values.assign(items.size(), 0);
  if (text.empty()) {
    *error = "the file is empty";
    return false;
  }
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  const std::string_view title = trim_blanks(text.substr(0, text.find('\n')));
  if (title != kTrimFileTitle && title != kTrimFileTitleOneByte) {
    *error = at_line(1, "not a trim backup (the first line must read '" + std::string(kTrimFileTitle) + "')");
    return false;
  }
  if (text.back() != '\n') {
    // The writer ends every line; a last line without its end was cut off.
    *error = at_line(lines + 1, "the file is cut short (its last line does not end in a line feed)");
    return false;
  }
  std::vector<int> seen_at(items.size(), 0);  // line of each item, 0: not yet
  std::vector<int> key_line;                  // line of each header entry
  bool in_header = true;
  bool one_byte_file = false;  // the older title: one-byte values, no checksum
  size_t item_part_at = text.size();
  int n = 0;
  int form_line = 0;
  std::string checksum;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++n;
    const std::string_view line = trim_blanks(raw);
    if (n == 1) {
      one_byte_file = line == kTrimFileTitleOneByte;
      continue;
    }
    if (in_header) {
      if (line.empty()) {
        in_header = false;
        item_part_at = pos;
        continue;
      }
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        *error = at_line(n, "header line '" + excerpt(std::string(line)) + "' is not 'key: value'");
        return false;
      }
      std::string key(trim_blanks(line.substr(0, colon)));
      std::string value(trim_blanks(line.substr(colon + 1)));
      for (size_t k = 0; k < b.header.size(); ++k) {
        if (b.header[k].first == key) {
          *error = at_line(n, "header key '" + excerpt(key) + "' given twice (first on line " +
                                  std::to_string(key_line[k]) + ")");
          return false;
        }
      }
      if (!one_byte_file && key == kFormKey) {
        const std::optional<TrimForm> form = trim_form_named(value);
        if (!form) {
          *error = at_line(n, "trim form '" + excerpt(value) + "' is neither one-byte nor two-byte");
          return false;
        }
        b.form = *form;
        form_line = n;
      }
      if (one_byte_file && key == kChecksumKey) {
        // Version-1 files were written without one: the title was changed.
        *error = at_line(n, "a checksum line in a file titled '" + std::string(kTrimFileTitleOneByte) +
                                "' (such files have none: the title was changed)");
        return false;
      }
      if (!one_byte_file && key == kChecksumKey) {
        const std::string_view v = value;
        if (v.substr(0, kChecksumKind.size()) != kChecksumKind || !is_hex64(v.substr(kChecksumKind.size()))) {
          *error = at_line(n, "checksum '" + excerpt(value) + "' is not 'sha256' and 64 hex digits");
          return false;
        }
        checksum = lower(v.substr(kChecksumKind.size()));
        b.checksum_line = n;
      }
      b.header.emplace_back(std::move(key), std::move(value));
      key_line.push_back(n);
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
    if (!one_byte_file && form_line == 0) {
      *error = "the header names no trim form (a 'trim form: one-byte' or 'trim form: two-byte' line)";
      return false;
    }
    // A decimal number, optional minus sign, nothing after it.
    long v = 0;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(first, last, v);
    const auto [lo, hi] = trim_range(items[static_cast<size_t>(i)].kind, b.form);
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
  if (header_value(b, "imei").empty()) {
    *error = "the header gives no IMEI (an 'imei:' line with the handset's IMEI)";
    return false;
  }
  if (!one_byte_file && form_line == 0) {
    *error = "the header names no trim form (a 'trim form: one-byte' or 'trim form: two-byte' line)";
    return false;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (seen_at[i] == 0) {
      *error = "item " + std::string(items[i].name) + " is missing (a backup holds all " +
               std::to_string(items.size()) + " items)";
      return false;
    }
  }
  if (b.checksum_line != 0) {
    const std::string_view items_text = text.substr(item_part_at);
    b.checksum_matches = checksum == checksum_of(kTrimFileTitle, b.form, items_text);
    // An earlier build's file: the checksum without the title.
    if (!b.checksum_matches && checksum == checksum_of("", b.form, items_text)) {
      b.checksum_matches = true;
      b.checksum_without_title = true;
    }
  }
  b.checksum = checksum;
  *out = std::move(b);
  return true;
}

}  // namespace kr7q
