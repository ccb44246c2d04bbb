#pragma once
// The records directory as a source of sessions for the report: every
// session file (*.jsonl, and *.json of earlier versions) of the directories
// given, in the order each directory lists them (the report's figures do not
// depend on it, so no list of names is kept), one at a time, each line looked
// at once (EventLine) and handed on as parsed fields.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "record/event_line.h"
#include "report/session_facts.h"

namespace kr7q::report {

// The fields of the line an EventLine last looked at, for a SessionBuilder:
// how every source of record lines (the files, the database) hands them on.
class LineFields : public EventFields {
 public:
  explicit LineFields(const EventLine& e) : e_(e) {}
  const std::string& kind() const override { return e_.kind(); }
  const std::string& stamp() const override { return e_.stamp(); }
  std::string text(std::string_view key) const override { return e_.text(key); }
  std::optional<double> number(std::string_view key) const override { return e_.number(key); }

 private:
  const EventLine& e_;
};

// Where a source hands what it read.
class SessionSink {
 public:
  virtual ~SessionSink() = default;
  // One whole session.
  virtual void session(const SessionFacts& s) = 0;
  // A line that is no event (not JSON, not an event, too long), skipped.
  // line: from 1.
  virtual void damaged(const std::string& file, int64_t line, const std::string& why) = 0;
};

// Longest line read, in bytes; a longer one is damaged and skipped unseen.
constexpr size_t kMaxRecordLine = 1024 * 1024;

// Reads the session files of dirs into sink. A directory that cannot be
// read is named on err and makes the result 2; a file that is not a plain
// file (a link, a FIFO) or cannot be read is named on err and skipped.
// Returns 0 when every directory could be read.
int read_record_dirs(const std::vector<std::string>& dirs, SessionSink& sink, std::ostream& err);

}  // namespace kr7q::report
