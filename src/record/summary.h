#pragma once
// kr7q-station --summary DIR: one line per session record file in DIR, oldest
// session first.
#include <ostream>
#include <string>

namespace kr7q {

// Writes the summary of DIR's *.json session files to out: start time, IMEI,
// mode, commands, NAKs, time-outs, trims written, saved or not, how it ended.
// A damaged line is reported on err with its file and line number and
// skipped. Returns 0, or 2 (with the reason on err) when DIR cannot be read.
int print_summary(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace kr7q
