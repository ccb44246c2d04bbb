#pragma once
// The report written out: as text for the terminal, or as one self-contained
// HTML page (inline CSS and SVG, no script, nothing fetched from anywhere).
#include <ostream>
#include <string>

#include "report/aggregate.h"

namespace kr7q::report {

// What the page says about itself.
struct PageInfo {
  std::string generator;  // "kr7q-station 1.0.0"
  std::string sources;    // the directories read, as named
  int64_t made_ms = 0;    // when it was made (ms since the epoch)
};

// The headline and the tables, as text; texts from records shown with bytes
// outside printable ASCII as \xNN.
void write_text(const ReportData& d, std::ostream& out);

// The whole page.
void write_html(const ReportData& d, const PageInfo& info, std::ostream& out);

}  // namespace kr7q::report
