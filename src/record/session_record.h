#pragma once
// Session records (--records DIR): one JSON Lines file per handset session,
// from the power-up to the power-off (or however the session ended), one event
// a line, each written whole with one write(2) as it happens, so a crash of the
// station loses nothing that came before it.
//
// A session's file is created as DIR/unknown-<UTC time>.json with O_EXCL (a
// second session in the same millisecond gets -2, -3 ...; nothing is ever
// overwritten) and renamed to DIR/<IMEI>-<UTC time>.json once the handset's
// IMEI is read. A failed power-up keeps the name with "unknown".
//
// Every line: {"t":"2026-12-23T14:03:43.512Z","event":KIND, ...}. Texts that
// come from the handset are bytes: each is written as the character of the
// same number, so everything outside printable ASCII appears as \u00XX.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace kr7q {

// What became of one command, as the link saw it.
enum class CommandOutcome {
  kRefused,    // not sent: link closed, unknown name, product type not read ...
  kSent,       // sent; nothing awaited
  kAck,        // acknowledged (00 80 01 10)
  kAnswer,     // answered with data (message id 1A)
  kNak,        // refused by the handset with a code
  kTimeOut,    // no acknowledgement in time
  kCutOff,     // an answer began but did not complete in time
  kNoStartUp,  // after TERM_TEST: no start-up frame came
};

// The result word written for an outcome: "refused", "sent", "ack", "nak",
// "time-out" (kAnswer is "ack" with its reply; kCutOff and kNoStartUp are
// "time-out" with a detail).
const char* outcome_word(CommandOutcome o);

struct CommandRecord {
  const char* name = "";             // the command name as the caller gave it
  const uint8_t* frame = nullptr;    // the frame sent (none when refused)
  size_t frame_len = 0;
  CommandOutcome outcome = CommandOutcome::kRefused;
  int nak_code = -1;                 // kNak: the handset's code
  const char* detail = nullptr;      // kRefused / kNak: why, in words (may be null)
  const uint8_t* reply = nullptr;    // kAnswer: the whole answer frame
  size_t reply_len = 0;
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
  // A trim value programmed: the item, the value as typed, and the sender's
  // result code; the bytes sent and the result word are the last command's.
  void trim_write(const std::string& item, const std::string& typed, int result);
  // A memory or custom data entry written: the menu entry and the result code;
  // bytes and result word are the last command's.
  void memory_write(const std::string& entry, int result);
  // SAVE_TRIM_DATA at power-off, with its result code.
  void save(int result);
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

  // The first failure to create, write or rename a record file (a failed
  // write does not stop the session's later events); empty if none.
  const std::string& problem() const { return problem_; }

 private:
  struct LastCommand {
    std::string frame;   // hex of the frame sent ("" when refused)
    std::string result;  // its result word
  };
  // The "result" of a write or a save: "ack" for 1, else the last command's
  // result word ("refused" when the session has no command yet).
  std::string write_result(int result) const;
  void write_line(const std::string& text);
  void rename_for(const std::string& imei);
  void fail(const std::string& what, int err);

  Clock& clock_;
  std::string dir_;          // where session files go; empty: records off
  StationInfo info_;         // written into every "session" event
  int fd_ = -1;              // the open session's file, -1 outside a session
  bool torn_ = false;        // the last line was cut short by a failed write
  std::string path_;         // that file's path
  std::string stamp_;        // the session's start, as in its file name
  std::string end_how_;      // how the session ends, once noted
  LastCommand last_;         // the last command of the session
  std::string problem_;      // first failure, for the technician
};

// A file-name part made from a handset's IMEI text: letters and digits kept,
// blanks at the ends dropped, anything else '_'; "unknown" when nothing is left.
std::string imei_file_part(const std::string& imei);

}  // namespace kr7q
