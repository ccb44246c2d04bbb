#pragma once
// The trim procedures on a handset that is up, without any screen or
// console: the backup (every item read in the handset's form, the file
// written whole), the restore's write and read-back of every item, the name
// a backup gets, and their "backup" and "restore" record events. The jobs
// and the plan runner both call them; what they tell the technician is
// theirs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "handset/session.h"
#include "platform/clock.h"
#include "platform/file_open.h"
#include "trimcode/trim_items.h"
#include "trimproc/trim_file.h"

namespace kr7q {

// The name a backup gets from path: "{imei}" becomes imei, "{time}" the UTC
// time of wall_ms (20261222T100000.000Z). False with *why when path names
// the IMEI and it is not letters, digits, '-' and '_' only (a handset's text
// must not steer the path to another directory).
bool backup_file_name(const std::string& path, const std::string& imei, int64_t wall_ms, std::string* name,
                      std::string* why);
// Whether path holds "{imei}" or "{time}" (its name is known only once the handset is up).
bool backup_name_has_placeholders(const std::string& path);

// "MPL5_G 645 -> 161" for each value of b that loses bits in the form `handset`.
std::vector<std::string> values_losing_bits(const TrimBackup& b, TrimForm handset);

class TrimProcedures {
 public:
  // Told after each item: done of total, the item's name.
  using Progress = std::function<void(size_t done, size_t total, const char* item)>;

  TrimProcedures(Session& session, Clock& clock) : session_(session), clock_(clock) {}

  // The backup's reads, with the handset up: every item of the F7 views in
  // order into *values, in the form given (the handset's). Returns true, or
  // false with *failure naming the item and why ("HPL7_G (GET_TD_HPL7_G)
  // failed: TIME OUT"; a power level answered in the other form fails too).
  bool read_items(TrimForm form, std::vector<int>* values, std::string* failure, const Progress& progress = {});
  // A backup of the handset that is up, without its values: the header of
  // its identity, product type and the local time with its zone, in form.
  TrimBackup backup_header(TrimForm form) const;
  // The IMEI of the handset that is up, as a backup's header holds it.
  std::string handset_imei() const;

  // What a backup came to.
  struct BackupEnd {
    enum class Kind {
      kWritten,     // every item read and the file written whole
      kReadFailed,  // an item could not be read: the file untouched
      kFileFailed,  // the file could not be written: the file untouched
    } kind = Kind::kWritten;
    size_t items = 0;      // items read
    std::string failure;   // kReadFailed: read_items' failure; kFileFailed: NewFile's error
    NewFile::Failure file_failure = NewFile::Failure::kOther;  // kFileFailed: why
  };
  // The whole backup into file (created already for name, the name it is
  // known by): the header, every item, the file committed, the "backup"
  // record event written (before any power-off ends the session).
  BackupEnd backup(NewFile& file, const std::string& name, TrimForm form, const Progress& progress = {});

  // What writing and reading back every item gave.
  struct RestoreTally {
    size_t written = 0, verified = 0;
    size_t tried = 0;  // items tried; fewer than all when the handset stopped answering
    std::vector<std::string> differing, failed;  // one line each: "MPL5_G: file 645, handset 644"
  };
  // Writes every item of b in the handset's form (converted from the file's)
  // and reads each back, with the handset up; one trim_write record event an
  // item. Sends no save.
  RestoreTally write_and_verify(const TrimBackup& b, TrimForm form, const Progress& progress = {});
  // The tally's lines, for the technician: "differs: ...", "failed: ..." and,
  // when the handset stopped answering, which items were not written.
  static std::vector<std::string> tally_lines(const RestoreTally& t);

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

 private:
  Session& session_;
  Clock& clock_;
};

}  // namespace kr7q
