#pragma once
// kr7q-station --summary [DIR]: one line (or CSV row, or JSON object) per
// session record file in DIR, in the order of the sessions' start times,
// written as each file is read, then the totals of the plan runs among them.
//
// The reader keeps only the file names (for the ordering) and one file at a
// time: each is read in blocks, each line looked at in one pass (EventLine)
// without building it in memory; the totals keep a few bytes per plan and
// unit (totals.h), so memory grows by at most some tens of bytes a session.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "record/event_line.h"
#include "record/totals.h"

namespace kr7q {

// What one session file tells.
struct SessionSummary {
  std::string file;           // the file's name
  std::string start;          // time stamp of the session event (or the first event)
  std::optional<int64_t> start_ms;  // that stamp as ms since the Unix epoch; nullopt when it is no stamp
  int schema = 1;             // the record's form: the session event's "schema", 1 when it has none
  std::string id;             // the session's id (schema 2); empty when none
  std::string bench;          // the bench the session event names; empty when none
  std::string operator_name;  // the operator (schema 2); empty when none was given
  std::string job;            // the job that ran ("run", "identify" ...); empty: a screen session
  std::string imei = "unknown";
  std::string mode = "?";
  int64_t commands = 0, naks = 0, time_outs = 0, trims = 0;
  std::string saved = "no";   // "yes", "no", "failed"
  std::string ended = "no end (station stopped)";
  bool truncated = false;     // the record reached its size limit
  bool any_event = false;     // the file holds at least one event
  bool has_end = false;       // the file holds the session's end
  bool cut_off = false;       // events were left out for want of room on the disk
  std::string verdict;       // a test plan's verdict ("pass", "fail" ...); empty: no plan ran
  std::string first_failed;  // the plan's first step that did not pass; empty: none
  std::string first_fail;    // the first step that ended FAIL; empty: none
  std::string first_error;   // the first step that ended ERROR; empty: none
  // The plan run for the totals: plan name (from the plan event, or the
  // verdict's in older records), SHA-256, IMEI, start, verdict and each
  // step's outcome. run.plan is empty when no plan ran.
  RunFacts run;
};

// Which sessions a summary takes: each given condition must hold.
struct SessionFilter {
  std::optional<int64_t> since_ms;  // started at or after (ms since the Unix epoch)
  std::optional<int64_t> until_ms;  // started at or before
  std::optional<std::string> plan, bench, imei, operator_name;  // exactly these texts
  // True when s passes every condition; a session whose start is no stamp
  // fails a time condition, one without a plan, bench or operator fails that one.
  bool matches(const SessionSummary& s) const;
};

// The moment --since or --until names: a local day "2026-12-23" (since: its
// first millisecond, until: its last, in the local time zone) or a stamp with
// its zone (parse_stamp). False with *error saying what is wanted.
bool parse_filter_time(const std::string& text, bool until, int64_t* ms, std::string* error);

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
  // Returns what the file told (once: the reader is done with it then).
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
// How the session ended, in the summary's words: the end event's text;
// "empty" for a file without events; "cut off by a full disk" when events
// were left out for want of room and no end followed; "no end (station
// stopped)" when the record just stops (a kill, a power loss). An end after
// events lost to the disk adds " (cut off by a full disk)".
std::string ending_words(const SessionSummary& s);

// The summary's line, with a line feed; bytes outside printable ASCII as \xNN.
std::string summary_line(const SessionSummary& s);

// How the summary is written.
enum class SummaryFormat {
  kText,  // one line a session (summary_line), then the totals in words
  kCsv,   // a header row, then a row a session, then a row a plan's totals; column "kind" tells which
  kJson,  // one JSON object a line, with "kind" as in CSV
};
struct SummaryOptions {
  SummaryFormat format = SummaryFormat::kText;
  SessionFilter filter;
};

// Writes the summary of DIR's session files (*.jsonl, and *.json as written
// by earlier versions) to out, one line each as it is read: start time, IMEI,
// mode, commands, NAKs, time-outs, trims written, saved or not, how it ended,
// and for a test plan its verdict and the step it failed (or erred) at. Only
// the sessions the filter takes are written; after them, for the plan runs
// among them, the totals of each plan (PlanTotals).
// Files are taken in the order of the start time in their names
// (<IMEI>-<UTC time>[-n].jsonl; names without one come last, by name). Only
// regular files are read: a symbolic link or anything else with such a name
// is reported on err and skipped. A damaged line is reported on err with its
// file and line number and skipped. Returns 0, or 2 (with the reason on err)
// when DIR cannot be read.
int print_summary(const std::string& dir, std::ostream& out, std::ostream& err, const SummaryOptions& options = {});

}  // namespace kr7q
