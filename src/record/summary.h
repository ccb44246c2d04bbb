#pragma once
// kr7q-station --summary DIR: one line per session record file in DIR, oldest
// session first.
#include <istream>
#include <ostream>
#include <string>

namespace kr7q {

// What one session file tells.
struct SessionSummary {
  std::string file;           // the file's name
  std::string start;          // time stamp of the session event (or the first event)
  std::string imei = "unknown";
  std::string mode = "?";
  int commands = 0, naks = 0, time_outs = 0, trims = 0;
  std::string saved = "no";   // "yes", "no", "failed"
  std::string ended = "no end (station stopped)";
  std::string verdict;       // a test plan's verdict ("pass", "fail" ...); empty: no plan ran
  std::string first_failed;  // the plan's first failed step; empty: none
};

// Reads one session file's lines from in; a damaged line is reported on err
// as "file:line: damaged line skipped (why)" and left out.
SessionSummary summarize(std::istream& in, const std::string& file, std::ostream& err);
// The summary's line, with a line feed; bytes outside printable ASCII as \xNN.
std::string summary_line(const SessionSummary& s);

// Writes the summary of DIR's *.json session files to out: start time, IMEI,
// mode, commands, NAKs, time-outs, trims written, saved or not, how it ended,
// and for a test plan its verdict and first failed step.
// A damaged line is reported on err with its file and line number and
// skipped. Returns 0, or 2 (with the reason on err) when DIR cannot be read.
int print_summary(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace kr7q
