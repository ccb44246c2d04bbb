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
// A full disk: a session's file is made only when its first line can be
// written (else it is removed at once and the session counted as lost), and
// room for the last lines is kept allocated beyond the file's end
// (kTailBytes, fallocate with KEEP_SIZE, renewed a chunk at a time), so when
// the disk fills up the record still says where it was cut off (a "cut_off"
// event) and how the session ended. Later events are still tried; they are
// written again once there is room.
//
// A record has a size limit (kMaxSessionBytes). The command or measurement
// event that would take the file past it is replaced by one "truncated"
// event, and later command and measurement events of the session are left
// out; identity, trim_write, memory_write, save and end events (and any other
// kind) are still written, since they are few and are what the record is for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// One step of a test plan, as it came out: the texts the run shows and the
// same result as data.
struct StepRecord {
  int number = 0;       // the step's place in the plan, from 1
  std::string name;     // the step's name
  std::string kind;     // "identify", "send", "measure", "trim-backup" ...
  std::string verdict;  // "pass", "fail" (a limit missed), "error" (could not be done), "not-run"
  std::string value_text;   // what was found, as shown: "-88.0 dBm", "ACK", "pass"
  std::string limits_text;  // what it was held against, as shown: "-95.0 .. -80.0 dBm"; empty: nothing
  std::string detail;   // why it failed or could not be done; empty: nothing to add
  // The reading as data: a number (scaled and offset as the limits are), a
  // text (an identity text, an operator's answer), or nothing read.
  std::optional<double> reading;
  std::optional<std::string> reading_text;
  std::string unit;                  // the reading's unit ("dBm", "counts"); empty: none
  std::optional<double> low, high;   // the limits the plan gives, each end included
  std::optional<double> equals;      // the one value the plan asks for (then no low / high)
  std::optional<std::string> equals_text;  // the one text the plan asks for
  std::string raw;      // the answer's data bytes the reading came from, hex; empty: none
  int attempt = 1;      // which attempt this is, from 1 (a step with retries is tried again)
  int64_t ms = 0;       // how long the step took, in milliseconds
};

// The plan a run follows, written once after each session event.
struct PlanRecord {
  std::string name;    // the plan's name
  std::string file;    // the plan file as named on the command line
  std::string sha256;  // SHA-256 of the plan file's bytes, lower-case hex
  int steps = 0;       // the plan's number of steps
};

// A trim backup, as the job or the plan step made it (or failed to).
struct BackupRecord {
  std::string file;       // the backup file's name; empty when none was made
  std::string checksum;   // the file's checksum (SHA-256, hex) as written in it; empty when not written
  int items = 0;          // trim items written to the file
  std::string trim_form;  // "one-byte" or "two-byte"; empty when not known
  bool ok = false;        // the file was written whole
};

// A trim restore: what the file held and what became of it.
struct RestoreRecord {
  std::string file;            // the backup file as named
  std::string checksum;        // its checksum line's SHA-256 (hex); empty when it has none
  std::string checksum_state;  // "matched", "ignored" (did not match, written anyway), "none", "mismatch"
  int items = 0;               // items the file holds
  int written = 0;             // items written and acknowledged
  int verified = 0;            // items read back equal
  bool lossy = false;          // values that lose bits in the conversion were written anyway
  bool other_imei = false;     // the file is another handset's
};

// Who writes the records: written into each session's first line.
struct StationInfo {
  std::string version;        // the station's version
  std::string bench;          // --bench-id NAME, or the host name
  std::string device;         // the port's device, or "simulated"
  std::string operator_name;  // --operator NAME; empty: not given
  int slot = 0;               // the line station's slot, from 1; 0: a station of one handset (not written)
};

// The form of the records this station writes, in each session event's
// "schema"; raised with every change of an event's fields. A record without
// it is of the first form.
inline constexpr int kRecordSchema = 2;

// A random 128-bit session id in the 8-4-4-4-12 lower-case hex form of a
// version-4 UUID, from the kernel's random source; ids never repeat across
// benches and restarts.
std::string new_session_id();

class SessionRecord {
 public:
  // Size limit of one session's file, in bytes (4 MiB: an hour of continuous
  // RSSI folds into well under 1 MB, a session's single commands into a few
  // hundred bytes each).
  static constexpr int64_t kMaxSessionBytes = 4LL * 1024 * 1024;
  // Longest span one folded "measurement" event covers, in milliseconds.
  static constexpr int64_t kFoldMs = 1000;
  // Room kept beyond the last event for the "cut_off" and "end" events.
  static constexpr int64_t kTailBytes = 512;
  // How much more is allocated at a time ahead of the events.
  static constexpr int64_t kChunkBytes = 16 * 1024;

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
  // event (with a new id), then the "plan" event when a plan is set. mode:
  // the link mode, 7 test-set, 8 normal, 9 soft-SIM.
  void begin(int mode);
  // The plan every later session of this run follows (a run's sessions each
  // name it, right after their session event).
  void set_plan(const PlanRecord& p) { plan_ = p; }
  // The job every later session of this run belongs to: "identify", "send",
  // "trim-backup", "trim-restore", "run"; never set for the screen's sessions.
  void set_job(const std::string& job) { job_ = job; }
  // One unit of a line station's loop, named in the next session event only.
  struct LoopUnit {
    std::string scanned;  // the line scanned before the unit ("scanned"); empty: none
    // The unit's run with this plan, from 1, for the handset's IMEI (outer
    // blanks dropped); asked once, when the IMEI is read. The session event
    // holds "unit_run": null, blank-padded, until then, and that field is
    // overwritten in place (same length): it stays null when no IMEI is read.
    std::function<int(const std::string& imei)> unit_run;
  };
  void set_unit(LoopUnit unit) { next_unit_ = std::move(unit); }
  // No loop unit from now on (the next sessions name none).
  void clear_unit() {
    next_unit_.reset();
    unit_run_ = nullptr;
  }
  // The id of the current (or last) session; empty before the first.
  const std::string& session_id() const { return id_; }
  // The events of a session; each does nothing outside a session.
  void identity(const IdentityRecord& id);
  void command(const CommandRecord& c);
  // One reading: its text as shown, its unit, and the reading as a number
  // where it is one.
  void measurement(const std::string& item, const std::string& value, const std::string& unit,
                   std::optional<double> number = std::nullopt);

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
  // SAVE_TRIM_DATA, with its exchange; it names whether it follows a
  // verified restore of this session.
  void save(const WriteRecord& w);
  // A trim backup made (or failed).
  void backup(const BackupRecord& b);
  // A trim restore done (or refused once the handset was up); a later save
  // of the session says whether it followed a verified one.
  void restore(const RestoreRecord& r);
  // A test plan's step, once it is done (or known not to run).
  void step(const StepRecord& s);
  // How a plan's steps came out, for its verdict event.
  struct VerdictRecord {
    std::string plan;          // the plan's name
    std::string verdict;       // "pass", "fail", "error", "interrupted"
    int status = 0;            // the exit status it gives
    std::string first_failed;  // the first step that did not pass; empty: none
    std::string first_fail;    // the first step that ended FAIL; empty: none
    std::string first_error;   // the first step that ended ERROR; empty: none
    int pass = 0, fail = 0, error = 0, not_run = 0;  // steps of each verdict
  };
  void verdict(const VerdictRecord& v);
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
  // Sessions of this run that lost events or their whole file (a full disk,
  // a failed write); each is told at the power-up or power-off after it.
  int64_t incomplete_sessions() const { return incomplete_; }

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
  // An event that would eat into the room kept for the last lines is left
  // out (counted) and the record marked as cut off; tail: one of those last
  // lines. Returns true when the line is in the file.
  bool write_line(const std::string& text, bool tail = false);
  // The write itself: 0, or the error (the part written cut off again).
  int put_line(const std::string& text);
  // True when bytes more fit while kTailBytes stay free beyond them, the
  // allocation renewed when it runs short; false when the disk (or the
  // process's file-size limit) has no room.
  bool room_for(int64_t bytes);
  // The "cut_off" event, written into the room kept for it.
  void mark_cut_off();
  // Counts a lost event and says why in problem().
  void lose_event(int err);
  // Counts this session among the incomplete ones (once).
  void count_hurt();
  // The session's first line found no room: its file is removed, the session told as lost.
  void lose_session(int err);
  // problem() from the first failed write and the sessions and events lost.
  void tell_loss();
  void rename_for(const std::string& imei);
  // Writes the loop unit's run number for imei over the session event's null.
  void fill_unit_run(const std::string& imei);
  void fail(const std::string& what, int err);

  Clock& clock_;
  std::string dir_;          // where session files go; empty: records off
  int dir_fd_ = -1;          // that directory, held open (O_PATH) while records are on
  StationInfo info_;         // written into every "session" event
  int fd_ = -1;              // the open session's file, -1 outside a session
  bool torn_ = false;        // a cut line could not be undone: the next starts on a new line
  int64_t size_ = 0;         // bytes in the session's file
  int64_t limit_bytes_ = kMaxSessionBytes;  // size limit of the next session
  int64_t limit_ = kMaxSessionBytes;        // size limit of this session
  bool truncated_ = false;   // past the limit: command and measurement events left out
  int64_t lost_ = 0;         // events a failed write left out, this run
  int64_t lost_sessions_ = 0;  // sessions whose first line found no room, this run
  int64_t reserved_to_ = 0;  // the file's allocation reaches this far (bytes from its start)
  bool can_reserve_ = true;  // the file system allocates ahead (fallocate)
  bool gap_ = false;         // events were lost since the last one written
  bool gap_marked_ = false;  // the gap's cut_off event is in the file
  bool hurt_ = false;        // this session lost something: counted in incomplete_
  int64_t incomplete_ = 0;   // sessions of this run that lost something
  std::string loss_why_;     // the first failed write, when it is the problem told
  std::string path_;         // that file's path
  std::string name_;         // that file's name in dir_fd_
  std::string stamp_;        // the session's start, as in its file name
  std::string end_how_;      // how the session ends, once noted
  Series series_;            // the loop of readings being folded
  std::optional<PlanRecord> plan_;  // the plan each session names, when a plan runs
  std::string job_;          // the job the sessions belong to; empty: the screen
  std::optional<LoopUnit> next_unit_;  // the loop's unit the next session is
  std::function<int(const std::string&)> unit_run_;  // asked at the IMEI; empty: nothing to fill in
  int64_t unit_run_at_ = -1; // where the session event's unit_run value is in the file; -1: none
  std::string id_;           // the session's id
  std::string restored_;     // "verified" / "unverified" after a restore this session; else empty
  std::string problem_;      // first failure, for the technician
  std::function<void(const std::string&)> on_closed_;  // told of each closed file
};

// A file-name part made from a handset's IMEI text: letters and digits kept,
// blanks at the ends dropped, anything else '_'; "unknown" when nothing is left.
std::string imei_file_part(const std::string& imei);

}  // namespace kr7q
