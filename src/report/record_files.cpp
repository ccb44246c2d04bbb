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

// The fields of the line EventLine last looked at.
class LineFields : public EventFields {
 public:
  explicit LineFields(const EventLine& e) : e_(e) {}
  const std::string& kind() const override { return e_.kind(); }
  const std::string& stamp() const override { return e_.stamp(); }
  std::string text(std::string_view key) const override { return e_.text(key); }
  std::optional<double> number(std::string_view key) const override { return e_.number(key); }

 private:
  const EventLine& e_;
};

bool record_name(std::string_view n) {
  const auto ends = [&](std::string_view t) { return n.size() > t.size() && n.substr(n.size() - t.size()) == t; };
  return !n.empty() && n[0] != '.' && (ends(".jsonl") || ends(".json"));
}

// The sort key of a session file: the UTC time in its name
// (<IMEI>-20261222T100000.000Z[-n].jsonl) and its number, then the name;
// names without a time sort last.
std::string order_key(std::string_view name) {
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] != 'Z' || i < 19 || name[i - 4] != '.' || name[i - 11] != 'T') continue;
    const std::string_view stamp = name.substr(i - 19, 20);
    if (stamp.find_first_not_of("0123456789T.Z") != std::string_view::npos) continue;
    unsigned n = 1;
    if (i + 1 < name.size() && name[i + 1] == '-') {
      n = 0;
      for (size_t k = i + 2; k < name.size() && name[k] >= '0' && name[k] <= '9' && n < 100000; ++k)
        n = n * 10 + static_cast<unsigned>(name[k] - '0');
    }
    char num[8];
    std::snprintf(num, sizeof num, "%06u", n);
    return "0" + std::string(stamp) + num + std::string(name);
  }
  return "1" + std::string(name);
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

struct Entry {
  std::string key;
  uint32_t dir;       // index into the directories
  uint16_t name_len;  // the name is the key's tail
};

}  // namespace

int read_record_dirs(const std::vector<std::string>& dirs, SessionSink& sink, std::ostream& err) {
  int status = 0;
  std::vector<int> dfds(dirs.size(), -1);
  std::vector<Entry> files;
  for (size_t i = 0; i < dirs.size(); ++i) {
    const int fd = ::open(dirs[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(::dup(fd)) : nullptr;
    if (!d) {
      err << "kr7q-station: report: cannot read the records directory " << dirs[i] << ": " << std::strerror(errno)
          << "\n";
      if (fd >= 0) ::close(fd);
      status = 2;
      continue;
    }
    dfds[i] = fd;
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (record_name(name) && name.size() < 256)
        files.push_back({order_key(name), static_cast<uint32_t>(i), static_cast<uint16_t>(name.size())});
    }
    ::closedir(d);
  }
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

  SessionBuilder builder;
  std::vector<char> buf(64 * 1024);
  for (Entry& f : files) {
    const std::string name = f.key.substr(f.key.size() - f.name_len);
    f.key.clear();
    f.key.shrink_to_fit();
    const std::string& dir = dirs[f.dir];
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + name;
    // No link is followed and nothing but a plain file is opened.
    std::string why;
    const int fd = open_file_at(dfds[f.dir], name, FileAccess::kRead, &why);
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
  for (const int fd : dfds)
    if (fd >= 0) ::close(fd);
  return status;
}

}  // namespace kr7q::report
