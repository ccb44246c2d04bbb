#pragma once
// The handset session: the one owner of the handset on the bench, between
// the link and everything above it (the screens and the jobs). It works
// without any screen.
//
// It owns whether the handset is powered (power_mode, written here only),
// its identity (version, IMEI, product numbers, station information), its
// product type and trim form, and makes every exchange a typed call: a
// command and its data bytes in, an Exchange out with one Result and the
// reply as a value. The session record is written from those exchanges.
// Power-up and power-off (the F10 and F9 sequences, the start-up modes 7, 8
// and 9) live here and tell their progress as events; the screens show them,
// the jobs print them.
//
// The waits for an answer and the power-up's waits can be given up: the
// owner hands in a stop predicate (the screens: "F9 or Ctrl-F9 is waiting";
// the jobs: none), looked at at least every half second.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "handset/result.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "record/records.h"
#include "trimcode/trim_items.h"

namespace kr7q {

// One exchange with the handset, as it went.
struct Exchange {
  std::string command;         // the command name as given
  std::vector<uint8_t> data;   // the data bytes given (or, from the send buffer, those the frame carried)
  std::vector<uint8_t> frame;  // the frame sent, whole; empty when nothing was sent
  Result result;
  std::vector<uint8_t> reply;  // the whole frame that answered (an ACK, an answer or a NAK); empty otherwise
  int64_t wall_ms = 0;         // when it ended (calendar milliseconds)

  bool ok() const { return result.ok(); }
  // The answer's data bytes (from byte 4 of the reply); empty without an answer.
  std::vector<uint8_t> reply_data() const;
  // Up to n characters of the reply from byte `from`, ending early at a NUL
  // or at the reply's end.
  std::string reply_text(int from, int n) const;
  // What the records keep of it: the frame's bytes in hex, the result word,
  // the link's result code.
  WriteRecord write_record() const;
};

// The handset's identity texts (NUL-terminated, sizes including the NUL).
struct Identity {
  char nd_version[23] = {};   // software version, 19 characters
  char nd_imei[17] = {};      // IMEI, right-aligned in 15
  char nd_prodct_1[17] = {};  // product number 1, left-aligned in 15
  char nd_prodct_2[17] = {};  // product number 2, left-aligned in 15
  char nd_stinfo[34] = {};    // 13 station-information characters, then blanks
};

// A step of a power-up, told as it happens.
struct PowerEvent {
  enum class Kind {
    kPoweringUp,    // the F10 sequence starts (the lines are about to go up)
    kPowerOnFailed, // the power-on failed: result says why; the link is closed
    kPleaseWait,    // the handset is up in test mode; the identity reads follow
    kEnableFailed,  // ENAB_TI_SCR not acknowledged (result): the link is closed
    kRead,          // one identity read succeeded (name): the identity has grown
    kReadFailed,    // the read of `name` failed: the link closed, the identity blank
    kStopped,       // given up at the operator's word: the link closed at once
    kUp,            // powered with its identity read: power_mode is 1
  };
  Kind kind;
  const char* name = "";  // kRead, kReadFailed: "VERSION", "IMEI", "PRODUCT", "ST INFO"
  Result result;          // kPowerOnFailed, kEnableFailed, kReadFailed, kStopped: what failed
};

class Session {
 public:
  // port232: the COM number chosen at start-up (read at every power-on).
  Session(Sfa& sfa, LogFile& log, Clock& clock, const int& port232);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // --- Power
  // 1 while a handset is powered and in its mode (test mode: with its
  // identity read), 0 otherwise. Only the session writes it.
  const int& power_mode() const { return power_mode_; }
  // Opens the link in start-up mode `mode` (7 test set, 8 normal, 9 soft
  // SIM). On success power_mode is 1; otherwise the link is closed again, the
  // session record ends with the failure, and the result says why.
  Result power_on(int mode);
  // How power_up_test_mode ended.
  struct PowerUp {
    bool up = false;             // powered in test mode with its identity read
    bool enable_failed = false;  // ENAB_TI_SCR was not acknowledged
    Result result;               // the failing result (power-on, ENAB_TI_SCR, a read), or kAck
    std::string failure;         // the pane's words for the failure, one line per pane line
  };
  // The F10 power-up into test mode: the power-on, ENAB_TI_SCR, the log line
  // "POWERUP TIME: n" (seconds), then the four identity reads. Each step is
  // told to `progress` (may be empty). Whatever the outcome other than up,
  // the link is closed.
  PowerUp power_up_test_mode(const std::function<void(const PowerEvent&)>& progress = {});
  // How a save shows, and may give up, the wait it must make first when F9
  // gave up a command's wait and that command's answer may still come (it
  // must not be taken for the save's).
  struct SaveWait {
    // Told when that wait begins and at least every half second during it:
    // the milliseconds left (above 0); told 0 once it is over and the save
    // goes out.
    std::function<void(int64_t ms_left)> counting;
    // Asked during that wait: true gives the save up (it is not sent).
    // Empty: the wait is made out whatever happens.
    std::function<bool()> give_up;
  };
  // Sends SAVE_TRIM_DATA and records the save. Its own wait is not to be
  // stopped (F9 is what asked for it); a late answer still awaited is waited
  // out first, as `wait` says. Given up there, the save is not sent and the
  // exchange's outcome is kStopped.
  Exchange save_trim_data(const SaveWait& wait = {});
  // The F9 power-off: power_mode 0, then the handset off and the port closed.
  void power_off();
  // Abandons a power-up when the read of `name` failed: power_mode 0, the
  // session record ends with " <name> READ FAIL", the link closed, the
  // identity blank.
  void abandon(const char* name);

  // --- Exchanges
  // Sends command with `data` as its data bytes (the send buffer from byte
  // 0; bytes it does not set keep what an earlier command left) and waits as
  // the dictionary says. mode 1: send without waiting for any answer.
  Exchange exchange(const char* command, std::span<const uint8_t> data = {}, int mode = 0);
  // The same with the data an earlier command left in the send buffer
  // (the power-up's reads, which carry none of their own).
  Exchange exchange_buffered(const char* command, int mode = 0);
  // The dictionary prefix followed by exactly `data`, with no frame building
  // (a media record, whose own bytes make the rest of the frame).
  Exchange exchange_prefix(const char* command, std::span<const uint8_t> data);
  // Press and release of one handset key ("1", "SEND", "ASTER" ...): the
  // press and release commands, each recorded. True when both were sent.
  bool press_key(const char* key);

  // --- Trim writes (the value coded for the handset's trim form, which
  // is asked for first where the value depends on it; when that query fails
  // nothing is written and the result is the query's)
  // F6's typed number written to a value of kind.
  Exchange program_trim(const char* command, TrimKind kind, int16_t typed);
  // One-byte power-level values (a group write, a plan's or a job's levels),
  // widened for a two-byte handset.
  Exchange program_levels(const char* command, std::span<const uint8_t> levels);
  // A value kept in form `from` (a trim backup) written in the handset's
  // form; *written and *used (when given) become the value as it was coded
  // and the form it was coded for, and are left alone when nothing was
  // written.
  Exchange restore_trim(const char* command, TrimKind kind, int value, TrimForm from, int* written = nullptr,
                        TrimForm* used = nullptr);

  // Records a write of trim or memory data made by ex.
  void record_trim_write(const std::string& item, const std::string& typed, const Exchange& ex);
  void record_memory_write(const std::string& entry, const Exchange& ex);
  // Says how the session record's session ends (kept until it ends).
  void note_end(const std::string& how);

  // --- What the handset sends unasked (status reports)
  // Whether bytes from the handset are waiting; false while the link is closed.
  bool frames_waiting();
  // One frame received for an idle loop, within timeout s: given up between
  // frames as soon as a key is waiting or the clock reaches give_up_ms. The
  // whole frame, or empty when none came.
  std::vector<uint8_t> receive_idle(int timeout, int64_t give_up_ms);
  // How long one idle pass may spend on the frames waiting, in ms.
  static constexpr int kIdleDrainMs = Sfa::kIdleDrainMs;
  // Reads the status reports waiting (giving way to a key, a second at
  // most). Returns the handset state they last reported in normal and
  // soft-SIM mode; -1 in test mode, before any, or while the link is closed.
  int handset_state();
  // Bytes 5 to 8 of the last status report.
  std::array<uint8_t, 4> status_bytes() const;

  // --- The adapter
  // True once, on the first call after the open port's device went away.
  bool port_lost();
  // Whether the adapter's device is there now, without opening it.
  bool adapter_present() const;

  // --- Waiting
  // The predicate that gives up a wait (true: give up); empty: never.
  void set_stop(std::function<bool()> stop);

  // --- Identity
  Identity id;
  // Identity texts back to blanks (19 for the version, 15 for IMEI and
  // product numbers, 31 for the station information).
  void init_ver();
  // The identity reads into s (s1, s2): 1 on success, 0 when the command
  // failed (the first three log why; the destination is then left as it
  // was). last_read_failure() says how the failing command went.
  int read_ver(char* s);
  int read_imei(char* s);
  int read_prodct(char* s1, char* s2);
  int read_stinfo(char* s);
  const Result& last_read_failure() const { return read_failure_; }
  // The identity just read, for the session record; with a record being kept
  // the product type is asked for too (trim_form) to name the trim form.
  IdentityRecord identity_record();
  // The handset's trim form: asked for with GET_PRD_TYP the first time in a
  // power-up, then kept until the power-off. Empty when the query failed
  // (*why, when given, says how).
  std::optional<TrimForm> trim_form(Result* why = nullptr);
  // The product type text of the last good GET_PRD_TYP (blanks dropped);
  // empty before one.
  const std::string& product_type() const { return product_type_; }

  // The COM number power-ons use.
  int port() const { return port232_; }
  // The session records and the frame trace (the measurements and the
  // screens' events go there).
  Records& records() { return sfa_.records(); }

  // The link opened on COM comno as a power-up in test mode leaves it, with
  // no handset powered up (a peer that answers as one). True when the port
  // opened.
  bool open_as_up(int comno);

 private:
  // Sends through `send` and makes the exchange from what the link told.
  template <class Send>
  Exchange run(const char* command, std::vector<uint8_t> data, Send send);
  // The same when `send` codes the data itself: the data are the frame's.
  template <class Send>
  Exchange run_coded(const char* command, Send send);
  Result open_link(int mode);
  // Handset off, port closed, the session record ended (with "adapter gone"
  // when the port went away under it).
  void close_link();
  void on_command(const CommandReport& r);
  // A read's failing exchange noted for last_read_failure.
  int read_failed(const Exchange& ex, const char* log_text);

  Sfa& sfa_;
  LogFile& log_;
  Clock& clock_;
  const int& port232_;
  int power_mode_ = 0;                 // see power_mode()
  std::function<bool()> stop_;         // see set_stop()
  Exchange* current_ = nullptr;        // the exchange being made: the link's report lands here
  std::optional<TrimForm> trim_form_;  // kept per power-up; empty: not asked yet
  std::string product_type_;           // the last good GET_PRD_TYP's text, outer blanks dropped
  std::string product_type_raw_;       // the same as the answer carried it (for the record)
  Result read_failure_;                // how the last failed identity read went
};

}  // namespace kr7q
