#pragma once
// Files of the trim jobs on disk: a new file written whole or not at all, and
// a backup read whole.
#include <string>

namespace kr7q {

// A file written through a temporary file beside it ("FILE.XXXXXX"), put
// under FILE's name by commit(): FILE is then either complete or untouched.
// An existing FILE is replaced only when asked for; otherwise it is never
// touched, also when it appears while the file is being written. Dropped
// without commit (a failed job, a signal), the temporary file is removed.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Why create or commit failed.
  enum class Failure {
    kExists,  // path exists and replacing it was not asked for
    kOther,   // anything else: *error says what
  };
  // Creates the temporary file in path's directory. overwrite: an existing
  // regular file at path may be replaced by commit(). Returns false with
  // *error saying why ("it exists", "No such file or directory") and *why
  // (when given); nothing is created then.
  bool create(const std::string& path, bool overwrite, std::string* error, Failure* why = nullptr);
  // Writes text, flushes it to disk and gives it the path's name (replacing
  // a file there only with overwrite). Returns false with *error and *why
  // (the temporary file is removed and the path left untouched).
  bool commit(const std::string& text, std::string* error, Failure* why = nullptr);

 private:
  void discard();

  std::string path_;  // the file to be
  std::string temp_;  // the temporary file; empty when none
  int fd_ = -1;       // open on temp_
  bool overwrite_ = false;  // commit may replace an existing path_
};

// Reads a regular file of at most max_bytes whole. Returns false with *error.
bool read_small_file(const std::string& path, size_t max_bytes, std::string* text, std::string* error);

}  // namespace kr7q
