#include "report/record_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_open.h"
#include "record/event_line.h"

namespace kr7q::report {

namespace {

bool record_name(std::string_view n) {
  const auto ends = [&](std::string_view t) { return n.size() > t.size() && n.substr(n.size() - t.size()) == t; };
  return !n.empty() && n[0] != '.' && (ends(".jsonl") || ends(".json"));
}

// Splits one file's bytes into lines and hands each to the builder.
class FileReader {
 public:
  FileReader(const std::string& path, SessionSink& sink, SessionBuilder& builder)
      : path_(path), sink_(sink), builder_(builder) {}

  void feed(const char* p, size_t n) {
    const char* end = p + n;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = nl ? nl : end;
      const auto len = static_cast<size_t>(stop - p);
      if (!too_long_ && held_.size() + len > kMaxRecordLine) {
        too_long_ = true;
        held_.clear();
      }
      if (!too_long_) {
        if (nl && held_.empty()) {
          line({p, len});
        } else {
          held_.append(p, len);
          if (nl) line(held_), held_.clear();
        }
      } else if (nl) {
        long_line();
      }
      p = nl ? nl + 1 : end;
    }
  }
  void finish() {
    if (too_long_) long_line();
    else if (!held_.empty()) line(held_);
    held_.clear();
  }

 private:
  void line(std::string_view text) {
    ++line_no_;
    if (text.empty()) return;
    if (!event_.scan(text, &why_)) {
      sink_.damaged(path_, line_no_, why_);
      return;
    }
    builder_.event(LineFields(event_));
  }
  void long_line() {
    ++line_no_;
    too_long_ = false;
    sink_.damaged(path_, line_no_, "longer than 1 MB");
  }

  const std::string& path_;
  SessionSink& sink_;
  SessionBuilder& builder_;
  EventLine event_;
  std::string held_, why_;
  bool too_long_ = false;
  int64_t line_no_ = 0;
};

}  // namespace

int read_record_dirs(const std::vector<std::string>& dirs, SessionSink& sink, std::ostream& err) {
  int status = 0;
  SessionBuilder builder;
  std::vector<char> buf(64 * 1024);
  for (const std::string& dir : dirs) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      err << "kr7q-station: report: cannot read the records directory " << dir << ": " << std::strerror(errno)
          << "\n";
      status = 2;
      continue;
    }
    // Files are taken as the directory lists them: no list of names is kept,
    // and every figure of the report is the same in any order.
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (!record_name(name)) continue;
      const std::string path = dir + (dir.back() == '/' ? "" : "/") + name;
      // No link is followed and nothing but a plain file is opened.
      std::string why;
      const int fd = open_file_at(dfd, name, FileAccess::kRead, &why);
      if (fd < 0) {
        err << path << ": " << why << ", skipped\n";
        continue;
      }
      builder.begin(path);
      FileReader reader(path, sink, builder);
      ssize_t got = 0;
      while ((got = ::read(fd, buf.data(), buf.size())) > 0 || (got < 0 && errno == EINTR))
        if (got > 0) reader.feed(buf.data(), static_cast<size_t>(got));
      if (got < 0) err << path << ": cannot be read to its end (" << std::strerror(errno) << ")\n";
      ::close(fd);
      reader.finish();
      if (builder.any()) sink.session(builder.facts());
    }
    ::closedir(d);
  }
  return status;
}

}  // namespace kr7q::report
