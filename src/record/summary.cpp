#include "record/summary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/excerpt.h"
#include "platform/file_open.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

// Steps one session keeps at most (a plan has far fewer; a damaged record
// must not grow the reader without bound).
constexpr size_t kMaxSessionSteps = 4096;

// One attempt of a step: a new step, or the latest attempt of one seen
// before (its verdict then decides). Older records write "not run" and no
// attempt: each further event of a number is one more attempt.
void add_step(const EventLine& e, std::vector<StepFacts>* steps) {
  const int number = static_cast<int>(std::min<int64_t>(e.count("number").value_or(0), 1 << 30));
  std::string verdict = step_verdict_word(e.text("verdict"));
  const std::optional<int64_t> attempt = e.count("attempt");
  // A step's attempts follow one another: the last step again is another attempt.
  std::string name = e.text("name");
  if (!steps->empty() && steps->back().number == number && steps->back().name == name) {
    StepFacts& last = steps->back();
    last.verdict = std::move(verdict);
    last.attempts = attempt ? static_cast<int>(std::min<int64_t>(*attempt, 1 << 30)) : last.attempts + 1;
    return;
  }
  if (steps->size() >= kMaxSessionSteps) return;
  steps->push_back({number, std::move(name), std::move(verdict),
                    static_cast<int>(std::min<int64_t>(attempt.value_or(1), 1 << 30))});
}

// What an event of each kind adds to the summary. A kind not listed adds
// nothing (but its line is still checked).
struct EventRule {
  std::string_view kind;
  void (*add)(const EventLine& e, SessionSummary* s);
};

constexpr EventRule kEventRules[] = {
    {"session",
     [](const EventLine& e, SessionSummary* s) {
       s->mode = e.text("mode");
       s->schema = static_cast<int>(std::min<int64_t>(e.count("schema").value_or(1), 1000000));
       s->id = e.text("id");
       s->bench = e.text("bench");
       s->operator_name = e.text("operator");
       s->job = e.text("job");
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
     [](const EventLine& e, SessionSummary* s) {
       // A save F9 gave up before it was sent was not tried: the trim data are not saved, nothing failed.
       const std::string result = e.text("result");
       s->saved = result == "ack" ? "yes" : result == "stopped" ? "no" : "failed";
     }},
    {"truncated", [](const EventLine&, SessionSummary* s) { s->truncated = true; }},
    // A test plan: which plan (and which version of it), each step's outcome, the verdict.
    {"plan",
     [](const EventLine& e, SessionSummary* s) {
       s->run.plan = e.text("name");
       s->run.sha256 = e.text("sha256");
     }},
    {"step", [](const EventLine& e, SessionSummary* s) { add_step(e, &s->run.steps); }},
    {"verdict",
     [](const EventLine& e, SessionSummary* s) {
       s->verdict = e.text("verdict");
       // Older records name the plan only here.
       if (s->run.plan.empty()) s->run.plan = e.text("plan");
       for (const auto& [key, into] : {std::pair{"first_failed", &s->first_failed},
                                       std::pair{"first_fail", &s->first_fail},
                                       std::pair{"first_error", &s->first_error}}) {
         const std::string step = e.text(key);
         if (!step.empty()) *into = step;
       }
     }},
    {"end",
     [](const EventLine& e, SessionSummary* s) {
       s->ended = e.text("how");
       s->has_end = true;
     }},
    {"cut_off", [](const EventLine&, SessionSummary* s) { s->cut_off = true; }},
};

// A text fit for the terminal: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& s) { return excerpt(s, s.size()); }

// The step a plan's verdict is told at: the first FAIL for a failed run, the
// first ERROR for one in error, else the first step that did not pass.
std::string plan_step_at(const SessionSummary& s) {
  if (s.verdict == "pass") return "";
  if (s.verdict == "fail") return s.first_fail.empty() ? s.first_failed : s.first_fail;
  if (s.verdict == "error") return s.first_error;
  return s.first_failed;
}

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
  // What the verdict did not name is found from the steps' last attempts
  // (older records have no first_fail or first_error; a run cut off has no verdict).
  for (const StepFacts& st : s_.run.steps) {
    if (st.verdict == "fail" && s_.first_fail.empty()) s_.first_fail = st.name;
    if (st.verdict == "error" && s_.first_error.empty()) s_.first_error = st.name;
    if ((st.verdict == "fail" || st.verdict == "error") && s_.first_failed.empty()) s_.first_failed = st.name;
  }
  s_.start_ms = parse_stamp(s_.start);
  s_.run.imei = s_.imei;
  s_.run.start_ms = s_.start_ms.value_or(0);
  s_.run.verdict = s_.verdict;
  return std::move(s_);
}

void SessionReader::line(std::string_view text) {
  if (text.empty()) return;
  if (!event_.scan(text, &why_)) {
    damaged(why_);
    return;
  }
  const std::string& kind = event_.kind();
  s_.any_event = true;
  if (kind == "session" || s_.start.empty()) s_.start = event_.stamp();
  for (const EventRule& r : kEventRules) {
    if (r.kind == kind) {
      r.add(event_, &s_);
      break;
    }
  }
}

void SessionReader::damaged(const std::string& why) {
  err_ << printable(file_) << ":" << line_no_ << ": damaged line skipped (" << why << ")\n";
}

SessionSummary summarize(std::istream& in, const std::string& file, std::ostream& err) {
  SessionReader reader(file, err);
  char buf[16 * 1024];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) reader.feed(buf, static_cast<size_t>(in.gcount()));
  return reader.finish();
}

std::string ending_words(const SessionSummary& s) {
  if (!s.any_event) return "empty";
  if (s.cut_off) return s.has_end ? s.ended + " (cut off by a full disk)" : "cut off by a full disk";
  return s.ended;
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
    const std::string at = plan_step_at(s);
    plan = "  plan " + printable(word) + (at.empty() ? "" : " at " + printable(at));
  }
  return column(start, 24) + "  " + column(printable(s.imei), 15) + "  " + column(printable(s.mode), 8) + "  " +
         counts + printable(ending_words(s)) + (s.truncated ? " (record cut at its size limit)" : "") + plan + "\n";
}

bool SessionFilter::matches(const SessionSummary& s) const {
  if ((since_ms || until_ms) && !s.start_ms) return false;
  if (since_ms && *s.start_ms < *since_ms) return false;
  if (until_ms && *s.start_ms > *until_ms) return false;
  const std::pair<const std::optional<std::string>&, const std::string&> texts[] = {
      {plan, s.run.plan}, {bench, s.bench}, {imei, s.imei}, {operator_name, s.operator_name}};
  for (const auto& [wanted, got] : texts)
    if (wanted && *wanted != got) return false;
  return true;
}

bool parse_filter_time(const std::string& text, bool until, int64_t* ms, std::string* error) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 &&
      parse_stamp(text + "T00:00Z")) {
    // The local day: from its midnight to the next (a day of a clock change is 23 or 25 hours).
    const auto midnight = [](int year, int month, int day) {
      std::tm tm{};
      tm.tm_year = year - 1900;
      tm.tm_mon = month - 1;
      tm.tm_mday = day;
      tm.tm_isdst = -1;
      return static_cast<int64_t>(std::mktime(&tm)) * 1000;
    };
    *ms = until ? midnight(y, m, d + 1) - 1 : midnight(y, m, d);
    return true;
  }
  if (const std::optional<int64_t> t = parse_stamp(text)) {
    *ms = *t;
    return true;
  }
  *error = "'" + excerpt(text) + "' is neither a day (2026-12-23, a local day) nor a time with its zone "
           "(2026-12-23T14:00:00Z, 2026-12-23T15:00+01:00)";
  return false;
}

namespace {

// The columns of --format csv, one header for both kinds of row.
constexpr const char* kSessionColumns[] = {
    "file",   "start",    "imei",   "mode",  "bench",     "operator", "session_id", "job",  "schema",
    "commands", "naks", "time_outs", "trims", "saved", "ended",  "truncated",  "plan", "sha256",
    "verdict", "first_fail", "first_error"};
constexpr const char* kTotalColumns[] = {"runs",       "unidentified_runs", "units", "first_pass_units",
                                         "first_pass_yield", "final_pass_units", "final_yield", "retests",
                                         "passed_on_retry"};
constexpr size_t kTopSteps = 5;  // the most failing steps of a plan's totals

// A CSV field: printable text, in quotes (quotes doubled) when it holds a
// comma or a quote.
std::string csv_field(const std::string& text) {
  const std::string p = printable(text);
  if (p.find_first_of(",\"") == std::string::npos) return p;
  std::string q = "\"";
  for (const char c : p) q += c == '"' ? "\"\"" : std::string(1, c);
  return q + "\"";
}

// A yield for CSV and JSON: the fraction to four places; empty (null) when there is no unit.
std::string yield_text(double y) {
  if (std::isnan(y)) return "";
  char b[16];
  std::snprintf(b, sizeof b, "%.4f", y);
  return b;
}
// A yield in words: "80.0% (8/10)", or "-" with no unit.
std::string yield_words(double y, int64_t passed, int64_t units) {
  if (std::isnan(y)) return "-";
  char b[64];
  std::snprintf(b, sizeof b, "%.1f%% (%lld/%lld)", y * 100, static_cast<long long>(passed),
                static_cast<long long>(units));
  return b;
}

using Json = nlohmann::ordered_json;

// A record's text (bytes, as EventLine gives them) as a JSON string: each
// byte its own character, as the record itself writes it.
std::string json_line(const Json& j) { return j.dump(-1, ' ', true, Json::error_handler_t::replace) + "\n"; }

// Writes sessions and totals in one format.
class SummaryWriter {
 public:
  SummaryWriter(SummaryFormat format, std::ostream& out) : format_(format), out_(out) {}

  void session(const SessionSummary& s) {
    switch (format_) {
      case SummaryFormat::kText: out_ << summary_line(s); return;
      case SummaryFormat::kCsv: {
        csv_row("session", {s.file, s.start, s.imei, s.mode, s.bench, s.operator_name, s.id, s.job,
                            std::to_string(s.schema), std::to_string(s.commands), std::to_string(s.naks),
                            std::to_string(s.time_outs), std::to_string(s.trims), s.saved, s.ended,
                            s.truncated ? "yes" : "no", s.run.plan, s.run.sha256, s.verdict, s.first_fail,
                            s.first_error});
        return;
      }
      case SummaryFormat::kJson: {
        Json j;
        j["kind"] = "session";
        const std::pair<const char*, const std::string*> texts[] = {
            {"file", &s.file}, {"start", &s.start}, {"imei", &s.imei}, {"mode", &s.mode}, {"bench", &s.bench},
            {"operator", &s.operator_name}, {"session_id", &s.id}, {"job", &s.job}};
        for (const auto& [key, text] : texts)
          if (!text->empty()) j[key] = latin1_text(*text);
        j["schema"] = s.schema;
        j["commands"] = s.commands;
        j["naks"] = s.naks;
        j["time_outs"] = s.time_outs;
        j["trims"] = s.trims;
        j["saved"] = s.saved;
        j["ended"] = latin1_text(s.ended);
        j["truncated"] = s.truncated;
        const std::pair<const char*, const std::string*> plan[] = {{"plan", &s.run.plan},
                                                                  {"sha256", &s.run.sha256},
                                                                  {"verdict", &s.verdict},
                                                                  {"first_fail", &s.first_fail},
                                                                  {"first_error", &s.first_error}};
        for (const auto& [key, text] : plan)
          if (!text->empty()) j[key] = latin1_text(*text);
        out_ << json_line(j);
        return;
      }
    }
  }

  void total(const PlanTotal& t) {
    const std::vector<StepTally> top = t.top_failing(kTopSteps);
    switch (format_) {
      case SummaryFormat::kText: {
        if (!text_totals_begun_) out_ << "\ntotals of the plan runs:\n";
        text_totals_begun_ = true;
        out_ << "plan " << printable(t.plan) << "  sha256 "
             << (t.sha256.empty() ? std::string("unknown") : printable(t.sha256.substr(0, 12)))
             << "  runs " << t.runs;
        if (t.unidentified > 0) out_ << " (" << t.unidentified << " without an IMEI)";
        out_ << "\n  units " << t.units << "  first-pass yield " << yield_words(t.first_pass_yield(), t.first_pass, t.units)
             << "  final yield " << yield_words(t.final_yield(), t.final_pass, t.units) << "  retests " << t.retests
             << "  steps passed only on a retry " << t.passed_on_retry << "\n";
        for (size_t i = 0; i < top.size(); ++i)
          out_ << (i == 0 ? "  most failing steps: " : "                      ") << top[i].number << " "
               << printable(top[i].name) << "  FAIL " << top[i].fail << "  ERROR " << top[i].error << "\n";
        return;
      }
      case SummaryFormat::kCsv: {
        // Of the session's columns a total fills only the plan's two.
        std::vector<std::string> row(std::size(kSessionColumns) - 5);
        row.insert(row.end(), {t.plan, t.sha256, "", "", ""});
        for (const int64_t n : {t.runs, t.unidentified, t.units, t.first_pass}) row.push_back(std::to_string(n));
        row.push_back(yield_text(t.first_pass_yield()));
        row.push_back(std::to_string(t.final_pass));
        row.push_back(yield_text(t.final_yield()));
        row.push_back(std::to_string(t.retests));
        row.push_back(std::to_string(t.passed_on_retry));
        for (const StepTally& st : top) row.insert(row.end(), {st.name, std::to_string(st.fail), std::to_string(st.error)});
        csv_row("total", row);
        return;
      }
      case SummaryFormat::kJson: {
        Json j;
        j["kind"] = "total";
        j["plan"] = latin1_text(t.plan);
        if (!t.sha256.empty()) j["sha256"] = latin1_text(t.sha256);
        j["runs"] = t.runs;
        j["unidentified_runs"] = t.unidentified;
        j["units"] = t.units;
        j["first_pass_units"] = t.first_pass;
        j["first_pass_yield"] = std::isnan(t.first_pass_yield()) ? Json() : Json(t.first_pass_yield());
        j["final_pass_units"] = t.final_pass;
        j["final_yield"] = std::isnan(t.final_yield()) ? Json() : Json(t.final_yield());
        j["retests"] = t.retests;
        j["passed_on_retry"] = t.passed_on_retry;
        j["top_failing"] = Json::array();
        for (const StepTally& st : top)
          j["top_failing"].push_back({{"number", st.number}, {"step", latin1_text(st.name)}, {"fail", st.fail},
                                      {"error", st.error}});
        out_ << json_line(j);
        return;
      }
    }
  }

  // One CSV row of kind, its fields from the first column on, the rest empty.
  void csv_row(const char* kind, const std::vector<std::string>& fields) {
    header();
    out_ << kind;
    for (const std::string& f : fields) out_ << "," << csv_field(f);
    const size_t columns = std::size(kSessionColumns) + std::size(kTotalColumns) + 3 * kTopSteps;
    if (fields.size() < columns) out_ << std::string(columns - fields.size(), ',');
    out_ << "\n";
  }

  // The CSV header, once, even when no session passed the filter.
  void header() {
    if (format_ != SummaryFormat::kCsv || header_done_) return;
    header_done_ = true;
    out_ << "kind";
    for (const char* c : kSessionColumns) out_ << "," << c;
    for (const char* c : kTotalColumns) out_ << "," << c;
    for (size_t i = 1; i <= kTopSteps; ++i) out_ << ",top" << i << "_step,top" << i << "_fail,top" << i << "_error";
    out_ << "\n";
  }

 private:
  SummaryFormat format_;
  std::ostream& out_;
  bool header_done_ = false;
  bool text_totals_begun_ = false;
};

}  // namespace

int print_summary(const std::string& dir, std::ostream& out, std::ostream& err, const SummaryOptions& options) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = dfd >= 0 ? ::fdopendir(dfd) : nullptr;
  if (!d) {
    const int e = errno;
    if (dfd >= 0) ::close(dfd);
    err << "kr7q-station: cannot read the records directory " << printable(dir) << ": " << std::strerror(e) << "\n";
    return 2;
  }
  NameList list;
  while (const dirent* e = ::readdir(d)) {
    if (is_record_name(e->d_name)) list.add(e->d_name);
  }
  list.sort();

  const std::string prefix = dir + (dir.empty() || dir.back() == '/' ? "" : "/");
  SummaryWriter writer(options.format, out);
  writer.header();
  PlanTotals totals;
  size_t shown = 0;  // sessions that passed the filter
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
      err << printable(path) << ": " << why << ", skipped\n";
      continue;
    }
    SessionReader reader(path, err);
    ssize_t got = 0;
    while ((got = ::read(fd, buf.data(), buf.size())) > 0 || (got < 0 && errno == EINTR))
      if (got > 0) reader.feed(buf.data(), static_cast<size_t>(got));
    if (got < 0) err << printable(path) << ": cannot be read to its end (" << std::strerror(errno) << ")\n";
    ::close(fd);
    const SessionSummary s = reader.finish();
    if (!options.filter.matches(s)) continue;
    ++shown;
    writer.session(s);
    totals.add(s.run);
  }
  ::closedir(d);
  for (const PlanTotal& t : totals.result()) writer.total(t);
  // Nothing to show is said, so that an empty output is never taken for a fault.
  if (shown == 0)
    err << "kr7q-station: " << (list.names().empty() ? "no session records in " + dir
                                                     : "no session in " + dir + " passes the filters given")
        << "\n";
  return 0;
}

}  // namespace kr7q
