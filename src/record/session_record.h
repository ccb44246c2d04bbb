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
  // A trim value programmed: the item, the value as typed, and the exchange
  // that carried it.
  void trim_write(const std::string& item, const std::string& typed, const WriteRecord& w);
  // A memory or custom data entry written: the menu entry and its exchange.
  void memory_write(const std::string& entry, const WriteRecord& w);
  // SAVE_TRIM_DATA at power-off, with its exchange.
  void save(const WriteRecord& w);
  // How the session will end when end() comes (the first note counts):
  // a failure text, a signal, "adapter gone". Without a note it is "power-off".
  void note_end(const std::string& how);
  // Writes the "end" event and closes the session's file.
  void end();

  // The first failure to create, write or rename a record file (a failed
  // write does not stop the session's later events); empty if none.
  const std::string& problem() const { return problem_; }

 private:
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
  std::string problem_;      // first failure, for the technician
};

// A file-name part made from a handset's IMEI text: letters and digits kept,
// blanks at the ends dropped, anything else '_'; "unknown" when nothing is left.
std::string imei_file_part(const std::string& imei);

}  // namespace kr7q
