#pragma once
// Everything a test plan's run asks of the handset, in one place: power-up and
// power-off as the jobs do them, the identity, one command exchange, a trim
// backup and restore, the trim save, pauses and the plan's record events. The
// runner calls nothing else that touches the handset or the link.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "jobs/jobs.h"
#include "jobs/trim_file.h"
#include "record/session_record.h"

namespace kr7q {

class PlanHandset {
 public:
  // out: results (a restore's item lines); err: failures and progress.
  PlanHandset(JobPlatform& p, std::ostream& out, std::ostream& err, bool progress_bar);

  // How much progress goes to err (Jobs::set_progress).
  void set_progress(Jobs::Progress p) { jobs_.set_progress(p); }

  // Opens the log for the run ("JOB : run").
  void start();
  // The F10 power-up into test mode. True when up; otherwise why is on err
  // (and in power_up_failure()) and the handset is off.
  bool power_up();
  const std::string& power_up_failure() const { return jobs_.power_up_failure(); }
  // The IMEI the power-up read, outer blanks dropped; empty before one.
  std::string imei() const;
  // The clock's time line (ms, for durations) and the wall clock (ms since the Unix epoch).
  int64_t now_ms() const { return clock_.now_ms(); }
  int64_t wall_ms() const { return clock_.wall_ms(); }

  // For the benchmark of a plan's exchanges: opens COM comno and takes the
  // link as up in test mode, with no handset to power up (a peer that answers
  // every frame stands in). True when the port opened.
  bool open_link_as_up(int comno);

  // The identity texts of the handset that is up, by the plan's field names
  // ("software-version", "imei", ..., "product-type", "trim-form"), outer
  // blanks dropped. The product type is read (GET_PRD_TYP); false with
  // *failure when that read fails.
  bool identity(std::vector<std::pair<std::string, std::string>>* texts, std::string* failure);

  // What one command exchange came to.
  struct Answer {
    enum Kind { kAnswered, kNak, kFailed } kind = kFailed;  // kFailed: time-out, cut off, not sent
    int nak = -1;                // kNak: the handset's code
    std::string words;           // "ACK", "SENT", "NAK 01:DATA OUT OF RANGE", "TIME OUT"
    std::vector<uint8_t> data;   // kAnswered: the answer's data bytes (after the message id)
  };
  // Sends command with its data bytes and waits as the dictionary says.
  Answer exchange(const std::string& command, const std::vector<uint8_t>& data);

  // Reads every trim item into a backup file named by pattern ({imei},
  // {time}), complete or untouched. True with *file set, or false with *failure.
  bool trim_backup(const std::string& pattern, std::string* file, size_t* items, std::string* failure);

  // What a restore step came to.
  struct Restore {
    bool done = false;           // every item written and read back equal
    bool wrote = false;          // at least one item was written
    std::string value;           // "151 written, 151 verified, 0 differing (of 151)"
    std::string failure;         // why not done; empty when done
    std::vector<std::string> lines;  // "differs: ...", "failed: ...", one per item
  };
  // Writes backup b (read from file) into the handset that is up and reads
  // each item back; no save. Another handset's backup is refused unless any_imei.
  Restore trim_restore(const std::string& file, const TrimBackup& b, bool any_imei);

  // SAVE_TRIM_DATA, recorded. True when acknowledged; else false with the
  // result in words in *result.
  bool save_trim(std::string* result);

  // A pause through the clock's wait (a signal ends it).
  void pause(int ms);
  // A computation of ms milliseconds that never waits (the test hook's busy
  // step): only the signal handlers' safety net can end it early.
  void busy(int ms);

  // The plan's events in the session record: the plan itself (named after
  // each session event from now on), its steps and its verdict.
  void record_plan(const PlanRecord& p);
  void record_step(const StepRecord& s);
  void record_verdict(const SessionRecord::VerdictRecord& v);
  // How the session ends ("run ended: terminated (SIGTERM)"), written with its end.
  void note_end(const std::string& how);

  // The handset switched off (no save) and the log closed, whatever happens.
  void finish();

  // The log's notes for the technician, once the run is over.
  std::vector<std::string> notes() const;

 private:
  Jobs jobs_;     // the jobs' power-up, reads and restore on the same link
  Clock& clock_;  // pauses and the backup's time
};

}  // namespace kr7q
