#pragma once
// Jobs without the screen: identify the handset, send one dictionary command,
// back up its trim (calibration) data to a file and restore it. Each job
// powers the handset into test mode exactly as F10 does (same frames, log
// lines and failure texts), does its work, switches it off as F9 does and
// returns the exit status. They work on the handset session alone: no screen,
// console or keyboard is built, so no terminal is needed.
#include <cstdint>
#include <optional>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "handset/session.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/serial_port.h"
#include "jobs/trim_file.h"
#include "record/records.h"
#include "trimcode/trim_items.h"

namespace kr7q {

// The commands a job never sends on its own, as the dictionary spells them
// (the start-up answers and leaving test mode: they would fight the job's own
// power-up and power-off); nullptr for any other name. Case is ignored.
const char* refused_job_command(std::string_view name);

// The name a backup gets from path: "{imei}" becomes imei, "{time}" the UTC
// time of wall_ms (20261222T100000.000Z). False with *why when path names
// the IMEI and it is not letters, digits, '-' and '_' only (a handset's text
// must not steer the path to another directory).
bool backup_file_name(const std::string& path, const std::string& imei, int64_t wall_ms, std::string* name,
                      std::string* why);

// "MPL5_G 645 -> 161" for each value of b that loses bits in the form `handset`.
std::vector<std::string> values_losing_bits(const TrimBackup& b, TrimForm handset);

// What a job runs on.
struct JobPlatform {
  Clock& clock;
  Env& env;               // LOG
  SerialDevices& serial;  // the adapter's port, or the simulated handset
  int port232 = 1;        // COM number (PORT)
  std::string drive_root = ".";
  Records* records = nullptr;  // session records and frame trace; none: neither
  int wait_port_s = 0;         // seconds to wait for the port to appear before the power-up; 0: none
};

class Jobs {
 public:
  // Exit statuses of the jobs (a signal gives 128 + its number).
  static constexpr int kJobDone = 0;       // done: identified, acknowledged, written, restored and saved
  static constexpr int kJobFileError = 1;  // the backup file cannot be read or written
  static constexpr int kJobRefused = 2;    // refused: bad name or bytes, bad backup file, another handset's file
  static constexpr int kJobFailed = 3;     // the handset: power-up or a read failed, NAK, time-out, not all verified

  // out: the job's result; err: failures and progress. progress_bar: err is a
  // terminal (a bar redrawn in place, with the time left, and a line while
  // the power-up waits for the handset), else no progress (see set_progress).
  Jobs(JobPlatform& p, std::ostream& out, std::ostream& err, bool progress_bar);

  // How much progress goes to err: kQuiet none at all; kNormal the bar and
  // the power-up's line on a terminal, nothing otherwise; kVerbose besides
  // one plain line per trim item when err is no terminal.
  enum class Progress { kQuiet, kNormal, kVerbose };
  void set_progress(Progress p) { progress_level_ = p; }

  // Prints the identity: software version, IMEI, product numbers, station
  // information, product type and its trim form ("one-byte", "two-byte"),
  // as "key: value" lines or one JSON object, each byte of a handset text
  // outside printable ASCII as \xNN. When a read fails, what was read before
  // it is printed still. kJobDone or kJobFailed.
  int identify(bool json);
  // Sends command `name` with data bytes `hex` (each 1 or 2 hex digits) and
  // prints the result (ACK, NAK with code and text, TIME OUT) and the answer's
  // bytes. A name not in the dictionary, the wrong number of bytes or a
  // start-up or mode command is refused before anything is powered.
  // kJobDone on ACK (or nothing awaited), kJobRefused, kJobFailed.
  int send(const std::string& name, const std::vector<std::string>& hex);
  // Reads every trim item of the six F7 views, in the handset's own form,
  // and writes them to path through a temporary file: path is complete or
  // untouched. "{imei}" and "{time}" in path become the handset's IMEI and
  // the UTC time (20261222T100000.000Z). An existing path is refused
  // (kJobRefused, nothing read) unless overwrite.
  int trim_backup(const std::string& path, bool overwrite = false);
  // How a restore may bend its checks.
  struct RestoreOptions {
    bool force = false;            // write a backup of another IMEI
    bool lossy = false;            // write a file of the other form even when values lose bits
    bool ignore_checksum = false;  // write a file whose checksum does not match
  };
  // Checks the whole file first (its form, its checksum), refuses another
  // handset's file unless force, converts a file of the other trim form
  // (refused when values would lose bits, unless lossy), writes every item in
  // the handset's form, reads each back in full, and sends SAVE_TRIM_DATA
  // only when all verified. kJobDone only when all verified and saved.
  int trim_restore(const std::string& path, const RestoreOptions& how);

  // Opens the log for job ("JOB : name") and starts the clock its progress
  // lines show; what every job does first.
  void open_job(const char* job);
  // The F10 power-up, after waiting for the port (wait_for_port); on failure
  // the pane text goes to err, under the job's name. True when up.
  // progress: told each step of the power-up (may be empty).
  bool power_up(const char* job, const std::function<void(const PowerEvent&)>& progress = {});
  // Why the last power_up failed, as it was told on err ("SFA RESPONSE FAIL");
  // empty when it came up.
  const std::string& power_up_failure() const { return power_up_failure_; }
  // power_up_failure() when --wait-port ran out before the port appeared.
  static constexpr const char* kPortMissing = "the adapter's port did not appear";
  // With --wait-port: waits up to that many seconds (through the clock,
  // looking every kPortLookMs) for the port to be there. False, with the
  // reason on err and nothing powered, when it does not appear in time; true
  // at once without --wait-port or when it is there.
  bool wait_for_port(const char* job);
  static constexpr int kPortLookMs = 200;  // how often a missing port is looked for
  // The backup's reads, with the handset up: every item of the F7 views in
  // order into *values, in the form given (the handset's). Returns true, or
  // false with *failure naming the item and why ("HPL7_G (GET_TD_HPL7_G)
  // failed: TIME OUT"; a power level answered in the other form fails too).
  bool read_trim_items(TrimForm form, std::vector<int>* values, std::string* failure);
  // A backup of the handset that is up, without its values: the header of
  // its identity, product type and the time, in form.
  TrimBackup backup_header(TrimForm form) const;
  // The IMEI of the handset that is up, as a backup's header holds it.
  std::string handset_imei() const;
  // The F9 power-off, without the trim save (the restore saves itself).
  void power_off();
  // What writing and reading back every item gave.
  struct RestoreTally {
    size_t written = 0, verified = 0;
    size_t tried = 0;  // items tried; fewer than all when the handset stopped answering
    std::vector<std::string> differing, failed;  // one line each: "MPL5_G: file 645, handset 644"
  };
  // Writes every item of b in the handset's form (converted from the file's)
  // and reads each back, with the handset up; one trim_write record event an
  // item. Sends no save.
  RestoreTally write_and_verify(const TrimBackup& b, TrimForm form);
  // The "backup" record event: file as named, the whole file text written
  // (its checksum is taken from it; empty when nothing was written), the
  // items read, the form, and whether the file was written whole.
  void record_backup(const std::string& file, const std::string& text, size_t items, TrimForm form, bool ok);
  // How a restore ended, for its "restore" record event.
  struct RestoreEnd {
    bool ignore_checksum = false;  // a checksum that did not match was let pass
    bool lossy = false;            // values that lose bits were written anyway
    bool other_imei = false;       // the file is another handset's
    const RestoreTally* tally = nullptr;  // what was written and verified; null: nothing written
  };
  // The "restore" record event of backup b read from file.
  void record_restore(const std::string& file, const TrimBackup& b, const RestoreEnd& end);

  // The station's modules below the screens.
  LogFile log;      // the ring log (LOG)
  Sfa sfa;          // the link
  int port232;      // COM number of the adapter
  Session session;  // power state, identity, every exchange; no stop predicate: nothing is typed

 private:
  // Runs one job between the log's open and close; a signal or a fatal error
  // ends it with the handset switched off (no trim save) and its status.
  template <class Body>
  int run(const char* job, Body body);
  // The handset's trim form (Session::trim_form); when it cannot be read,
  // err says so under the job's name (with `then`, what follows from it) and
  // the result is empty.
  std::optional<TrimForm> trim_form_or_tell(const char* job, const char* then);
  // The identity fields identify prints, in order; with_type: the product
  // type and trim form too.
  std::vector<std::pair<const char*, std::string>> identity_fields(const Identity& id, bool with_type);
  // Prints fields as "key: value" lines or one JSON object, each byte outside
  // printable ASCII as \xNN.
  void print_fields(const std::vector<std::pair<const char*, std::string>>& fields, bool json);
  // The restore's steps. Reads and checks the file (form, checksum) into *b;
  // kJobDone, or the status of a refusal already told on err.
  int check_restore_file(const std::string& path, const RestoreOptions& how, TrimBackup* b);
  // Prints the tally and sends SAVE_TRIM_DATA only when every item verified.
  // kJobDone when saved, else kJobFailed.
  int report_and_save(const RestoreTally& t);
  // One line (or the bar) of progress on err.
  void progress(const char* job, size_t done, size_t total, const char* item);
  // Ends a bar still open on its line, so a message after it starts a line.
  void end_progress();

  Clock& clock_;
  std::ostream& out_;
  std::ostream& err_;
  bool progress_bar_;
  Progress progress_level_ = Progress::kNormal;  // see set_progress
  int64_t started_ms_ = 0;  // when the job started (progress shows the time since)
  int64_t first_item_ms_ = 0;  // when the first item of the current run of items was done (the time left's base)
  bool bar_open_ = false;   // a progress bar is on err's last line, without its newline
  SerialDevices& serial_;   // asked whether the port is there (--wait-port)
  int wait_port_s_;         // --wait-port SECONDS; 0: no waiting
  std::string power_up_failure_;  // why the last power-up failed; empty: it came up
};

}  // namespace kr7q
