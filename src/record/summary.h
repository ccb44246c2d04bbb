#pragma once
// kr7q-station --summary DIR: one line per session record file in DIR, in the
// order of the sessions' start times, printed as each file is read.
//
// The reader keeps only the file names (for the ordering) and one file at a
// time: each is read in blocks, each line looked at in one pass (EventLine)
// without building it in memory, so memory stays flat over any number of
// sessions and any size of file.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "record/event_line.h"

namespace kr7q {

// What one session file tells.
struct SessionSummary {
  std::string file;           // the file's name
  std::string start;          // time stamp of the session event (or the first event)
  std::string imei = "unknown";
  std::string mode = "?";
  int64_t schema = 1;         // the record's form: its session event's "schema", 1 when it has none
  int64_t commands = 0, naks = 0, time_outs = 0, trims = 0;
  std::string saved = "no";   // "yes", "no", "failed"
  std::string ended = "no end (station stopped)";
  bool truncated = false;     // the record reached its size limit
  std::string verdict;       // a test plan's verdict ("pass", "fail" ...); empty: no plan ran
  std::string first_failed;  // the plan's first failed step; empty: none
};

// Reads one session file's text, given in blocks of any size, line by line.
// A damaged line (not JSON, not an event, longer than kMaxLine) is reported
// on err as "file:line: damaged line skipped (why)" and left out.
class SessionReader {
 public:
  // Longest line a record can hold, in bytes; a longer one is damaged and is
  // skipped without being looked at.
  static constexpr size_t kMaxLine = 1024 * 1024;

  // file: the name used in the reports of damaged lines.
  SessionReader(const std::string& file, std::ostream& err);
  // The next block of the file.
  void feed(const char* data, size_t n);
  // The file has ended: its last line (one without a line feed) is read too.
  // Returns what the file told.
  SessionSummary finish();

 private:
  void line(std::string_view text);
  void damaged(const std::string& why);

  std::string file_;       // for the reports
  std::ostream& err_;      // where damaged lines are reported
  SessionSummary s_;       // what the file told so far
  std::string partial_;    // a line begun in an earlier block
  bool too_long_ = false;  // the line being read is past kMaxLine: skipped to its end
  int64_t line_no_ = 0;    // number of the line being read
  EventLine event_;        // the look at one line
  std::string why_;        // why the last line was damaged
};

// Reads one session file from in (see SessionReader).
SessionSummary summarize(std::istream& in, const std::string& file, std::ostream& err);
// The summary's line, with a line feed; bytes outside printable ASCII as \xNN.
std::string summary_line(const SessionSummary& s);

// Writes the summary of DIR's session files (*.jsonl, and *.json as written
// by earlier versions) to out, one line each as it is read: start time, IMEI,
// mode, commands, NAKs, time-outs, trims written, saved or not, how it ended,
// and for a test plan its verdict and first failed step.
// Files are taken in the order of the start time in their names
// (<IMEI>-<UTC time>[-n].jsonl; names without one come last, by name). Only
// regular files are read: a symbolic link or anything else with such a name
// is reported on err and skipped. A damaged line is reported on err with its
// file and line number and skipped. Returns 0, or 2 (with the reason on err)
// when DIR cannot be read.
int print_summary(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace kr7q
