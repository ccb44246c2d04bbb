#pragma once
// Session records (--records DIR): one JSON Lines file per handset session,
// from the power-up to the power-off (or however the session ended), one event
// a line, each written whole as it happens, so a crash of the station loses
// nothing that came before it. A line the disk took only part of is cut off
// again (the file truncated back to the line's start) and the loss reported,
// so every line in a record is a whole event.
//
// A session's file is created as DIR/unknown-<UTC time>.jsonl with O_EXCL (a
// second session in the same millisecond gets -2, -3 ...; nothing is ever
// overwritten) and renamed to DIR/<IMEI>-<UTC time>.jsonl once the handset's
// IMEI is read. A failed power-up keeps the name with "unknown".
//
// The writer holds an exclusive lock (flock) on the session's file while the
// session lasts: a reader (the upload) takes a file whose lock is free, or
// that holds its "end" event, as closed.
//
// Every line: {"t":"2026-12-23T14:03:43.512Z","event":KIND, ...}. Texts that
// come from the handset are bytes: each is written as the character of the
// same number, so everything outside printable ASCII appears as \u00XX.
//
// Repeated readings (the continuous RSSI measurement) are folded: between
// begin_series and end_series the loop's own command events are not written
// one by one; each second of the series becomes one "measurement" event with
// the readings' count, first, last, min, max and mean and the commands'
// count and failures. The frame trace keeps every exchange.
//
// A record has a size limit (kMaxSessionBytes). The command or measurement
// event that would take the file past it is replaced by one "truncated"
// event, and later command and measurement events of the session are left
// out; identity, trim_write, memory_write, save and end events (and any other
// kind) are still written, since they are few and are what the record is for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"

namespace kr7q {

// One command of the session, as the handset session made it; the words are
// the session's ("ack", "nak", "time-out", "refused", "sent", "stopped").
struct CommandRecord {
  const char* name = "";             // the command name as the caller gave it
  const uint8_t* frame = nullptr;    // the frame sent (none when refused)
  size_t frame_len = 0;
  const char* result = "refused";    // the result word
  int nak_code = -1;                 // a NAK's code; -1: none
  const char* detail = nullptr;      // why, in words (may be null)
  const uint8_t* reply = nullptr;    // an answer: the whole answer frame
  size_t reply_len = 0;
};

// A write or a save as the records keep it: the bytes of the frame that
// carried it (hex, "" when nothing was sent), its result word and the
// sender's result code.
struct WriteRecord {
  std::string bytes;
  std::string result;
  int code = 0;
};

// The handset's identity as the test-set mode read it (texts as read, bytes).
struct IdentityRecord {
  std::string imei;
  std::string sw_version;
  std::string product_1, product_2;
  std::string station_info;
  std::string product_type;  // empty when not known
  std::string trim_form;     // "one-byte", "two-byte", or empty when not known
};

// One step of a test plan, as it came out.
struct StepRecord {
  int number = 0;       // the step's place in the plan, from 1
  std::string name;     // the step's name
  std::string kind;     // "identify", "send", "measure", "trim-backup" ...
  std::string value;    // what was found: "-88.0 dBm", "ACK", "pass"
  std::string limits;   // what it was held against: "-95.0 .. -80.0 dBm"; empty: nothing
  std::string verdict;  // "pass", "fail" (a limit missed), "error" (could not be done), "not run"
  std::string detail;   // why it failed or could not be done; empty: nothing to add
};

// Who writes the records: written into each session's first line.
struct StationInfo {
  std::string version;  // the station's version
  std::string bench;    // --bench-id NAME, or the host name
  std::string device;   // the port's device, or "simulated"
};

class SessionRecord {
 public:
  // Size limit of one session's file, in bytes (4 MiB: an hour of continuous
  // RSSI folds into well under 1 MB, a session's single commands into a few
  // hundred bytes each).
  static constexpr int64_t kMaxSessionBytes = 4LL * 1024 * 1024;
  // Longest span one folded "measurement" event covers, in milliseconds.
  static constexpr int64_t kFoldMs = 1000;

  explicit SessionRecord(Clock& clock) : clock_(clock) {}
  ~SessionRecord();
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  // Records sessions into dir from now on. Returns false with the reason in
  // *error when dir is not a directory this process can create files in (a
  // probe file is created and removed).
  bool open(const std::string& dir, StationInfo info, std::string* error);
  bool is_open() const { return !dir_.empty(); }
  bool in_session() const { return fd_ >= 0; }
  // The current (or last) session's file; empty before the first.
  const std::string& path() const { return path_; }

  // Starts a session (ending one still running) and writes its "session"
  // event. mode: the link mode, 7 test-set, 8 normal, 9 soft-SIM.
  void begin(int mode);
  // The events of a session; each does nothing outside a session.
  void identity(const IdentityRecord& id);
  void command(const CommandRecord& c);
  void measurement(const std::string& item, const std::string& value, const std::string& unit);

  // Starts folding a loop of readings: from now on the command events named
  // command (the loop's own command, matched exactly) are counted into the
  // series instead of being written, and series_value adds a reading. item and
  // unit are written with each folded event (unit may be empty). A series
  // still open is ended first. Nothing outside a session.
  void begin_series(const std::string& item, const std::string& command, const std::string& unit);
  // One reading of the open series (a number in the series' unit).
  void series_value(double value);
  // Writes what the series holds since its last event and stops folding.
  void end_series();
  bool in_series() const { return series_.open; }
  // A trim value programmed: the item, the value as typed, and the exchange
  // that carried it.
  void trim_write(const std::string& item, const std::string& typed, const WriteRecord& w);
  // A memory or custom data entry written: the menu entry and its exchange.
  void memory_write(const std::string& entry, const WriteRecord& w);
  // SAVE_TRIM_DATA at power-off, with its exchange.
  void save(const WriteRecord& w);
  // A test plan's step, once it is done (or known not to run).
  void step(const StepRecord& s);
  // A test plan's verdict ("pass", "fail", "error", "interrupted"), the exit
  // status it gives and the first step that failed ("" when none did).
  void verdict(const std::string& plan, const std::string& verdict, int status, const std::string& first_failed);
  // How the session will end when end() comes (the first note counts):
  // a failure text, a signal, "adapter gone". Without a note it is "power-off".
  void note_end(const std::string& how);
  // Writes the "end" event and closes the session's file.
  void end();

  // Called with the file's path each time a session's file is closed after
  // its "end" event; it must return at once (the upload to the records
  // database queues the file here). None by default.
  void set_on_closed(std::function<void(const std::string& path)> f) { on_closed_ = std::move(f); }

  // The first failure to create, write or rename a record file (a failed
  // write does not stop the session's later events; the count of events it
  // cost so far is part of the text); empty if none.
  const std::string& problem() const { return problem_; }

  // The size limit of the sessions from the next begin() on (at least 1);
  // kMaxSessionBytes unless a test sets a smaller one.
  void set_limit_bytes(int64_t bytes) { limit_bytes_ = bytes < 1 ? 1 : bytes; }

 private:
  // What a series has gathered since its last event.
  struct Series {
    bool open = false;       // between begin_series and end_series
    std::string item, command, unit;  // as given to begin_series
    int64_t from_ms = 0;     // clock time of the window's first entry
    int64_t from_wall = 0;   // the same moment on the wall clock (the event's "t")
    int64_t count = 0;       // readings in the window
    double first = 0, last = 0, min = 0, max = 0, sum = 0;
    int64_t commands = 0, naks = 0, time_outs = 0, refused = 0;  // folded commands
  };
  // Starts the series' window at now when it is empty; writes it first and
  // starts a new one when it spans kFoldMs already.
  void series_window();
  // Writes the series' window as one measurement event (nothing when empty).
  void flush_series();
  // A command or measurement event: written while the record is below its
  // size limit; the first one past it writes the "truncated" event instead.
  void write_bulk(const std::string& text);
  // Writes a whole line; a line the file took only part of is cut off again.
  void write_line(const std::string& text);
  void rename_for(const std::string& imei);
  void fail(const std::string& what, int err);

  Clock& clock_;
  std::string dir_;          // where session files go; empty: records off
  StationInfo info_;         // written into every "session" event
  int fd_ = -1;              // the open session's file, -1 outside a session
  bool torn_ = false;        // a cut line could not be undone: the next starts on a new line
  int64_t size_ = 0;         // bytes in the session's file
  int64_t limit_bytes_ = kMaxSessionBytes;  // size limit of the next session
  int64_t limit_ = kMaxSessionBytes;        // size limit of this session
  bool truncated_ = false;   // past the limit: command and measurement events left out
  int64_t lost_ = 0;         // events a failed write left out, this run
  std::string loss_why_;     // the first failed write, when it is the problem told
  std::string path_;         // that file's path
  std::string stamp_;        // the session's start, as in its file name
  std::string end_how_;      // how the session ends, once noted
  Series series_;            // the loop of readings being folded
  std::string problem_;      // first failure, for the technician
  std::function<void(const std::string&)> on_closed_;  // told of each closed file
};

// A file-name part made from a handset's IMEI text: letters and digits kept,
// blanks at the ends dropped, anything else '_'; "unknown" when nothing is left.
std::string imei_file_part(const std::string& imei);

}  // namespace kr7q
