#include "shell/loop_view.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace kr7q {

namespace {

constexpr int kRows = 7;
constexpr int kLetterWidth = 5;

// The letters' shapes, 5 columns by 7 rows, '#' where the letter is.
struct Shape {
  char letter;
  const char* rows[kRows];
};
constexpr Shape kShapes[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'I', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "#####"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'N', {"#   #", "##  #", "##  #", "# # #", "#  ##", "#  ##", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
};

const Shape* shape_of(char c) {
  for (const Shape& s : kShapes)
    if (s.letter == c) return &s;
  return nullptr;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// The SGR colour of a verdict: green, red, yellow.
const char* colour_of(const std::string& verdict) {
  if (verdict == "pass") return "\033[1;32m";
  if (verdict == "fail") return "\033[1;31m";
  return "\033[1;33m";
}

bool utf8_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    const std::string_view s(v);
    return s.find("UTF-8") != std::string_view::npos || s.find("utf8") != std::string_view::npos ||
           s.find("utf-8") != std::string_view::npos || s.find("UTF8") != std::string_view::npos;
  }
  return false;
}

}  // namespace

double LoopCounts::first_pass_yield() const {
  return units == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(first_pass) / units;
}

void LoopTally::add(const std::string& imei, int unit_run, const std::string& verdict) {
  ++counts_.runs;
  const bool passed = verdict == "pass";
  if (unit_run > 1) ++counts_.retests;
  if (imei.empty()) {
    ++counts_.unidentified;
    return;
  }
  const auto [it, fresh] = units_.try_emplace(imei);
  Unit& u = it->second;
  if (fresh) ++counts_.units;
  else if (u.last_passed) --counts_.passed;
  else --counts_.failed;
  u.last_passed = passed;
  if (passed) ++counts_.passed;
  else ++counts_.failed;
  if (unit_run == 1 && passed && !u.first_passed) {
    u.first_passed = true;
    ++counts_.first_pass;
  }
}

ViewStyle view_style(int fd) {
  ViewStyle s;
  const char* no_colour = std::getenv("NO_COLOR");
  s.colour = ::isatty(fd) == 1 && (no_colour == nullptr || *no_colour == '\0');
  s.blocks = utf8_locale();
  return s;
}

std::vector<std::string> big_letters(const std::string& word, bool blocks, int width) {
  const std::string w = upper(word);
  // Twice as wide where it fits: two columns a dot, two blank between letters.
  const int wide_width = static_cast<int>(w.size()) * (2 * kLetterWidth + 2) - 2;
  const int dot = wide_width <= width ? 2 : 1;
  const std::string on = blocks ? "\u2588" : "#";
  std::vector<std::string> rows(kRows);
  for (int r = 0; r < kRows; ++r) {
    for (size_t i = 0; i < w.size(); ++i) {
      if (i > 0) rows[r] += std::string(static_cast<size_t>(dot == 2 ? 2 : 1), ' ');
      const Shape* s = shape_of(w[i]);
      for (int c = 0; c < kLetterWidth; ++c) {
        const bool set = s != nullptr && s->rows[r][c] == '#';
        for (int d = 0; d < dot; ++d) rows[r] += set ? on : " ";
      }
    }
    while (!rows[r].empty() && rows[r].back() == ' ') rows[r].pop_back();
  }
  return rows;
}

std::string counts_line(const LoopCounts& c) {
  std::string yield = "-";
  const double y = c.first_pass_yield();
  if (!std::isnan(y)) yield = std::to_string(static_cast<int>(std::lround(y * 100))) + "%";
  std::string line = "units " + std::to_string(c.units) + "  passed " + std::to_string(c.passed) + "  failed " +
                     std::to_string(c.failed) + "  first-pass yield " + yield + "  retests " +
                     std::to_string(c.retests);
  if (c.unidentified > 0) line += "  without an IMEI " + std::to_string(c.unidentified);
  return line;
}

std::string plain_verdict_line(const UnitView& u) {
  std::string line = "unit " + std::to_string(u.number) + ": " + upper(u.verdict);
  if (!u.why.empty()) line += " (" + u.why + ")";
  line += "  IMEI " + (u.imei.empty() ? std::string("not read") : u.imei);
  if (u.unit_run > 0) line += "  run " + std::to_string(u.unit_run);
  if (!u.scanned.empty()) line += "  scanned " + u.scanned;
  return line;
}

std::string prompt_line(const ViewStyle& style) {
  return style.colour ? std::string("\033[7m") + kNextHandsetPrompt + "\033[0m" : std::string(kNextHandsetPrompt);
}

std::string verdict_view(const UnitView& u, const LoopCounts& c, const ViewStyle& style) {
  std::string out = "\n";
  for (const std::string& row : big_letters(u.verdict, style.blocks)) {
    if (style.colour) out += colour_of(u.verdict) + row + "\033[0m\n";
    else out += row + "\n";
  }
  out += "\n" + plain_verdict_line(u) + "\n";
  out += std::string(style.colour ? "\033[1m" : "") + counts_line(c) + (style.colour ? "\033[0m" : "") + "\n";
  out += prompt_line(style) + "\n";
  return out;
}

}  // namespace kr7q
