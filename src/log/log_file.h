#pragma once
// The link trace: a plain-text ring file shaped by the LOG variable
// ("size-in-KB[, path[, APP]]"). Every module writes through log_out; each
// entry reaches the file before log_out returns, except inside a Batch: the
// entries of one step of an exchange (a frame's bytes sent, a reply's bytes
// received) are kept in memory and reach the file together, in one write (two
// when the ring restarts among them), when the outermost Batch ends. The
// file's bytes are the same either way.
//
// LOG is read as "%[0-9], %[0-9A-Za-z.:\], %[A-Za-z]". Fields longer than
// their storage never overrun it:
//  - a size of more than 19 digits, or of more than 2097151 KB (whose byte count
//    does not fit in 32 signed bits), means no log (result 1);
//  - a path of more than 39 characters is refused: no log (result 0), rather
//    than writing a file whose name was cut;
//  - a mode word of more than 9 letters is cut to 9 (only its first three
//    letters count, so cutting changes nothing).
// The path is mapped to this system by open_dos_file (platform/dos_path.h): a
// path whose ".." leaves the drive root, a symbolic link, and anything that is
// not a regular file (a FIFO, a device, a directory) are refused (result 0).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace kr7q {

class LogFile {
 public:
  // drive_root: what a drive letter in a DOS-style LOG path stands for.
  explicit LogFile(const Env& env, std::string drive_root = ".");
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Reads LOG and opens the log. 1 when opened or not configured, 0 when a
  // configuration was given but the file cannot be opened.
  int log_file_open();
  // Appends out_data and a line feed; nothing when the log is not open. A
  // failed write (a full disk) is noted for write_error and logging goes on.
  void log_out(const char* out_data);
  void log_out(const std::string& out_data) { log_out(out_data.c_str()); }
  // Writes the close entry and closes the file; nothing when not open.
  void log_file_close();

  // While a Batch lives, entries are held and written together when the
  // outermost one ends (its destructor: also on an exception). Batches nest.
  class Batch {
   public:
    explicit Batch(LogFile& log) : log_(log) { ++log_.batch_depth_; }
    ~Batch() {
      if (--log_.batch_depth_ == 0) log_.flush();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    LogFile& log_;
  };
  // Write system calls made since the log was opened, and restarts of the
  // ring (each costs a batch one write more), for the benchmarks.
  int64_t writes() const { return writes_; }
  int64_t wraps() const { return wraps_; }

  bool is_open() const { return fp_log >= 0; }
  // The file being written (mapped to this system), empty when closed.
  const std::string& path() const { return path_; }
  // Byte offset of the next entry in the file (0 when closed).
  long position() const { return pos_; }
  // Why the last log_file_open wrote no log although LOG asked for one (empty
  // when it opened, or when LOG is unset or starts with no number).
  const std::string& open_error() const { return open_error_; }
  // Set when the log opened but not under the name LOG seemed to give (the
  // name ended at a character a name cannot hold, or could not be read and
  // DBG.DOC was used): which file is written and why.
  const std::string& name_note() const { return name_note_; }
  // Set once an entry could not be written whole: from which entry of the run
  // on the file is incomplete, and why.
  const std::string& write_error() const { return write_error_; }
  // Everything above that is set, one line each: the shell prints them on
  // standard error once the terminal is given back.
  std::vector<std::string> notes() const;

  int fp_log = -1;       // the open log file's descriptor; -1 when logging is off
  int32_t log_size = 0;  // wrap limit in bytes (LOG's size times 1024)

 private:
  // Adds text at the current position: into the held run inside a batch,
  // else straight to the file. False when the write failed.
  // line: a line feed follows the text.
  bool put(std::string_view text, bool line);
  // Writes bytes at a file offset; false when the write failed.
  bool write_at(const char* data, size_t n, long at);
  // Writes the held run (nothing when none); false when the write failed.
  bool write_held();
  // Writes the held run and stops holding; a failure is noted.
  void flush();

  const Env& env_;          // where LOG is read
  std::string drive_root_;  // what a drive letter stands for
  std::string path_;        // the open file's mapped path
  long pos_ = 0;            // next write position in the file
  long entries_ = 0;        // entries written in this run, the open line included
  int batch_depth_ = 0;     // Batches alive; entries are held while above 0
  std::string held_;        // entries held by a batch, not yet in the file
  long held_at_ = 0;        // the file offset where held_ goes
  long held_entry_ = 0;     // the number of held_'s first entry
  int64_t writes_ = 0;      // write system calls since the open
  int64_t wraps_ = 0;       // restarts of the ring since the open
  std::string open_error_;  // see open_error()
  std::string name_note_;   // see name_note()
  std::string write_error_; // see write_error()
};

}  // namespace kr7q
