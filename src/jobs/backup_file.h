#pragma once
// Files of the trim jobs on disk: a new file written whole or not at all, and
// a backup read whole.
#include <string>

namespace kr7q {

// A file written through a temporary file beside it ("FILE.XXXXXX"), renamed
// over FILE by commit(): FILE is then either complete or untouched. Dropped
// without commit (a failed job, a signal), the temporary file is removed.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the temporary file in path's directory. Returns false with *error
  // saying why ("No such file or directory"); nothing is created then.
  bool create(const std::string& path, std::string* error);
  // Writes text, flushes it to disk and renames it over the path. Returns false
  // with *error (the temporary file is removed and the path left untouched).
  bool commit(const std::string& text, std::string* error);

 private:
  void discard();

  std::string path_;  // the file to be
  std::string temp_;  // the temporary file; empty when none
  int fd_ = -1;       // open on temp_
};

// Reads a regular file of at most max_bytes whole. Returns false with *error.
bool read_small_file(const std::string& path, size_t max_bytes, std::string* text, std::string* error);

}  // namespace kr7q
