// The test plan's one way to the handset: the jobs' power-up, reads, restore
// and power-off on one link, and the plan's record events.
#include "plan/handset_adapter.h"

#include <algorithm>
#include <exception>

#include "jobs/backup_file.h"
#include "handset/result.h"
#include "handset/session.h"
#include "plan/plan_values.h"
#include "platform/excerpt.h"
#include "trimcode/trim_items.h"

namespace kr7q {

namespace {

// Only the two ends are cut, in any mix of blanks and NUL bytes; blanks inside stay. A field of
// padding alone comes back as an empty text.
std::string strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// clock_ is bound to the platform's own clock, not to a copy, so p has to outlive this object.
PlanHandset::PlanHandset(JobPlatform& p, std::ostream& out, std::ostream& err, bool progress_bar)
    : jobs_(p, out, err, progress_bar), clock_(p.clock) {}

void PlanHandset::start() { jobs_.open_job("run"); }

bool PlanHandset::power_up() { return jobs_.power_up("run"); }

std::string PlanHandset::imei() const { return strip(jobs_.session.id.nd_imei); }

bool PlanHandset::open_link_as_up(int comno) { return jobs_.session.open_as_up(comno); }

// The product type is read first because that is the step that can fail: on failure *texts is left
// as it was. The seven keys are the same as kIdentityFields in plan_check.cpp, so a key added to
// one list belongs in the other as well.
bool PlanHandset::identity(std::vector<std::pair<std::string, std::string>>* texts, std::string* failure) {
  Session& session = jobs_.session;
  Result why;
  const std::optional<TrimForm> form = session.trim_form(&why);
  if (!form) {
    *failure = "reading the product type (GET_PRD_TYP) failed: " + words(why).line;
    return false;
  }
  const Identity& id = session.id;
  *texts = {{"software-version", strip(id.nd_version)},
            {"imei", strip(id.nd_imei)},
            {"product-number-1", strip(id.nd_prodct_1)},
            {"product-number-2", strip(id.nd_prodct_2)},
            {"station-info", strip(id.nd_stinfo)},
            {"product-type", session.product_type()},
            {"trim-form", trim_form_name(*form)}};
  return true;
}

PlanHandset::Answer PlanHandset::exchange(const std::string& command, const std::vector<uint8_t>& data) {
  Session& session = jobs_.session;
  const char* name = command.c_str();
  // Power levels are given in the one-byte form, as F6 and the send job take
  // them, and coded for the handset's form.
  const Exchange ex = power_levels_written(command) > 0
                          ? session.program_levels(name, data)
                          : session.exchange(name, data);
  Answer a;
  a.words = words(ex.result).line;
  switch (ex.result.outcome) {
    case Outcome::kAck:
    case Outcome::kAnswer:
      a.kind = Answer::kAnswered;
      a.data = ex.reply_data();
      break;
    case Outcome::kSent:
      a.kind = Answer::kAnswered;
      a.words = "SENT";
      break;
    case Outcome::kNak:
      a.kind = ex.result.code >= 0 ? Answer::kNak : Answer::kFailed;
      a.nak = ex.result.code;
      break;
    default:
      a.kind = Answer::kFailed;
      break;
  }
  return a;
}

bool PlanHandset::trim_backup(const std::string& pattern, std::string* file, size_t* items, std::string* failure) {
  Result read;
  const std::optional<TrimForm> form = jobs_.session.trim_form(&read);
  if (!form) {
    *failure = "reading the product type (GET_PRD_TYP) failed: " + words(read).line + "; nothing written";
    return false;
  }
  std::string why;
  if (!backup_file_name(pattern, jobs_.handset_imei(), clock_.wall_ms(), file, &why)) {
    *failure = why + "; nothing written";
    return false;
  }
  // As the job without --overwrite: an existing file is never replaced.
  NewFile f;
  std::string error;
  NewFile::Failure kind = NewFile::Failure::kOther;
  const auto cannot = [&] {
    *failure = (kind == NewFile::Failure::kExists ? "refused to replace " : "cannot write ") + excerpt(*file, 1024) +
               ": " + error;
    return false;
  };
  if (!f.create(*file, false, &error, &kind)) return cannot();
  TrimBackup b = jobs_.backup_header(*form);
  std::string item_failure;
  if (!jobs_.read_trim_items(*form, &b.values, &item_failure)) {
    *failure = "reading " + item_failure + "; " + excerpt(*file, 1024) + " untouched";
    jobs_.record_backup(*file, "", b.values.size(), *form, false);
    return false;
  }
  const std::string text = format_trim_file(b);
  const bool written = f.commit(text, &error, &kind);
  jobs_.record_backup(*file, written ? text : "", b.values.size(), *form, written);
  if (!written) return cannot();
  *items = b.values.size();
  return true;
}

PlanHandset::Restore PlanHandset::trim_restore(const std::string& file, const TrimBackup& b, bool any_imei) {
  Restore r;
  const std::string file_imei = header_value(b, "imei");
  const std::string imei = jobs_.handset_imei();
  // The plan's check lets no file with a checksum that does not match pass.
  Jobs::RestoreEnd end{false, false, file_imei != imei, nullptr};
  if (file_imei != imei && !any_imei) {
    r.value = "IMEI " + excerpt(file_imei);
    r.failure = "the backup of IMEI " + excerpt(file_imei) + ", this handset is IMEI " + excerpt(imei) +
                ": nothing written (any-imei = true writes it anyway)";
    jobs_.record_restore(file, b, end);
    return r;
  }
  // The values in the handset's form; a file of the other form only when no value loses bits.
  Result read;
  const std::optional<TrimForm> known = jobs_.session.trim_form(&read);
  if (!known) {
    r.value = "nothing written";
    r.failure = "reading the product type (GET_PRD_TYP) failed: " + words(read).line;
    return r;
  }
  const TrimForm form = *known;
  if (b.form != form) {
    const std::vector<std::string> lost = values_losing_bits(b, form);
    for (const std::string& l : lost) r.lines.push_back("loses bits: " + l);
    if (!lost.empty()) {
      r.value = "nothing written";
      r.failure = std::to_string(lost.size()) + " values of the " + trim_form_name(b.form) + " backup do not fit the " +
                  trim_form_name(form) + " form without losing bits";
      jobs_.record_restore(file, b, end);
      return r;
    }
    r.lines.push_back(std::string("converted from the ") + trim_form_name(b.form) + " form");
  }
  const auto items = trim_items();
  const Jobs::RestoreTally t = jobs_.write_and_verify(b, form);
  end.tally = &t;
  jobs_.record_restore(file, b, end);
  r.wrote = t.written > 0;
  r.value = std::to_string(t.written) + " written, " + std::to_string(t.verified) + " verified, " +
            std::to_string(t.differing.size()) + " differing";
  if (!t.failed.empty()) r.value += ", " + std::to_string(t.failed.size()) + " failed";
  r.value += " (of " + std::to_string(items.size()) + ")";
  for (const std::string& d : t.differing) r.lines.push_back("differs: " + d);
  for (const std::string& f : t.failed) r.lines.push_back("failed: " + f);
  if (t.tried < items.size())
    r.lines.push_back("not written: the " + std::to_string(items.size() - t.tried) + " items after " +
                      items[t.tried - 1].name + " (the handset stopped answering)");
  r.done = t.verified == items.size();
  if (!r.done) r.failure = "not every item written and read back equal";
  return r;
}

// *result gets the words of the exchange on success too, not only on failure.
bool PlanHandset::save_trim(std::string* result) {
  const Exchange ex = jobs_.session.save_trim_data();  // recorded by the session
  *result = words(ex.result).line;
  return ex.ok();
}

void PlanHandset::pause(int ms) { clock_.delay(ms); }

void PlanHandset::busy(int ms) {
  const int64_t end = clock_.now_ms() + ms;
  volatile uint64_t work = 0;
  while (clock_.now_ms() < end) work = work + 1;
}

void PlanHandset::record_plan(const PlanRecord& p) { jobs_.session.records().session.set_plan(p); }

void PlanHandset::record_step(const StepRecord& s) { jobs_.session.records().session.step(s); }

void PlanHandset::record_verdict(const SessionRecord::VerdictRecord& v) {
  jobs_.session.records().session.verdict(v);
}

// Has to be called before finish(), which closes the log this line goes to.
void PlanHandset::note_end(const std::string& how) {
  jobs_.log.log_out("JOB END : " + how);
  jobs_.session.records().session.note_end(how);
}

void PlanHandset::finish() {
  // The handset is never left powered; a second signal during the power-off
  // pauses must not skip the log's close.
  try {
    // May throw part way, when a signal ends one of its pauses; the handler then switches off
    // through the session directly and logs the reason, which needs the log still open. Hence the
    // close comes last.
    jobs_.power_off();
  } catch (const std::exception& e) {
    jobs_.session.power_off();
    jobs_.log.log_out("JOB SHUT-DOWN ERROR : " + std::string(e.what()));
  }
  jobs_.log.log_file_close();
}

std::vector<std::string> PlanHandset::notes() const { return jobs_.log.notes(); }

}  // namespace kr7q
