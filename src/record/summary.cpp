#include "record/summary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/excerpt.h"
#include "platform/file_open.h"

namespace kr7q {

namespace {

// What an event of each kind adds to the summary. A kind not listed adds
// nothing (but its line is still checked).
struct EventRule {
  std::string_view kind;
  void (*add)(const EventLine& e, SessionSummary* s);
};

constexpr EventRule kEventRules[] = {
    // The form decides nothing the summary reads yet: both keep the fields it
    // counts (a step's verdict, the verdict's first_failed) under one name.
    {"session",
     [](const EventLine& e, SessionSummary* s) {
       s->mode = e.text("mode");
       s->schema = e.count("schema").value_or(1);
     }},
    {"identity",
     [](const EventLine& e, SessionSummary* s) {
       const std::string imei = e.text("imei");
       if (!imei.empty()) s->imei = imei;
     }},
    {"command",
     [](const EventLine& e, SessionSummary* s) {
       ++s->commands;
       const std::string r = e.text("result");
       if (r == "nak") ++s->naks;
       if (r == "time-out") ++s->time_outs;
     }},
    // A folded second of a continuous measurement counts its commands; a
    // single reading (with "value") has none.
    {"measurement",
     [](const EventLine& e, SessionSummary* s) {
       s->commands += e.count("commands").value_or(0);
       s->naks += e.count("naks").value_or(0);
       s->time_outs += e.count("time_outs").value_or(0);
     }},
    {"trim_write",
     [](const EventLine& e, SessionSummary* s) {
       if (e.text("result") == "ack") ++s->trims;
     }},
    {"save",
     [](const EventLine& e, SessionSummary* s) { s->saved = e.text("result") == "ack" ? "yes" : "failed"; }},
    {"truncated", [](const EventLine&, SessionSummary* s) { s->truncated = true; }},
    // A test plan: the first step that did not pass, and the verdict.
    {"step",
     [](const EventLine& e, SessionSummary* s) {
       const std::string v = e.text("verdict");
       if ((v == "fail" || v == "error") && s->first_failed.empty()) s->first_failed = e.text("name");
     }},
    {"verdict",
     [](const EventLine& e, SessionSummary* s) {
       s->verdict = e.text("verdict");
       const std::string first = e.text("first_failed");
       if (!first.empty()) s->first_failed = first;
     }},
    {"end", [](const EventLine& e, SessionSummary* s) { s->ended = e.text("how"); }},
};

// A text fit for the terminal: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& s) { return excerpt(s, s.size()); }

// The file names of a directory, kept in blocks (a name never moves once
// stored, and memory grows by one block at a time, not by doubling).
class NameList {
 public:
  struct Name {
    uint32_t at;       // offset in the blocks
    uint8_t len;       // the name's length (names are at most 255 bytes)
    uint8_t stamp_at;  // where its UTC time starts, kNoStamp when it has none
  };
  static constexpr uint8_t kNoStamp = 255;
  static constexpr size_t kBlock = 64 * 1024;
  static constexpr size_t kStampLen = 20;  // 20261222T100000.000Z

  void add(std::string_view name) {
    if (name.size() > 255) return;
    if (blocks_.empty() || used_ + name.size() > kBlock) {
      blocks_.push_back(std::make_unique<char[]>(kBlock));
      used_ = 0;
    }
    std::memcpy(blocks_.back().get() + used_, name.data(), name.size());
    const auto at = static_cast<uint32_t>((blocks_.size() - 1) * kBlock + used_);
    used_ += name.size();
    names_.push_back({at, static_cast<uint8_t>(name.size()), stamp_in(name)});
  }

  std::string_view name(const Name& n) const {
    return {blocks_[n.at / kBlock].get() + n.at % kBlock, n.len};
  }

  // Oldest session first: by the time in the name, then by the number after
  // it (-2, -3 ... for sessions of the same millisecond), then by name.
  void sort() {
    std::sort(names_.begin(), names_.end(), [this](const Name& a, const Name& b) {
      const std::string_view x = name(a), y = name(b);
      if ((a.stamp_at == kNoStamp) != (b.stamp_at == kNoStamp)) return b.stamp_at == kNoStamp;
      if (a.stamp_at != kNoStamp) {
        const int c = x.substr(a.stamp_at, kStampLen).compare(y.substr(b.stamp_at, kStampLen));
        if (c != 0) return c < 0;
        const int na = number_after(x, a.stamp_at), nb = number_after(y, b.stamp_at);
        if (na != nb) return na < nb;
      }
      return x < y;
    });
  }

  const std::vector<Name>& names() const { return names_; }

 private:
  // The last place in name that holds a time in the form 20261222T100000.000Z.
  static uint8_t stamp_in(std::string_view name) {
    static constexpr char kForm[] = "ddddddddTdddddd.dddZ";
    for (size_t i = name.size() >= kStampLen ? name.size() - kStampLen + 1 : 0; i-- > 0;) {
      bool match = true;
      for (size_t k = 0; k < kStampLen && match; ++k) {
        const char f = kForm[k], c = name[i + k];
        match = f == 'd' ? (c >= '0' && c <= '9') : c == f;
      }
      if (match) return static_cast<uint8_t>(i);
    }
    return kNoStamp;
  }
  // The n of "-n" right after the time (1 when there is none).
  static int number_after(std::string_view name, size_t stamp_at) {
    size_t i = stamp_at + kStampLen;
    if (i >= name.size() || name[i] != '-') return 1;
    int n = 0;
    for (++i; i < name.size() && name[i] >= '0' && name[i] <= '9' && n < 100000; ++i) n = n * 10 + (name[i] - '0');
    return n;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;  // the names' bytes
  size_t used_ = 0;                              // bytes used in the last block
  std::vector<Name> names_;                      // one per file
};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_record_name(std::string_view name) {
  return name[0] != '.' && (ends_with(name, ".jsonl") || ends_with(name, ".json"));
}

}  // namespace

SessionReader::SessionReader(const std::string& file, std::ostream& err) : file_(file), err_(err) {
  const size_t slash = file.rfind('/');
  s_.file = slash == std::string::npos ? file : file.substr(slash + 1);
}

void SessionReader::feed(const char* data, size_t n) {
  const char* p = data;
  const char* end = data + n;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    const auto len = static_cast<size_t>(stop - p);
    if (too_long_) {
      // The rest of a line already too long: skipped unseen.
    } else if (partial_.size() + len > kMaxLine) {
      too_long_ = true;
      partial_.clear();
    } else if (nl && partial_.empty()) {
      ++line_no_;
      line(std::string_view(p, len));  // the whole line is in this block: looked at in place
    } else {
      partial_.append(p, len);
      if (nl) {
        ++line_no_;
        line(partial_);
        partial_.clear();
      }
    }
    if (nl && too_long_) {
      ++line_no_;
      damaged("longer than " + std::to_string(kMaxLine / (1024 * 1024)) + " MB");
      too_long_ = false;
    }
    p = nl ? nl + 1 : end;
  }
  // The line buffer never holds more than a record's longest line.
  if (partial_.empty() && partial_.capacity() > 64 * 1024) partial_.shrink_to_fit();
}

SessionSummary SessionReader::finish() {
  if (too_long_) {
    ++line_no_;
    damaged("longer than " + std::to_string(kMaxLine / (1024 * 1024)) + " MB");
  } else if (!partial_.empty()) {
    ++line_no_;
    line(partial_);
  }
  partial_.clear();
  too_long_ = false;
  return s_;
}

void SessionReader::line(std::string_view text) {
  if (text.empty()) return;
  if (!event_.scan(text, &why_)) {
    damaged(why_);
    return;
  }
  const std::string& kind = event_.kind();
  if (kind == "session" || s_.start.empty()) s_.start = event_.stamp();
  for (const EventRule& r : kEventRules) {
    if (r.kind == kind) {
      r.add(event_, &s_);
      break;
    }
  }
}

void SessionReader::damaged(const std::string& why) {
  err_ << file_ << ":" << line_no_ << ": damaged line skipped (" << why << ")\n";
}

SessionSummary summarize(std::istream& in, const std::string& file, std::ostream& err) {
  SessionReader reader(file, err);
  char buf[16 * 1024];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) reader.feed(buf, static_cast<size_t>(in.gcount()));
  return reader.finish();
}

std::string summary_line(const SessionSummary& s) {
  const std::string start = s.start.empty() ? "?" : printable(s.start);
  char counts[200];
  std::snprintf(counts, sizeof counts, "commands %3lld  NAKs %2lld  time-outs %2lld  trims %2lld  saved %-6s  ",
                static_cast<long long>(s.commands), static_cast<long long>(s.naks),
                static_cast<long long>(s.time_outs), static_cast<long long>(s.trims), s.saved.c_str());
  // Texts of any length: padded to their column, never cut.
  const auto column = [](std::string t, size_t w) { return t.size() < w ? t + std::string(w - t.size(), ' ') : t; };
  std::string plan;
  if (!s.verdict.empty() || !s.first_failed.empty()) {
    std::string word = s.verdict.empty() ? "no verdict" : s.verdict;
    for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    plan = "  plan " + printable(word) + (s.first_failed.empty() ? "" : " at " + printable(s.first_failed));
  }
  return column(start, 24) + "  " + column(printable(s.imei), 15) + "  " + column(printable(s.mode), 8) + "  " +
         counts + printable(s.ended) + (s.truncated ? " (record cut at its size limit)" : "") + plan + "\n";
}

int print_summary(const std::string& dir, std::ostream& out, std::ostream& err) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = dfd >= 0 ? ::fdopendir(dfd) : nullptr;
  if (!d) {
    const int e = errno;
    if (dfd >= 0) ::close(dfd);
    err << "kr7q-station: cannot read the records directory " << dir << ": " << std::strerror(e) << "\n";
    return 2;
  }
  NameList list;
  while (const dirent* e = ::readdir(d)) {
    if (is_record_name(e->d_name)) list.add(e->d_name);
  }
  list.sort();

  const std::string prefix = dir + (dir.empty() || dir.back() == '/' ? "" : "/");
  std::vector<char> buf(64 * 1024);
  std::string name;
  for (const NameList::Name& n : list.names()) {
    name.assign(list.name(n));
    const std::string path = prefix + name;
    // No link is followed and nothing but a plain file is opened: a FIFO
    // cannot block the reader, a device is never opened.
    std::string why;
    const int fd = open_file_at(dfd, name, FileAccess::kRead, &why);
    if (fd < 0) {
      err << path << ": " << why << ", skipped\n";
      continue;
    }
    SessionReader reader(path, err);
    ssize_t got = 0;
    while ((got = ::read(fd, buf.data(), buf.size())) > 0 || (got < 0 && errno == EINTR))
      if (got > 0) reader.feed(buf.data(), static_cast<size_t>(got));
    if (got < 0) err << path << ": cannot be read to its end (" << std::strerror(errno) << ")\n";
    ::close(fd);
    out << summary_line(reader.finish());
  }
  ::closedir(d);
  return 0;
}

}  // namespace kr7q
