// Running a checked test plan: each step through the handset adapter, its
// line and record event, the one trim save, the verdict and the exit status.
#include "plan/plan_runner.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "plan/plan_values.h"
#include "platform/clock.h"
#include "platform/excerpt.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

// Only not_run() gives kNotRun; a step that was carried out ends as pass, fail or error. Skipped
// steps leave the exit status alone, because the step that stopped the plan has already set it.
enum class Verdict { kPass, kFail, kError, kNotRun };

const char* verdict_word(Verdict v) {
  switch (v) {
    case Verdict::kPass: return "pass";
    case Verdict::kFail: return "fail";
    case Verdict::kError: return "error";
    case Verdict::kNotRun: return "not run";
  }
  return "error";
}

// The verdict as the record writes it.
const char* record_word(Verdict v) { return v == Verdict::kNotRun ? "not-run" : verdict_word(v); }

// What one step came to.
struct Outcome {
  Verdict verdict = Verdict::kPass;
  std::string value;                // what was found
  std::string limits;               // what it was held against
  std::string detail;               // why it failed or could not be done
  std::vector<std::string> lines;   // item lines printed under the step (a restore's)
  bool wrote_trim = false;          // trim data were written into the handset
  bool trim_unsafe = false;         // trim data were written but not all verified: no save
  std::string trim_what;            // what was written, for the save's line ("PRG_TD_MPL10_G")
  // The same as data, for the record: the reading, its limits and the bytes it came from.
  std::optional<double> reading;
  std::optional<std::string> reading_text;
  std::string unit;
  std::optional<double> low, high, equals;
  std::optional<std::string> equals_text;
  std::string raw;
};

// Changes only ASCII a to z, whatever the locale; other bytes go through untouched.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// The width of the value and limits columns.
constexpr size_t kValueWidth = 22;

// A text padded to its column of w characters; a longer one is cut to w with
// "..." at its end, so that the columns after it (the verdict) stay put.
std::string column(const std::string& t, size_t w) {
  if (t.size() > w) return t.substr(0, w - 3) + "...";
  return t + std::string(w - t.size(), ' ');
}

// The step's line: number, name, value, limits and verdict in fixed columns,
// then the detail; a value or limits cut in its column follows whole on a
// line of its own.
std::string step_line(size_t n, const PlanStep& s, const Outcome& o) {
  char num[16];
  std::snprintf(num, sizeof num, "%2zu", n);
  const std::string value = excerpt(o.value, 200), limits = excerpt(o.limits, 200);
  std::string line = std::string(num) + "  " + column(excerpt(s.name, 60), 24) + "  " + column(value, kValueWidth) +
                     "  " + column(limits, kValueWidth) + "  " + upper(verdict_word(o.verdict));
  if (!o.detail.empty()) line += "  " + excerpt(o.detail, 400);
  line += "\n";
  if (value.size() > kValueWidth) line += "      found: " + value + "\n";
  if (limits.size() > kValueWidth) line += "      held to: " + limits + "\n";
  return line;
}

class Runner {
 public:
  Runner(const Plan& plan, PlanHandset& h, PlanOperator* op, std::ostream& out, std::ostream& err,
         PlanWatch* watch = nullptr)
      : plan_(plan), h_(h), op_(op), out_(out), err_(err), watch_(watch) {}

  int run() {
    rep_.started_wall_ms = h_.wall_ms();
    const int64_t started = h_.now_ms();
    h_.start();
    h_.record_plan({plan_.name, plan_.path, plan_.sha256, static_cast<int>(plan_.steps.size())});
    int status = kPlanPass;
    size_t done = 0;     // steps reported so far
    bool up = false;     // the power-up is over
    try {
      up = h_.power_up();
      if (!up) {
        rep_.power_up_failure = h_.power_up_failure();
        for (size_t i = 0; i < plan_.steps.size(); ++i) not_run(i, /*record=*/false);
        out_ << "verdict: ERROR (the handset did not power up; no step was run)\n";
        h_.finish();
        return end_report(kPlanHandset, "error", started);
      }
      rep_.imei = h_.imei();
      if (watch_ != nullptr) watch_->up(rep_.imei);
      run_steps(&status, &done);
      status = stronger_status(status, save());
      const char* word = status == kPlanPass ? "pass" : status == kPlanFail ? "fail" : "error";
      record_verdict(word, status);
      out_ << "verdict: " << upper(word);
      if (status == kPlanPass) out_ << " (" << plan_.steps.size() << (plan_.steps.size() == 1 ? " step" : " steps") << " passed)";
      else if (!first_failed_.empty()) out_ << " (first failed: " << excerpt(first_failed_, 60) << ")";
      else out_ << " (" << save_failure_ << ")";
      out_ << "\n";
      rep_.verdict = word;
    } catch (const ExitRequest& e) {
      // A signal mid-plan: nothing more is sent, no trim save, the handset off.
      status = e.status();
      const std::string when = !up                         ? " during the power-up"
                               : done < plan_.steps.size() ? " during step " + std::to_string(done + 1)
                                                           : " at the trim save";
      out_ << "verdict: INTERRUPTED (" << e.what() << when << ")\n";
      record_verdict("interrupted", status);
      h_.note_end(std::string("run ended: ") + e.what());
      err_ << "kr7q-station: run: " << e.what() << ": the handset is switched off"
           << (wrote_trim_ ? ", trim data not saved" : "") << "\n";
      rep_.verdict = "interrupted";
      rep_.interruption = e.what() + when;
      unfinished("the run was interrupted (" + rep_.interruption + ")");
    } catch (const std::exception& e) {
      status = 1;
      h_.note_end(std::string("run fatal error: ") + e.what());
      err_ << "kr7q-station: run: fatal error: " << e.what() << "\n";
      rep_.interruption = std::string("fatal error: ") + e.what();
      unfinished(std::string("the run ended on a fatal error: ") + e.what());
    }
    h_.finish();
    return end_report(status, rep_.verdict, started);
  }

 // The steps in order; after a step that did not pass with stop-on-fail, the
  // rest are reported as not run. A step with retries is tried again while it
  // does not pass, each attempt recorded; the last one counts. *done: the
  // steps finished so far.
  void run_steps(int* status, size_t* done) {
    bool stopped = false;
    for (size_t i = 0; i < plan_.steps.size(); ++i, *done = i) {
      if (stopped) {
        not_run(i, true);
        continue;
      }
      const PlanStep& s = plan_.steps[i];
      begin_report(i);
      if (watch_ != nullptr) watch_->step_begins(static_cast<int>(i + 1), static_cast<int>(plan_.steps.size()), s.name);
      int attempt = 1;
      Outcome o = timed_step(s);
      while (o.verdict != Verdict::kPass && attempt <= s.retries) {
        report_attempt(i, o, attempt);
        ++attempt;
        o = timed_step(s);
      }
      report(i, o, attempt);
      if (o.verdict == Verdict::kFail) *status = stronger_status(*status, kPlanFail);
      if (o.verdict == Verdict::kError) *status = stronger_status(*status, kPlanHandset);
      if (o.verdict != Verdict::kPass && first_failed_.empty()) first_failed_ = s.name;
      if (o.wrote_trim) written_.push_back("step " + std::to_string(i + 1) + " " + o.trim_what);
      if (o.trim_unsafe && unverified_.empty()) unverified_ = "step " + std::to_string(i + 1);
      if (o.verdict == Verdict::kFail && first_fail_.empty()) first_fail_ = s.name;
      if (o.verdict == Verdict::kError && first_error_.empty()) first_error_ = s.name;
      stopped = o.verdict != Verdict::kPass && s.stop_on_fail;
    }
  }

  // What the run came to, once it is over.
  RunReport& report() { return rep_; }

 private:
  // The run's end in the report: its status, verdict and time.
  int end_report(int status, const std::string& verdict, int64_t started) {
    rep_.status = status;
    rep_.verdict = verdict;
    rep_.ms = h_.now_ms() - started;
    return status;
  }

  // One step, timed; what it wrote into the handset is kept for the save.
  Outcome timed_step(const PlanStep& s) {
    const int64_t t0 = h_.now_ms();
    Outcome o = step(s);
    last_ms_ = h_.now_ms() - t0;
    wrote_trim_ = wrote_trim_ || o.wrote_trim;
    trim_unsafe_ = trim_unsafe_ || o.trim_unsafe;
    return o;
  }

  // The report's entry of step i, open until its last attempt is in.
  void begin_report(size_t i) {
    const PlanStep& s = plan_.steps[i];
    rep_.steps.push_back({static_cast<int>(i + 1), s.name, step_kind_word(s.kind), {}});
    step_open_ = true;
  }
  void add_attempt(const Outcome& o, int64_t ms) {
    rep_.steps.back().attempts.push_back({record_word(o.verdict), o.value, o.limits, o.detail, ms});
  }

  // An attempt that did not pass, with another to come: a line under the
  // step and its own step event.
  void report_attempt(size_t i, const Outcome& o, int attempt) {
    const PlanStep& s = plan_.steps[i];
    out_ << "      attempt " << attempt << " of " << s.retries + 1 << ": " << excerpt(o.value, 200) << "  "
         << upper(verdict_word(o.verdict)) << (o.detail.empty() ? "" : "  " + excerpt(o.detail, 400))
         << "; trying again\n";
    out_.flush();
    add_attempt(o, last_ms_);
    record_step(i, o, last_ms_, attempt);
  }

  void report(size_t i, Outcome o, int attempt) {
    const PlanStep& s = plan_.steps[i];
    add_attempt(o, last_ms_);
    step_open_ = false;
    const std::string detail = o.detail;
    if (attempt > 1)
      o.detail += (o.detail.empty() ? "" : " ") + std::string("(attempt ") + std::to_string(attempt) + " of " +
                  std::to_string(s.retries + 1) + ")";
    out_ << step_line(i + 1, s, o);
    for (const std::string& l : o.lines) out_ << "      " << l << "\n";
    out_.flush();
    ++counts_[static_cast<int>(o.verdict)];
    o.detail = detail;
    record_step(i, o, last_ms_, attempt);
    if (watch_ != nullptr) watch_->step_ends(static_cast<int>(i + 1), rep_.steps.back().attempts.back());
  }

  void not_run(size_t i, bool record) {
    Outcome o;
    o.verdict = Verdict::kNotRun;
    o.value = "-";
    out_ << step_line(i + 1, plan_.steps[i], o);
    o.value.clear();
    begin_report(i);
    o.detail = rep_.power_up_failure.empty() ? "an earlier step did not pass (stop-on-fail)"
                                             : "the handset did not power up";
    add_attempt(o, 0);
    step_open_ = false;
    o.detail.clear();
    if (record) {
      ++counts_[static_cast<int>(o.verdict)];
      record_step(i, o, 0, 1);
    }
  }

  // One attempt of step i as its step event.
  void record_step(size_t i, const Outcome& o, int64_t ms, int attempt) {
    const PlanStep& s = plan_.steps[i];
    StepRecord r;
    r.number = static_cast<int>(i + 1);
    r.name = s.name;
    r.kind = step_kind_word(s.kind);
    r.verdict = record_word(o.verdict);
    r.value_text = o.value;
    r.limits_text = o.limits;
    r.detail = o.detail;
    r.reading = o.reading;
    r.reading_text = o.reading_text;
    r.unit = o.unit;
    r.low = o.low;
    r.high = o.high;
    r.equals = o.equals;
    r.equals_text = o.equals_text;
    r.raw = o.raw;
    r.attempt = attempt;
    r.ms = ms;
    h_.record_step(r);
  }

  void record_verdict(const char* word, int status) {
    SessionRecord::VerdictRecord v;
    v.plan = plan_.name;
    v.verdict = word;
    v.status = status;
    v.first_failed = first_failed_;
    v.first_fail = first_fail_;
    v.first_error = first_error_;
    v.pass = counts_[static_cast<int>(Verdict::kPass)];
    v.fail = counts_[static_cast<int>(Verdict::kFail)];
    v.error = counts_[static_cast<int>(Verdict::kError)];
    v.not_run = counts_[static_cast<int>(Verdict::kNotRun)];
    h_.record_verdict(v);
  }

  // After a run cut short: the step under way and those after it, not run.
  void unfinished(const std::string& why) {
    Outcome o;
    o.verdict = Verdict::kNotRun;
    o.detail = why;
    // The step under way ends with the attempt that was cut off.
    if (step_open_) add_attempt(o, 0);
    step_open_ = false;
    for (size_t i = rep_.steps.size(); i < plan_.steps.size(); ++i) {
      begin_report(i);
      add_attempt(o, 0);
      step_open_ = false;
    }
  }

  // The one trim save of the run, when a step wrote trim data and every
  // restore verified. Returns the status it adds.
  int save() {
    if (!wrote_trim_) return kPlanPass;
    const std::string what = joined(written_);
    if (trim_unsafe_) {
      out_ << "trim data NOT saved: the restore of " << unverified_
           << " did not verify; the handset keeps its saved values after the power-off (not saved: " << what
           << ")\n";
      return kPlanPass;  // that step's own error already counts
    }
    std::string words;
    if (h_.save_trim(&words)) {
      out_ << "trim data saved: " << what << "\n";
      rep_.saved = true;
      return kPlanPass;
    }
    save_failure_ = "SAVE_TRIM_DATA failed: " + words;
    rep_.save_failure = save_failure_;
    out_ << save_failure_ << "; trim data NOT saved (" << what << ")\n";
    return kPlanHandset;
  }

  // "step 2 PRG_TD_MPL10_G, step 4 restore of golden.trim".
  static std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& w : v) out += (out.empty() ? "" : ", ") + w;
    return out;
  }

  Outcome step(const PlanStep& s) {
    switch (s.kind) {
      case StepKind::kIdentify: return identify(s);
      case StepKind::kSend: return send(s);
      case StepKind::kMeasure: return measure(s);
      case StepKind::kTrimBackup: return trim_backup(s);
      case StepKind::kTrimRestore: return trim_restore(s);
      case StepKind::kPause: {
        h_.pause(s.ms);
        Outcome o;
        o.value = std::to_string(s.ms) + " ms";
        return o;
      }
      case StepKind::kOperator: return ask(s);
      case StepKind::kBusy: {
        h_.busy(s.ms);
        Outcome o;
        o.value = std::to_string(s.ms) + " ms";
        return o;
      }
    }
    Outcome o;
    o.verdict = Verdict::kError;
    o.detail = "unknown step";
    return o;
  }

  Outcome identify(const PlanStep& s) {
    Outcome o;
    std::vector<std::pair<std::string, std::string>> texts;
    if (!h_.identity(&texts, &o.detail)) {
      o.verdict = Verdict::kError;
      return o;
    }
    const auto text_of = [&texts](const std::string& field) {
      for (const auto& [k, v] : texts)
        if (k == field) return v;
      return std::string();
    };
    if (s.texts.empty()) {
      o.value = "IMEI " + text_of("imei");
      o.reading_text = text_of("imei");
    }
    // One text held against one exact text: the record has both as data.
    if (s.texts.size() == 1 && !s.texts[0].is_regex) o.equals_text = s.texts[0].text;
    for (const TextExpectation& e : s.texts) {
      const std::string got = text_of(e.field);
      o.reading_text = o.reading_text ? *o.reading_text + "; " + got : got;
      const bool ok = text_holds(e, got);
      o.value += (o.value.empty() ? "" : "; ") + got;
      o.limits += (o.limits.empty() ? "" : "; ") + e.field + (e.is_regex ? " ~ /" + e.text + "/" : " = " + e.text);
      if (!ok && o.verdict == Verdict::kPass) {
        o.verdict = Verdict::kFail;
        o.detail = e.field + " is '" + got + "'";
      }
    }
    return o;
  }

  Outcome send(const PlanStep& s) {
    Outcome o;
    const PlanHandset::Answer a = h_.exchange(s.command, s.data);
    o.value = a.words;
    o.raw = hex_bytes(a.data.data(), a.data.size());
    if (s.reply) o.value += a.kind == PlanHandset::Answer::kAnswered ? " " + hex_bytes(a.data.data(), a.data.size()) : "";
    char nak[16];
    std::snprintf(nak, sizeof nak, "NAK %02X", s.expect_nak & 0xFF);
    o.limits = s.expect_nak >= 0 ? nak : "ACK";
    if (s.reply) o.limits += " " + (s.reply->empty() ? std::string("(no data)") : hex_bytes(s.reply->data(), s.reply->size()));
    if (a.kind == PlanHandset::Answer::kFailed) {
      o.verdict = Verdict::kError;
      o.detail = "no answer from the handset";
      return o;
    }
    if (s.expect_nak >= 0) {
      if (a.kind != PlanHandset::Answer::kNak || a.nak != s.expect_nak) o.verdict = Verdict::kFail;
      return o;
    }
    if (a.kind != PlanHandset::Answer::kAnswered) {
      o.verdict = Verdict::kFail;
      return o;
    }
    // An acknowledged trim write changes what the handset will save.
    if (s.command.rfind("PRG_TD", 0) == 0) {
      o.wrote_trim = true;
      o.trim_what = s.command;
    }
    if (s.reply && a.data != *s.reply) {
      o.verdict = Verdict::kFail;
      o.detail = "the answer's data differ";
    }
    return o;
  }

  Outcome measure(const PlanStep& s) {
    Outcome o;
    o.limits = format_limits(s);
    o.unit = s.field.unit;
    if (s.min && s.max && *s.min == *s.max) {
      o.equals = s.min;
    } else {
      o.low = s.min;
      o.high = s.max;
    }
    const PlanHandset::Answer a = h_.exchange(s.command, s.data);
    o.raw = hex_bytes(a.data.data(), a.data.size());
    if (a.kind != PlanHandset::Answer::kAnswered) {
      // No reading: the measurement could not be done.
      o.verdict = Verdict::kError;
      o.value = a.words;
      o.detail = "no reading";
      return o;
    }
    const std::optional<double> v = take_reading(s.field, a.data);
    if (!v) {
      o.verdict = Verdict::kError;
      o.value = "short answer";
      o.detail = std::to_string(a.data.size()) + " data bytes, the reading needs " +
                 std::to_string(s.field.offset + s.field.width);
      return o;
    }
    o.value = format_reading(s.field, *v) + (s.field.unit.empty() ? "" : " " + s.field.unit);
    o.reading = v;
    if ((s.min && *v < *s.min) || (s.max && *v > *s.max)) o.verdict = Verdict::kFail;
    return o;
  }

  Outcome trim_backup(const PlanStep& s) {
    Outcome o;
    std::string file;
    size_t items = 0;
    if (!h_.trim_backup(s.file, &file, &items, &o.detail)) {
      o.verdict = Verdict::kError;
      o.value = "not written";
      return o;
    }
    o.value = std::to_string(items) + " items to " + file;
    return o;
  }

  Outcome trim_restore(const PlanStep& s) {
    Outcome o;
    PlanHandset::Restore r = h_.trim_restore(s.file, s.backup, s.any_imei);
    o.value = r.value;
    o.limits = "every item verified";
    o.lines = std::move(r.lines);
    o.wrote_trim = r.wrote;
    o.trim_unsafe = r.wrote && !r.done;
    o.trim_what = "restore of " + excerpt(s.file, 1024);
    if (!r.done) {
      o.verdict = Verdict::kError;
      o.detail = r.failure;
    }
    return o;
  }

  Outcome ask(const PlanStep& s) {
    Outcome o;
    o.limits = "pass";
    o.equals_text = "pass";
    std::optional<bool> answer;
    if (op_ != nullptr) answer = op_->ask(s.question);
    if (answer) {
      o.value = *answer ? "pass" : "fail";
    } else if (plan_.unattended && s.default_answer >= 0) {
      // Only a plan meant to run unattended lets a default stand in for a look.
      answer = s.default_answer == 1;
      o.value = std::string(*answer ? "pass" : "fail") + " (default)";
    } else {
      o.verdict = Verdict::kError;
      o.value = "no answer";
      o.detail = op_ != nullptr ? "the operator's input ended" : "no terminal to ask on";
      return o;
    }
    o.reading_text = *answer ? "pass" : "fail";
    if (!*answer) o.verdict = Verdict::kFail;
    return o;
  }

  const Plan& plan_;
  PlanHandset& h_;
  PlanOperator* op_;
  std::ostream& out_;
  std::ostream& err_;
  PlanWatch* watch_;       // told of the run step by step; null: nobody
  bool wrote_trim_ = false;     // a step wrote trim data: one save at the end
  bool trim_unsafe_ = false;    // a restore wrote but did not verify: no save
  std::vector<std::string> written_;  // the steps that wrote trim data, "step 2 PRG_TD_MPL10_G"
  std::string unverified_;      // the first restore that wrote but did not verify, "step 3"
  std::string first_failed_;    // name of the first step that did not pass
  std::string first_fail_;      // name of the first step that ended FAIL
  std::string first_error_;     // name of the first step that ended ERROR
  int counts_[4] = {};          // steps recorded, by Verdict
  std::string save_failure_;    // the refused save, for the verdict line
  RunReport rep_;               // the run as it went, for the caller
  int64_t last_ms_ = 0;         // how long the last attempt took
  bool step_open_ = false;      // the report's last step still awaits its last attempt
};

}  // namespace

// Goes by rank because the numbers do not follow strength: 3 beats 4. On a tie the first argument
// is kept, and a status outside the plan's own ranks with a pass.
int stronger_status(int a, int b) {
  const auto rank = [](int s) { return s == kPlanRefused ? 3 : s == kPlanHandset ? 2 : s == kPlanFail ? 1 : 0; };
  return rank(a) >= rank(b) ? a : b;
}

int run_plan(const Plan& plan, PlanHandset& handset, PlanOperator* op, std::ostream& out, std::ostream& err,
             RunReport* report, PlanWatch* watch) {
  Runner runner(plan, handset, op, out, err, watch);
  const int status = runner.run();
  if (report != nullptr) *report = std::move(runner.report());
  return status;
}

int run_plan_steps(const Plan& plan, PlanHandset& handset, PlanOperator* op, std::ostream& out) {
  int status = kPlanPass;
  size_t done = 0;
  // run_steps() writes nothing to the error stream, so out fills that place too. An ExitRequest
  // from a step passes through to the caller, since the handlers are in run().
  Runner(plan, handset, op, out, out).run_steps(&status, &done);
  return status;
}

}  // namespace kr7q
