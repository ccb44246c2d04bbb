#pragma once
// The two outputs beside the ring log: the session records and the frame
// trace. The link writes frames, power lines and commands into them; the
// test-set and service screens add identity, measurements, trim and memory
// writes and saves with one call each (records.session.trim_write(...)).
// Both are off until open() is given a directory or a file.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "record/frame_trace.h"
#include "record/session_record.h"

namespace kr7q {

struct RecordSettings {
  std::string records_dir;  // --records DIR; empty: no session records
  std::string trace_path;   // --trace FILE; empty: no frame trace
  int trace_keep = FrameTrace::kDefaultKeep;                // --trace-keep N
  int64_t trace_max_bytes = FrameTrace::kDefaultMaxBytes;   // size of one trace file
  StationInfo station;      // written into every session record
};

class Records {
 public:
  explicit Records(Clock& clock) : trace(clock), session(clock) {}

  // Opens what the settings ask for. Returns false with the reason in *error
  // when the records directory cannot be written or the trace cannot be opened.
  bool open(const RecordSettings& settings, std::string* error) {
    if (!settings.records_dir.empty() && !session.open(settings.records_dir, settings.station, error))
      return false;
    if (!settings.trace_path.empty() &&
        !trace.open(settings.trace_path, settings.trace_keep, settings.trace_max_bytes, error))
      return false;
    return true;
  }

  // What stopped either output during the run, one line each; empty if nothing.
  std::string problems() const {
    std::string out = session.problem();
    if (!trace.problem().empty()) out += (out.empty() ? "" : "\n") + trace.problem();
    return out;
  }

  // How many times the outputs lost something so far: each session record that
  // lost events (or its whole file), and the trace once it stopped. A
  // technician is told each time it grows.
  int64_t losses() const { return session.incomplete_sessions() + (trace.problem().empty() ? 0 : 1); }

  FrameTrace trace;       // --trace: readable frames, rotated
  SessionRecord session;  // --records: one JSON Lines file per session
};

}  // namespace kr7q
