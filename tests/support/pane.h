#pragma once
// Reading the message pane: its writing area is rows 19 to 23, columns 40 to 80.
#include <string>
#include <vector>

#include "platform/screen.h"

namespace kr7q::testing {

// The pane's five rows, top first, their trailing blanks dropped (trim false:
// kept).
inline std::vector<std::string> pane_rows(const Screen& screen, bool trim = true) {
  std::vector<std::string> out;
  for (int r = 19; r <= 23; ++r) {
    std::string s = screen.text(r, 40, 80);
    if (trim) s.erase(s.find_last_not_of(' ') + 1);
    out.push_back(s);
  }
  return out;
}

// The same rows joined by '|'.
inline std::string pane_text(const Screen& screen, bool trim = true) {
  std::string out;
  const std::vector<std::string> rows = pane_rows(screen, trim);
  for (size_t i = 0; i < rows.size(); ++i) out += (i ? "|" : "") + rows[i];
  return out;
}

}  // namespace kr7q::testing
