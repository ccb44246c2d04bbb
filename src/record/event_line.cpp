#include "record/event_line.h"

#include <charconv>
#include <cstring>

#include "record/stamp.h"

namespace kr7q {

namespace {

const char* const kNotJson = "not JSON";
const char* const kNotEvent = "not an event (needs \"t\" and \"event\")";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Cursor {
  const char* p;
  const char* end;
  bool at_end() const { return p >= end; }
  void skip_space() {
    while (p < end && is_space(*p)) ++p;
  }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at c.p: their value, or -1.
int hex4(Cursor& c) {
  if (c.end - c.p < 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = hex_digit(c.p[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  c.p += 4;
  return v;
}

// One UTF-8 sequence of two to four bytes at c.p, well formed (no overlong
// form, no surrogate, nothing above U+10FFFF).
bool utf8_sequence(Cursor& c) {
  const auto b = [&](int i) { return static_cast<unsigned char>(c.p[i]); };
  const auto tail = [&](int i) { return c.p + i < c.end && (b(i) & 0xC0) == 0x80; };
  const unsigned char lead = b(0);
  int n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  if (!tail(1) || b(1) < lo || b(1) > hi) return false;
  for (int i = 2; i < n; ++i)
    if (!tail(i)) return false;
  c.p += n;
  return true;
}

// A string starting at its opening quote; c.p ends past the closing quote.
bool scan_string(Cursor& c) {
  ++c.p;
  while (c.p < c.end) {
    const auto ch = static_cast<unsigned char>(*c.p);
    if (ch == '"') {
      ++c.p;
      return true;
    }
    if (ch < 0x20) return false;
    if (ch >= 0x80) {
      if (!utf8_sequence(c)) return false;
      continue;
    }
    ++c.p;
    if (ch != '\\') continue;
    if (c.at_end()) return false;
    switch (*c.p++) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u': {
        const int u = hex4(c);
        if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF)) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
          // A high surrogate: a low one must follow at once.
          if (c.end - c.p < 2 || c.p[0] != '\\' || c.p[1] != 'u') return false;
          c.p += 2;
          const int low = hex4(c);
          if (low < 0xDC00 || low > 0xDFFF) return false;
        }
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// A number; one too large for a double is no number (a JSON reader refuses
// it), one too small is zero.
bool scan_number(Cursor& c) {
  const char* begin = c.p;
  if (*c.p == '-') ++c.p;
  if (c.at_end()) return false;
  int int_digits = 0;  // digits of the whole part after its leading zero
  if (*c.p == '0') {
    ++c.p;
  } else if (is_digit(*c.p)) {
    while (c.p < c.end && is_digit(*c.p)) ++c.p, ++int_digits;
  } else {
    return false;
  }
  bool plain = true;  // a whole number of at most 18 digits needs no closer look
  int frac_zeros = 0;  // zeros after the point before the first other digit
  if (c.p < c.end && *c.p == '.') {
    ++c.p;
    plain = false;
    if (c.at_end() || !is_digit(*c.p)) return false;
    bool nonzero = false;
    while (c.p < c.end && is_digit(*c.p)) {
      if (*c.p != '0') nonzero = true;
      if (!nonzero) ++frac_zeros;
      ++c.p;
    }
  }
  long exponent = 0;
  if (c.p < c.end && (*c.p == 'e' || *c.p == 'E')) {
    ++c.p;
    plain = false;
    bool negative = false;
    if (c.p < c.end && (*c.p == '+' || *c.p == '-')) negative = *c.p++ == '-';
    if (c.at_end() || !is_digit(*c.p)) return false;
    while (c.p < c.end && is_digit(*c.p)) {
      if (exponent < 100000) exponent = exponent * 10 + (*c.p - '0');
      ++c.p;
    }
    if (negative) exponent = -exponent;
  }
  if (plain && int_digits <= 18) return true;
  double value = 0;
  const auto r = std::from_chars(begin, c.p, value);
  if (r.ec != std::errc::result_out_of_range) return true;
  // Out of range: too large (a magnitude of 1 or more) is refused, too small
  // reads as zero.
  const long magnitude = int_digits > 0 ? int_digits + exponent : exponent - frac_zeros;
  return magnitude <= 0;
}

bool scan_literal(Cursor& c) {
  for (const char* word : {"true", "false", "null"}) {
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(c.end - c.p) >= n && std::memcmp(c.p, word, n) == 0) {
      c.p += n;
      return true;
    }
  }
  return false;
}

// The UTF-8 text of a string's content as written between its quotes.
void unescape(std::string_view in, std::string* out) {
  const size_t first = in.find('\\');
  out->assign(in.substr(0, first));
  if (first == std::string_view::npos) return;  // most texts have no escape
  in.remove_prefix(first);
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      *out += in[i];
      continue;
    }
    const char e = in[++i];
    switch (e) {
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'u': {
        Cursor c{in.data() + i + 1, in.data() + in.size()};
        unsigned cp = static_cast<unsigned>(hex4(c));
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          c.p += 2;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned>(hex4(c)) - 0xDC00);
          i += 6;
        }
        if (cp < 0x80) {
          *out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          *out += static_cast<char>(0xC0 | (cp >> 6));
          *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          *out += static_cast<char>(0xE0 | (cp >> 12));
          *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          *out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          *out += static_cast<char>(0xF0 | (cp >> 18));
          *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          *out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        break;
      }
      default: *out += e; break;  // '"', '\\', '/'
    }
  }
}

// Whether a key as written names key: the common case compares the bytes,
// a key with escapes is decoded first.
bool key_is(std::string_view written, std::string_view key) {
  if (written.find('\\') == std::string_view::npos) return written == key;
  std::string decoded;
  unescape(written, &decoded);
  return decoded == key;
}

}  // namespace

bool EventLine::scan(std::string_view line, std::string* why) {
  members_.clear();
  nesting_.clear();
  Cursor c{line.data(), line.data() + line.size()};
  enum class Next { kValue, kKey, kAfterValue } next = Next::kValue;
  bool top_object = false;
  while (true) {
    c.skip_space();
    if (next == Next::kKey) {
      if (c.at_end() || *c.p != '"') break;
      const char* key = c.p;
      if (!scan_string(c)) break;
      const std::string_view written(key + 1, static_cast<size_t>(c.p - key) - 2);
      c.skip_space();
      if (c.at_end() || *c.p != ':') break;
      ++c.p;
      c.skip_space();
      if (nesting_.size() == 1 && top_object)
        members_.push_back({written, {c.p, 0}});
      next = Next::kValue;
      continue;
    }
    if (next == Next::kAfterValue) {
      if (nesting_.size() == 1 && top_object && !members_.empty() && members_.back().value.empty()) {
        Member& m = members_.back();
        m.value = std::string_view(m.value.data(), static_cast<size_t>(c.p - m.value.data()));
        // Blanks after the value are not part of it.
        while (!m.value.empty() && is_space(m.value.back())) m.value.remove_suffix(1);
      }
      if (nesting_.empty()) {
        if (!c.at_end()) break;
        if (!top_object) {
          *why = kNotEvent;
          return false;
        }
        // Duplicates: the last one counts, as for any JSON reader.
        const Member* t = find("t");
        const Member* e = find("event");
        if (!t || !e || !string_value(t->value, &stamp_) || !string_value(e->value, &kind_)) {
          *why = kNotEvent;
          return false;
        }
        return true;
      }
      if (c.at_end()) break;
      const char close = nesting_.back() == '{' ? '}' : ']';
      if (*c.p == ',') {
        ++c.p;
        next = nesting_.back() == '{' ? Next::kKey : Next::kValue;
        continue;
      }
      if (*c.p != close) break;
      ++c.p;
      nesting_.pop_back();
      continue;
    }
    // A value.
    if (c.at_end()) break;
    const char ch = *c.p;
    if (nesting_.empty()) top_object = ch == '{';
    if (ch == '{' || ch == '[') {
      ++c.p;
      c.skip_space();
      if (!c.at_end() && *c.p == (ch == '{' ? '}' : ']')) {
        ++c.p;
        next = Next::kAfterValue;
        continue;
      }
      nesting_.push_back(ch);
      next = ch == '{' ? Next::kKey : Next::kValue;
      continue;
    }
    bool ok = false;
    if (ch == '"') ok = scan_string(c);
    else if (ch == '-' || is_digit(ch)) ok = scan_number(c);
    else ok = scan_literal(c);
    if (!ok) break;
    next = Next::kAfterValue;
  }
  *why = kNotJson;
  return false;
}

const EventLine::Member* EventLine::find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (key_is(it->key, key)) return &*it;
  return nullptr;
}

bool EventLine::string_value(std::string_view raw, std::string* out) {
  if (raw.size() < 2 || raw.front() != '"') return false;
  unescape(raw.substr(1, raw.size() - 2), out);
  return true;
}

std::string EventLine::text(std::string_view key) const {
  const Member* m = find(key);
  std::string utf8;
  if (!m || !string_value(m->value, &utf8)) return {};
  for (const char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) return latin1_bytes(utf8);
  return utf8;  // plain ASCII: the bytes are the text
}

std::optional<int64_t> EventLine::count(std::string_view key) const {
  const Member* m = find(key);
  if (!m || m->value.empty() || m->value.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (const char ch : m->value) {
    if (!is_digit(ch)) return std::nullopt;
    n = n * 10 + (ch - '0');
  }
  return n;
}

std::optional<double> EventLine::number(std::string_view key) const {
  const Member* m = find(key);
  if (!m || m->value.empty() || !(m->value.front() == '-' || is_digit(m->value.front()))) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(m->value.data(), m->value.data() + m->value.size(), v);
  // The scan let through only numbers that fit; a tiny one reads as 0.
  if (r.ec == std::errc::result_out_of_range) return 0.0;
  if (r.ec != std::errc() || r.ptr != m->value.data() + m->value.size()) return std::nullopt;
  return v;
}

}  // namespace kr7q
