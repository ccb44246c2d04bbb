// Reading and checking a test plan: TOML in, a Plan or every problem with its
// line out. Nothing here talks to a handset.
#include <re2/re2.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string_view>

#include "jobs/jobs.h"
#include "link/dictionary.h"
#include "plan/plan.h"
#include "plan/plan_values.h"
#include "platform/excerpt.h"

namespace kr7q {

namespace {

constexpr const char* kSaveCommand = "SAVE_TRIM_DATA";
constexpr int kMaxPauseMs = 10 * 60 * 1000;  // a longer pause is a mistake in the plan
constexpr int kMaxAnswerData = 254;          // data bytes an answer frame can carry after its message id
constexpr size_t kMaxRegex = 200;            // longer is no pattern of an identity text

// The identity texts an identify step may hold against an expectation.
constexpr const char* kIdentityFields[] = {"software-version", "imei",         "product-number-1", "product-number-2",
                                           "station-info",     "product-type", "trim-form"};

// An initializer_list does not own its elements. They live as long as kKinds because the table is
// initialised in place at namespace scope; a KindInfo made inside a function and copied out would
// be left pointing at nothing.
struct KindInfo {
  StepKind kind;
  const char* word;
  std::initializer_list<const char*> keys;  // beside type, name and stop-on-fail
};

// One row per step type, used to look up the word, to refuse unknown keys and to name a step in
// messages. A new type needs a row here, a case in step() and its word in the two messages there
// that spell the types out. The identify row must agree with kIdentityFields: identify() reads
// only the fields in that list, so a key found only here would be accepted and then ignored.
const KindInfo kKinds[] = {
    {StepKind::kIdentify, "identify",
     {"software-version", "imei", "product-number-1", "product-number-2", "station-info", "product-type",
      "trim-form"}},
    {StepKind::kSend, "send", {"command", "data", "nak", "reply"}},
    {StepKind::kMeasure, "measure",
     {"measure", "command", "data", "offset", "width", "signed", "byte-order", "scale", "add", "unit", "format",
      "min", "max", "equals"}},
    {StepKind::kTrimBackup, "trim-backup", {"file"}},
    {StepKind::kTrimRestore, "trim-restore", {"file", "any-imei"}},
    {StepKind::kPause, "pause", {"ms"}},
    {StepKind::kOperator, "operator", {"question", "default"}},
};

// The keys of a measure step that a named measurement already gives.
constexpr const char* kFieldKeys[] = {"command", "data",  "offset", "width", "signed",
                                      "byte-order", "scale", "add",  "unit",  "format"};

std::string in_quotes(const std::string& s) { return "'" + excerpt(s) + "'"; }
// A file name is the technician's own: shown whole.
std::string file_in_quotes(const std::string& s) { return "'" + excerpt(s, 1024) + "'"; }

// "a send step", "an identify step".
std::string a_step(const char* word) {
  const bool vowel = std::string_view("aeiou").find(word[0]) != std::string_view::npos;
  return std::string(vowel ? "an " : "a ") + word + " step";
}

// %.10g drops needless zeros, so a limit of -95.0 is shown as "-95" where std::to_string would
// give "-95.000000".
std::string number_text(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// How deep a plan may nest: the parts of one dotted key or table header,
// tables within tables, arrays within arrays. The TOML reader recurses per
// level, so this is checked on the text before it is parsed.
constexpr int kMaxNesting = 64;

// Looks at a plan's text without parsing it: strings and comments are
// skipped; dotted keys, table headers, inline tables and arrays are counted.
// Returns true when nothing nests deeper than kMaxNesting; else false with
// the line and what is too deep. A text that is no TOML is left to the reader.
bool nesting_ok(std::string_view text, int* line, std::string* what) {
  struct Level {
    char open;   // '=' a key's value, '[' an array, '{' an inline table
    int tables;  // the depth of the table that keys inside it fill
  };
  std::vector<Level> stack;
  int n = 1;               // the line being read
  int header_tables = 0;   // the depth of the last [table] header
  int parts = 1;           // parts of the key being read
  bool in_key = true;      // reading a key (else a value)
  bool line_start = true;  // nothing but blanks yet on this line
  // The scan stops at the first level past the bound, so only that is told,
  // not a depth that would understate a plan nested thousands deep.
  const auto too_deep = [&](const char* before, const char* after) {
    *line = n;
    *what = std::string(before) + "more than " + std::to_string(kMaxNesting) + after;
    return false;
  };
  const auto arrays = [&stack] {
    int a = 0;
    for (const Level& l : stack) a += l.open == '[';
    return a;
  };
  const size_t size = text.size();
  for (size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++n;
      line_start = true;
      // A value at the top level ends with its line.
      if (stack.size() == 1 && stack.back().open == '=') stack.clear();
      if (stack.empty()) {
        in_key = true;
        parts = 1;
      }
      continue;
    }
    if (c == '#') {
      while (i + 1 < size && text[i + 1] != '\n') ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A string or a quoted key part: skipped to its end, its lines counted.
      const std::string_view quote = c == '"' ? "\"\"\"" : "'''";
      const bool multi = text.substr(i, 3) == quote;
      size_t j = i + (multi ? 3 : 1);
      for (; j < size; ++j) {
        if (c == '"' && text[j] == '\\' && j + 1 < size) {
          if (text[j + 1] == '\n') ++n;
          ++j;
          continue;
        }
        if (text[j] == '\n') {
          if (!multi) break;  // not closed on its line: the reader says so
          ++n;
        }
        if (text[j] == c && (!multi || text.substr(j, 3) == quote)) break;
      }
      if (j < size && text[j] == '\n') --j;  // the line's end is counted above
      i = multi && j < size ? j + 2 : j;
      line_start = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') continue;
    const bool first = line_start;
    line_start = false;
    if (first && stack.empty() && c == '[') {
      // A [table] or [[array of tables]] header: its parts are its depth.
      int h = 1;
      size_t j = i + 1;
      for (; j < size && text[j] != ']' && text[j] != '\n'; ++j) {
        if (text[j] == '"' || text[j] == '\'') {
          const char q = text[j];
          for (++j; j < size && text[j] != q && text[j] != '\n'; ++j)
            if (q == '"' && text[j] == '\\') ++j;
          if (j >= size || text[j] == '\n') break;
        } else if (text[j] == '.' && ++h > kMaxNesting) {
          return too_deep("a table header of ", " parts");
        }
      }
      header_tables = h;
      while (j < size && text[j] == ']') ++j;
      i = j - 1;
      continue;
    }
    const int tables_here = stack.empty() ? header_tables : stack.back().tables;
    if (in_key) {
      if (c == '.') {
        if (++parts > kMaxNesting) return too_deep("a dotted key of ", " parts");
      } else if (c == '=') {
        if (tables_here + parts > kMaxNesting) return too_deep("tables ", " deep");
        in_key = false;
        // The key's last part names the value; a table there is one deeper.
        stack.push_back({'=', tables_here + parts - 1});
      } else if (c == '}' && !stack.empty() && stack.back().open == '{') {
        stack.pop_back();  // an empty inline table
        in_key = false;
      }
      continue;
    }
    if (c == '[' || c == '{') {
      stack.push_back({c, c == '{' ? tables_here + 1 : tables_here});
      if (c == '[' && arrays() > kMaxNesting) return too_deep("arrays ", " deep");
      if (c == '{') {
        if (tables_here + 1 > kMaxNesting) return too_deep("tables ", " deep");
        in_key = true;
        parts = 1;
      }
    } else if (c == ']' || c == '}' || c == ',') {
      // A key's value ends at the next comma or the end of its table.
      if (!stack.empty() && stack.back().open == '=' && (c == ',' || c == '}')) stack.pop_back();
      if (c != ',' && !stack.empty() && stack.back().open != '=') stack.pop_back();
      if (c == ',' && !stack.empty() && stack.back().open == '{') {
        in_key = true;
        parts = 1;
      }
    }
  }
  return true;
}

class Checker {
 public:
  Checker(const std::string& path, const PlanCheckContext& ctx) : path_(path), ctx_(ctx) {}

  // What passed but should be known, "path:line: what" each.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // The problems found, in the order of their lines in the file.
  std::vector<std::string> problems() {
    // Problems are not found in file order: a missing key is reported at the line of its step,
    // possibly after a wrong value further down. The sort looks at the line alone and is stable,
    // so several problems on one line keep the order in which they were found.
    std::stable_sort(errors_.begin(), errors_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (const auto& [line, what] : errors_) out.push_back(path_ + ":" + std::to_string(line) + ": " + what);
    return out;
  }

  void plan(const toml::table& top, Plan* p) {
    bool stop_default = false;
    plan_ = p;
    for (auto&& [k, v] : top) {
      const std::string key(k.str());
      if (key == "name") {
        if (const auto s = string_of(v, "name")) p->name = *s;
      } else if (key == "description") {
        string_of(v, "description");
      } else if (key == "stop-on-fail") {
        if (const auto b = bool_of(v, "stop-on-fail")) stop_default = *b;
      } else if (key == "unattended") {
        if (const auto b = bool_of(v, "unattended")) p->unattended = *b;
      } else if (key != "step") {
        error(k.source().begin.line, "unknown key " + in_quotes(key) +
                                         " (a plan has name, description, stop-on-fail, unattended and [[step]] "
                                         "tables)");
      }
    }
    const toml::node* steps = top.get("step");
    if (steps == nullptr) {
      error(1, "the plan has no steps (each step is a [[step]] table)");
      return;
    }
    const toml::array* arr = steps->as_array();
    if (arr == nullptr || !arr->is_array_of_tables()) {
      error(line_of(*steps), "'step' must be [[step]] tables");
      return;
    }
    if (arr->empty()) error(line_of(*steps), "the plan has no steps");
    for (const toml::node& n : *arr) {
      PlanStep s;
      s.stop_on_fail = stop_default;
      if (step(*n.as_table(), &s)) p->steps.push_back(std::move(s));
    }
  }

 private:
  void error(int line, const std::string& what) { errors_.emplace_back(line, what); }
  static int line_of(const toml::node& n) { return static_cast<int>(n.source().begin.line); }

  // Like the other readers below, it records the problem itself before returning nullopt, so a
  // caller only has to skip the value and must not report it again.
  std::optional<std::string> string_of(const toml::node& n, const char* key) {
    if (const auto* s = n.as_string()) return s->get();
    error(line_of(n), std::string(key) + " must be a text in quotes");
    return std::nullopt;
  }
  std::optional<bool> bool_of(const toml::node& n, const char* key) {
    if (const auto* b = n.as_boolean()) return b->get();
    error(line_of(n), std::string(key) + " must be true or false");
    return std::nullopt;
  }
  // Both ends are included. A wrong type and a value out of range share one message; 5.0 is
  // refused as well, since TOML reads it as a floating-point number.
  std::optional<int64_t> int_of(const toml::node& n, const char* key, int64_t lo, int64_t hi) {
    const auto* i = n.as_integer();
    if (i == nullptr || i->get() < lo || i->get() > hi) {
      error(line_of(n), std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " +
                            std::to_string(hi));
      return std::nullopt;
    }
    return i->get();
  }
  // Whole numbers are taken too, so min = -95 means the same as -95.0. TOML also allows inf and
  // nan; they are refused here because a nan limit would slip through the comparisons in limits(),
  // which are all false for it.
  std::optional<double> number_of(const toml::node& n, const char* key) {
    if (const auto* i = n.as_integer()) return static_cast<double>(i->get());
    if (const auto* f = n.as_floating_point(); f != nullptr && std::isfinite(f->get())) return f->get();
    error(line_of(n), std::string(key) + " must be a number");
    return std::nullopt;
  }
  // An array of bytes: whole numbers 0 to 255 (0x1F is written as such in TOML).
  std::optional<std::vector<uint8_t>> bytes_of(const toml::node& n, const char* key) {
    const toml::array* a = n.as_array();
    if (a == nullptr) {
      error(line_of(n), std::string(key) + " must be a list of bytes, for example [0x05, 0x00]");
      return std::nullopt;
    }
    std::vector<uint8_t> out;
    // Lets the loop go on past a bad element, so each one is reported at its own line: [0x05, 300,
    // "x"] gives two problems. An empty list is valid and returns an empty vector, which is not
    // the same as nullopt.
    bool ok = true;
    for (const toml::node& b : *a) {
      const auto* i = b.as_integer();
      // The range is tested on the 64-bit value before the cast; without that, 300 would silently
      // become 44.
      if (i == nullptr || i->get() < 0 || i->get() > 255) {
        error(line_of(b), std::string(key) + ": " + (i ? std::to_string(i->get()) : std::string("that")) +
                              " is not a byte (0 to 255, or 0x00 to 0xFF)");
        ok = false;
        continue;
      }
      out.push_back(static_cast<uint8_t>(i->get()));
    }
    if (!ok) return std::nullopt;
    return out;
  }

  // Fills s from one [[step]] table; false when it cannot be used.
  bool step(const toml::table& t, PlanStep* s) {
    s->line = line_of(t);
    const size_t errors_before = errors_.size();
    const toml::node* type = t.get("type");
    if (type == nullptr) {
      error(s->line, "the step has no type (identify, send, measure, trim-backup, trim-restore, pause, operator)");
      return false;
    }
    const auto word = string_of(*type, "type");
    if (!word) return false;
    const KindInfo* kind = nullptr;
    for (const KindInfo& k : kKinds)
      if (*word == k.word) kind = &k;
    if (kind == nullptr) {
      error(line_of(*type), "unknown step type " + in_quotes(*word) +
                                " (identify, send, measure, trim-backup, trim-restore, pause, operator)");
      return false;
    }
    s->kind = kind->kind;
    for (auto&& [k, v] : t) {
      const std::string key(k.str());
      bool known = key == "type" || key == "name" || key == "stop-on-fail" || key == "retries";
      for (const char* allowed : kind->keys) known = known || key == allowed;
      if (!known) {
        std::string keys = "type, name, stop-on-fail, retries";
        for (const char* allowed : kind->keys) keys += std::string(", ") + allowed;
        error(k.source().begin.line, "unknown key " + in_quotes(key) + " in " + a_step(kind->word) + " (" + keys + ")");
      }
    }
    if (const toml::node* n = t.get("name")) {
      if (const auto v = string_of(*n, "name")) s->name = *v;
    }
    if (const toml::node* n = t.get("stop-on-fail")) {
      if (const auto v = bool_of(*n, "stop-on-fail")) s->stop_on_fail = *v;
    }
    if (const toml::node* n = t.get("retries")) {
      // Only a reading or an exchange can be tried again; a backup, a restore
      // or an operator's answer is not repeated behind the technician's back.
      if (s->kind != StepKind::kMeasure && s->kind != StepKind::kSend)
        error(line_of(*n), "retries goes with measure and send steps only, not with " + a_step(kind->word));
      else if (const auto v = int_of(*n, "retries", 0, 9))
        s->retries = static_cast<int>(*v);
    }
    switch (s->kind) {
      case StepKind::kIdentify: identify(t, s); break;
      case StepKind::kSend: send(t, s); break;
      case StepKind::kMeasure: measure(t, s); break;
      case StepKind::kTrimBackup: trim_backup(t, s); break;
      case StepKind::kTrimRestore: trim_restore(t, s); break;
      case StepKind::kPause: pause(t, s); break;
      case StepKind::kOperator: operator_question(t, s); break;
      case StepKind::kBusy: break;  // not a word of kKinds: never read from a plan
    }
    if (s->name.empty()) {
      s->name = kind->word;
      if (const toml::node* n = t.get("measure"); n && n->is_string()) s->name += " " + n->as_string()->get();
      else if (!s->command.empty()) s->name += " " + s->command;
    }
    return errors_.size() == errors_before;
  }

  void identify(const toml::table& t, PlanStep* s) {
    for (const char* field : kIdentityFields) {
      const toml::node* n = t.get(field);
      if (n == nullptr) continue;
      TextExpectation e;
      e.field = field;
      if (const auto* text = n->as_string()) {
        e.text = text->get();
      } else if (const auto* tbl = n->as_table(); tbl != nullptr && tbl->size() == 1 && tbl->get("regex") &&
                                                  tbl->get("regex")->is_string()) {
        e.text = tbl->get("regex")->as_string()->get();
        e.is_regex = true;
        if (e.text.size() > kMaxRegex) {
          error(line_of(*n), std::string(field) + ": a regular expression of at most " + std::to_string(kMaxRegex) +
                                 " characters");
          continue;
        }
        RE2::Options opt;
        opt.set_encoding(RE2::Options::EncodingLatin1);  // the handset's texts are bytes
        opt.set_log_errors(false);
        auto re = std::make_shared<const RE2>(e.text, opt);
        if (!re->ok()) {
          error(line_of(*n), std::string(field) + ": " + in_quotes(e.text) + " is not a regular expression (" +
                                 re->error() + ")");
          continue;
        }
        e.re = std::move(re);
      } else {
        error(line_of(*n), std::string(field) + " must be the exact text in quotes or { regex = \"...\" }");
        continue;
      }
      s->texts.push_back(std::move(e));
    }
  }

  // The command and its data bytes; false when either is wrong. answers: the
  // step needs an answer from the handset.
  bool command(const toml::table& t, PlanStep* s, bool answers) {
    const toml::node* n = t.get("command");
    if (n == nullptr) {
      error(s->line, a_step(step_kind_word(s->kind)) + " needs command = \"NAME\"");
      return false;
    }
    const auto name = string_of(*n, "command");
    if (!name) return false;
    const int index = find_command(name->c_str());
    if (index < 0) {
      error(line_of(*n), in_quotes(*name) + " is not in the command dictionary (see --list-commands)");
      return false;
    }
    if (const char* refused = refused_job_command(*name)) {
      error(line_of(*n), std::string(refused) +
                             " is refused: the run itself powers the handset into test mode and switches it off");
      return false;
    }
    const GSM_HH_CODE& entry = gsm_hh[index];
    // The run's own save at the end is the only one: a step's save could
    // keep a restore that did not verify.
    if (std::string_view(entry.inst) == kSaveCommand) {
      error(line_of(*n), std::string(kSaveCommand) +
                             " is refused: the run saves trim data itself, once at the end, and only when every "
                             "restore verified");
      return false;
    }
    s->command = entry.inst;
    if (const toml::node* d = t.get("data")) {
      const auto bytes = bytes_of(*d, "data");
      if (!bytes) return false;
      s->data = *bytes;
    }
    if (static_cast<int>(s->data.size()) != entry.dlen) {
      error(t.get("data") ? line_of(*t.get("data")) : line_of(*n),
            s->command + " takes " + std::to_string(entry.dlen) + " data byte" + (entry.dlen == 1 ? "" : "s") +
                ", " + std::to_string(s->data.size()) + " given");
      return false;
    }
    if (answers && entry.resp == 0) {
      error(line_of(*n), s->command + " is sent without waiting for an answer: nothing to check");
      return false;
    }
    return true;
  }

  void send(const toml::table& t, PlanStep* s) {
    // A plain send may use a command that gets no answer; giving nak or reply asks for one, and
    // command() then refuses such a command.
    const bool checks = t.get("nak") != nullptr || t.get("reply") != nullptr;
    if (!command(t, s, checks)) return;
    if (const toml::node* n = t.get("nak")) {
      // Code 0 is a valid NAK to expect, which is why -1 and not 0 stands for an ACK.
      if (const auto v = int_of(*n, "nak", 0, 255)) s->expect_nak = static_cast<int>(*v);
    }
    if (const toml::node* n = t.get("reply")) {
      // Relies on nak having been read just above; in the other order the conflict would go
      // unnoticed.
      if (s->expect_nak >= 0) {
        error(line_of(*n), "reply cannot hold with nak: a NAK carries no answer");
        return;
      }
      if (const auto bytes = bytes_of(*n, "reply")) {
        if (static_cast<int>(bytes->size()) > kMaxAnswerData)
          error(line_of(*n), "reply: an answer holds at most " + std::to_string(kMaxAnswerData) + " data bytes");
        // reply = [] sets an empty list, meaning an answer with no data bytes, whereas leaving the
        // key out keeps the optional unset.
        s->reply = *bytes;
      }
    }
  }

  void measure(const toml::table& t, PlanStep* s) {
    // A named measurement brings its command, data and field from named_measurements() and does
    // not go through command(), so those entries are not held against the dictionary here. Only
    // the limits still come from the plan.
    if (const toml::node* n = t.get("measure")) {
      const auto name = string_of(*n, "measure");
      if (!name) return;
      const NamedMeasurement* m = nullptr;
      for (const NamedMeasurement& nm : named_measurements())
        if (*name == nm.name) m = &nm;
      if (m == nullptr) {
        std::string names;
        for (const NamedMeasurement& nm : named_measurements()) names += std::string(names.empty() ? "" : ", ") + nm.name;
        error(line_of(*n), "unknown measurement " + in_quotes(*name) + " (" + names + ")");
        return;
      }
      // Each key that would compete with the named measurement is reported, rather than one side
      // quietly winning.
      for (const char* key : kFieldKeys) {
        if (const toml::node* k = t.get(key))
          error(line_of(*k), std::string(key) + " comes with the named measurement " + m->name + ": leave it out");
      }
      s->command = m->command;
      s->data = m->data;
      s->field = m->field;
    } else {
      // Passes true because a reading can only be taken from an answer.
      if (!command(t, s, true)) return;
      ValueField& f = s->field;
      // A key that is absent or wrong leaves the default of ValueField: offset 0, width 1,
      // unsigned, low byte first, scale 1, add 0, decimal.
      if (const toml::node* n = t.get("offset")) {
        if (const auto v = int_of(*n, "offset", 0, kMaxAnswerData - 1)) f.offset = static_cast<int>(*v);
      }
      if (const toml::node* n = t.get("width")) {
        if (const auto v = int_of(*n, "width", 1, 4)) f.width = static_cast<int>(*v);
      }
      // Each value may be in range while the sum is not: offset 250 with width 4 ends exactly at
      // 254 and fits, offset 251 with width 4 does not.
      if (f.offset + f.width > kMaxAnswerData)
        error(s->line, "offset " + std::to_string(f.offset) + " and width " + std::to_string(f.width) +
                           " reach past the " + std::to_string(kMaxAnswerData) + " data bytes an answer can hold");
      if (const toml::node* n = t.get("signed")) {
        if (const auto v = bool_of(*n, "signed")) f.is_signed = *v;
      }
      if (const toml::node* n = t.get("byte-order")) {
        if (const auto v = string_of(*n, "byte-order")) {
          if (*v == "big") f.big_endian = true;
          else if (*v != "little") error(line_of(*n), "byte-order must be \"little\" (low byte first) or \"big\"");
        }
      }
      if (const toml::node* n = t.get("scale")) {
        if (const auto v = number_of(*n, "scale")) {
          if (*v == 0) error(line_of(*n), "scale 0 makes every reading 0");
          else f.scale = *v;
        }
      }
      if (const toml::node* n = t.get("add")) {
        if (const auto v = number_of(*n, "add")) f.add = *v;
      }
      if (const toml::node* n = t.get("unit")) {
        if (const auto v = string_of(*n, "unit")) f.unit = *v;
      }
      // Read after signed, scale and add, because hex is checked against the values they left in
      // the field.
      if (const toml::node* n = t.get("format")) {
        if (const auto v = string_of(*n, "format")) {
          if (*v == "hex") f.hex = true;
          else if (*v != "decimal") error(line_of(*n), "format must be \"decimal\" or \"hex\"");
        }
        if (f.hex && (f.is_signed || f.scale != 1 || f.add != 0))
          error(line_of(*n), "format \"hex\" shows whole unsigned readings only (no signed, scale or add)");
      }
    }
    // Comes last since the limits are held against the range of the finished field, whether named
    // or built from keys.
    limits(t, s);
  }

  // min, max or equals, held against what the reading can be.
  void limits(const toml::table& t, PlanStep* s) {
    const toml::node* mn = t.get("min");
    const toml::node* mx = t.get("max");
    const toml::node* eq = t.get("equals");
    if (eq != nullptr && (mn != nullptr || mx != nullptr)) {
      error(line_of(*eq), "equals goes without min and max (it is both)");
      return;
    }
    if (eq == nullptr && mn == nullptr && mx == nullptr) {
      error(s->line, "a measure step needs min, max or equals: without a limit it cannot fail");
      return;
    }
    if (eq != nullptr) {
      if (const auto v = number_of(*eq, "equals")) s->min = s->max = *v;
    }
    if (mn != nullptr) s->min = number_of(*mn, "min");
    if (mx != nullptr) s->max = number_of(*mx, "max");
    const int line = eq ? line_of(*eq) : mn ? line_of(*mn) : line_of(*mx);
    if (s->min && s->max && *s->min > *s->max) {
      error(line, "min " + number_text(*s->min) + " is above max " + number_text(*s->max) + ": no reading can pass");
      return;
    }
    const auto [lo, hi] = reading_range(s->field);
    // Readings a display cannot show exactly (a 63-digit number, a hex
    // value past 64 bits) are a mistake in scale or add.
    const double exact = largest_shown_exactly(s->field);
    if (std::fabs(lo) > exact || std::fabs(hi) > exact) {
      const toml::node* cause = t.get("add") ? t.get("add") : t.get("scale");
      error(cause ? line_of(*cause) : s->line,
            "scale and add give readings from " + number_text(lo) + " to " + number_text(hi) +
                ": more than can be shown exactly (at most " + number_text(exact) + " either way with " +
                std::to_string(reading_decimals(s->field)) + " decimals)");
      return;
    }
    if ((s->max && *s->max < lo) || (s->min && *s->min > hi)) {
      error(line, "the limits cannot hold: a reading of this field is " + format_reading(s->field, lo) + " to " +
                      format_reading(s->field, hi));
      return;
    }
    // A limit past what the field can give would be shown wrong (a hex field
    // has no -5) and is no limit at all.
    // The lambda captures the range by copy: structured bindings cannot be captured by every compiler.
    const auto outside = [&, lo = lo, hi = hi](const toml::node* node, double v) {
      if (v >= lo && v <= hi) return false;
      error(line_of(*node), std::string(node == mn ? "min " : node == mx ? "max " : "equals ") + number_text(v) +
                                " is outside what this field can give: " + format_reading(s->field, lo) + " to " +
                                format_reading(s->field, hi));
      return true;
    };
    // Both limits are checked, so that each one outside is told.
    const bool min_outside = s->min && outside(mn ? mn : eq, *s->min);
    const bool max_outside = s->max && outside(mx ? mx : eq, *s->max);
    if (min_outside || max_outside) return;
    if (s->field.hex) {
      for (const auto& v : {s->min, s->max})
        if (v && *v != std::floor(*v)) error(line, "a hex reading is a whole number: " + number_text(*v) + " is not");
    }
  }

  void trim_backup(const toml::table& t, PlanStep* s) {
    const toml::node* n = t.get("file");
    if (n == nullptr) {
      error(s->line, "a trim-backup step needs file = \"NAME\" ({imei} and {time} may be in it)");
      return;
    }
    const auto file = string_of(*n, "file");
    if (!file) return;
    std::string why;
    // Checks the pattern as written, before {imei} and {time} are filled in.
    if (!backup_name_ok(*file, &why)) {
      error(line_of(*n), "file " + file_in_quotes(*file) + ": " + why);
      return;
    }
    // The directory is there before anything is powered; the file itself is
    // named only once the IMEI is read.
    const std::filesystem::path dir = std::filesystem::path(*file).parent_path();
    // With the error_code form is_directory returns false instead of throwing, so a directory that
    // cannot be looked up ends in the same message. A bare file name has an empty parent and skips
    // the test.
    std::error_code ec;
    if (!dir.empty() && !std::filesystem::is_directory(dir, ec))
      error(line_of(*n), "file " + file_in_quotes(*file) + ": the directory " + file_in_quotes(dir.string()) + " does not exist");
    s->file = *file;
  }

  void trim_restore(const toml::table& t, PlanStep* s) {
    if (const toml::node* n = t.get("any-imei")) {
      if (const auto v = bool_of(*n, "any-imei")) s->any_imei = *v;
    }
    const toml::node* n = t.get("file");
    if (n == nullptr) {
      error(s->line, "a trim-restore step needs file = \"NAME\"");
      return;
    }
    const auto file = string_of(*n, "file");
    if (!file) return;
    s->file = *file;
    // The whole backup is read and checked now, as the restore job does before it powers anything.
    std::string text, why;
    if (ctx_.read_file == nullptr || !ctx_.read_file(*file, &text, &why)) {
      error(line_of(*n), "cannot read " + file_in_quotes(*file) + ": " + why);
      return;
    }
    if (!parse_trim_file(text, &s->backup, &why)) {
      error(line_of(*n), file_in_quotes(*file) + ": " + why);
    } else if (s->backup.checksum_line == 0) {
      warnings_.push_back(path_ + ":" + std::to_string(line_of(*n)) + ": " + file_in_quotes(*file) +
                          " has no checksum line (a backup made before checksums, or written by hand): its values "
                          "could not be checked");
    } else if (!s->backup.checksum_matches) {
      error(line_of(*n), file_in_quotes(*file) + ": line " + std::to_string(s->backup.checksum_line) +
                             ": the checksum does not match the trim form and item lines (the file was changed or "
                             "damaged)");
    } else if (s->backup.checksum_without_title) {
      warnings_.push_back(path_ + ":" + std::to_string(line_of(*n)) + ": " + file_in_quotes(*file) + ": " +
                          older_checksum_note());
    }
  }

  void pause(const toml::table& t, PlanStep* s) {
    const toml::node* n = t.get("ms");
    if (n == nullptr) {
      error(s->line, "a pause step needs ms = MILLISECONDS");
      return;
    }
    // 0 is allowed, a pause of no length.
    if (const auto v = int_of(*n, "ms", 0, kMaxPauseMs)) s->ms = static_cast<int>(*v);
  }

  void operator_question(const toml::table& t, PlanStep* s) {
    const toml::node* q = t.get("question");
    if (q == nullptr) {
      error(s->line, "an operator step needs question = \"...\"");
      return;
    }
    if (const auto v = string_of(*q, "question")) s->question = *v;
    if (const toml::node* d = t.get("default")) {
      if (const auto v = string_of(*d, "default")) {
        if (*v == "pass") s->default_answer = 1;
        else if (*v == "fail") s->default_answer = 0;
        else error(line_of(*d), "default must be \"pass\" or \"fail\"");
      }
    }
    // Nobody at a terminal: a visual check passes by its default only where
    // the plan says it may run unattended.
    if (!ctx_.terminal && !plan_->unattended)
      error(s->line, "the operator question needs a terminal to be answered on: run the plan at one, or add "
                     "unattended = true at the top of the plan to take the step's default without one");
    else if (!ctx_.terminal && s->default_answer < 0 && t.get("default") == nullptr)
      error(s->line, "the operator question needs a terminal to be answered on: run it at one, or give "
                     "default = \"pass\" or \"fail\" (taken as the plan is unattended)");
  }

  const std::string& path_;
  const PlanCheckContext& ctx_;
  const Plan* plan_ = nullptr;  // the plan being read: its top-level keys come before its steps
  // The line is kept as a number beside the text because problems() sorts by it; the path is added
  // only there.
  std::vector<std::pair<int, std::string>> errors_;  // line, what is wrong there
  std::vector<std::string> warnings_;                // "path:line: what", in the order found
};

}  // namespace

bool text_holds(const TextExpectation& e, const std::string& got) {
  if (!e.is_regex) return got == e.text;
  return e.re != nullptr && RE2::PartialMatch(got, *e.re);
}

const char* step_kind_word(StepKind k) {
  for (const KindInfo& i : kKinds)
    if (i.kind == k) return i.word;
  return k == StepKind::kBusy ? "busy (test hook)" : "?";
}

const std::vector<NamedMeasurement>& named_measurements() {
  // The grid's RSSI: half-dB steps up from -110 dBm; its checksums: two bytes
  // shown high byte first; the memory view's ADC lines: a signed word, low byte
  // first, the converter's raw reading in counts (no volts, degrees or amperes).
  static const std::vector<NamedMeasurement> m = {
      {"rssi", "MEAS_RSSI", {}, {0, 1, false, false, 0.5, -110.0, false, "dBm"}},
      {"checksum-0", "GET_CHK_S_00", {}, {0, 2, false, true, 1, 0, true, ""}},
      {"checksum-1", "GET_CHK_S_01", {}, {0, 2, false, true, 1, 0, true, ""}},
      {"checksum-2", "GET_CHK_S_02", {}, {0, 2, false, true, 1, 0, true, ""}},
      {"sim-status", "GET_SIM_STAT", {}, {0, 1, false, false, 1, 0, false, ""}},
      {"adc-battery-voltage", "GET_ADC", {0}, {0, 2, true, false, 1, 0, false, "counts"}},
      {"adc-battery-temperature", "GET_ADC", {2}, {0, 2, true, false, 1, 0, false, "counts"}},
      {"adc-charge-current", "GET_ADC", {4}, {0, 2, true, false, 1, 0, false, "counts"}},
  };
  return m;
}

bool check_plan(const std::string& path, const std::string& text, const PlanCheckContext& ctx, Plan* out,
                std::vector<std::string>* errors) {
  errors->clear();
  int deep_line = 0;
  std::string deep;
  if (!nesting_ok(text, &deep_line, &deep)) {
    errors->push_back(path + ":" + std::to_string(deep_line) + ": nested too deep: " + deep);
    return false;
  }
  toml::table top;
  try {
    top = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    errors->push_back(path + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
    return false;
  }
  Plan p;
  p.path = path;
  p.sha256 = sha256_hex(text);
  Checker checker(path, ctx);
  checker.plan(top, &p);
  *errors = checker.problems();
  p.warnings = checker.warnings();
  if (p.name.empty()) p.name = std::filesystem::path(path).filename().string();
  p.sha256 = sha256_hex(text);
  if (!errors->empty()) return false;
  *out = std::move(p);
  return true;
}

}  // namespace kr7q
