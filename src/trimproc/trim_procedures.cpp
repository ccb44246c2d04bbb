// The trim procedures: backup, write and read-back, their record events.
#include "trimproc/trim_procedures.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "handset/identity_texts.h"
#include "handset/result.h"
#include "platform/excerpt.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

// A handset text as a backup's header holds it: a control byte (a line feed
// would end the line) written as \xNN.
std::string header_text(std::string_view s) { return excerpt(trimmed(s), 64); }

// Every "{key}" in path replaced by its value.
std::string expand(std::string path, std::string_view key, const std::string& value) {
  for (size_t at = path.find(key); at != std::string::npos; at = path.find(key, at + value.size()))
    path.replace(at, key.size(), value);
  return path;
}

// An IMEI that may become part of a file name: letters, digits, '-' and '_'
// only (a handset's text must not steer the path to another directory).
bool safe_in_file_name(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

bool backup_name_has_placeholders(const std::string& path) {
  return path.find("{imei}") != std::string::npos || path.find("{time}") != std::string::npos;
}

bool backup_file_name(const std::string& path, const std::string& imei, int64_t wall_ms, std::string* name,
                      std::string* why) {
  if (path.find("{imei}") != std::string::npos && !safe_in_file_name(imei)) {
    *why = "the handset's IMEI '" + excerpt(imei) + "' cannot be part of a file name (letters, digits, - and _ only)";
    return false;
  }
  *name = expand(expand(path, "{imei}", imei), "{time}", file_stamp(wall_ms));
  return true;
}

std::vector<std::string> values_losing_bits(const TrimBackup& b, TrimForm handset) {
  std::vector<std::string> out;
  const auto items = trim_items();
  for (size_t i = 0; i < items.size(); ++i) {
    bool lost = false;
    const int v = convert_trim_value(items[i].kind, b.values[i], b.form, handset, &lost);
    if (lost) out.push_back(std::string(items[i].name) + " " + std::to_string(b.values[i]) + " -> " + std::to_string(v));
  }
  return out;
}

bool TrimProcedures::read_items(TrimForm form, std::vector<int>* values, std::string* failure,
                                const Progress& progress) {
  const auto items = trim_items();
  values->clear();
  for (const TrimItem& item : items) {
    const Exchange ex = session_.exchange_buffered(item.get);
    std::optional<TrimValue> v;
    if (ex.ok() && !ex.reply.empty()) v = decode_trim_answer(item.kind, ex.reply.data());
    const bool other_form = v && item.kind == TrimKind::kPowerLevel && v->form != form;
    if (!ex.ok() || !v || other_form) {
      *failure = std::string(item.name) + " (" + item.get + ") failed: " +
                 (!ex.ok() ? words(ex.result).line
                  : !v     ? std::string("answer without value")
                           : std::string("answer in the ") + trim_form_name(v->form) + " form from a " +
                                 trim_form_name(form) + " handset");
      return false;
    }
    values->push_back(v->value);
    if (progress) progress(values->size(), items.size(), item.name);
  }
  return true;
}

TrimBackup TrimProcedures::backup_header(TrimForm form) const {
  // Local time with its zone (ISO 8601 with the offset), so that it reads
  // the same on a bench in another zone and agrees with the UTC {time} of
  // the file's name.
  const LocalTime t = clock_.local_time();
  const int off = t.utc_offset_min < 0 ? -t.utc_offset_min : t.utc_offset_min;
  char when[40];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.mon, t.day, t.hour, t.min,
                t.sec, t.utc_offset_min < 0 ? '-' : '+', off / 60, off % 60);
  TrimBackup b;
  b.header = {{"time", when}};
  const std::string type = session_.product_type();
  for (const auto& [name, text] : identity_texts(session_.id, &type)) b.header.emplace_back(name, header_text(text));
  b.form = form;
  return b;
}

std::string TrimProcedures::handset_imei() const { return header_text(session_.id.nd_imei); }

TrimProcedures::BackupEnd TrimProcedures::backup(NewFile& file, const std::string& name, TrimForm form,
                                                 const Progress& progress) {
  BackupEnd end;
  TrimBackup b = backup_header(form);
  if (!read_items(form, &b.values, &end.failure, progress)) {
    end.kind = BackupEnd::Kind::kReadFailed;
    end.items = b.values.size();
    record_backup(name, "", b.values.size(), form, false);
    return end;
  }
  end.items = b.values.size();
  const std::string text = format_trim_file(b);
  const bool written = file.commit(text, &end.failure, &end.file_failure);
  record_backup(name, written ? text : "", b.values.size(), form, written);
  if (!written) end.kind = BackupEnd::Kind::kFileFailed;
  return end;
}

TrimProcedures::RestoreTally TrimProcedures::write_and_verify(const TrimBackup& b, TrimForm form,
                                                              const Progress& progress) {
  const auto items = trim_items();
  RestoreTally t;
  t.tried = items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    const TrimItem& item = items[i];
    // A power level's form is asked again before its write, as the handset
    // expects; should the answer change, the file's value is coded for it.
    TrimForm used = form;
    int expected = convert_trim_value(item.kind, b.values[i], b.form, form);
    const Exchange wrote = session_.restore_trim(item.prg, item.kind, b.values[i], b.form, &expected, &used);
    session_.record_trim_write(item.prg, std::to_string(expected), wrote);
    if (!wrote.ok()) {
      t.failed.push_back(std::string(item.name) + ": " + item.prg + " " + words(wrote.result).line);
      // No answer at all: the handset is gone; the rest would only time out too.
      if (wrote.result.outcome == Outcome::kTimeOut) {
        t.tried = i + 1;
        break;
      }
      if (progress) progress(i + 1, items.size(), item.name);
      continue;
    }
    ++t.written;
    const Exchange read = session_.exchange_buffered(item.get);
    std::optional<TrimValue> back;
    if (read.ok() && !read.reply.empty()) back = decode_trim_answer(item.kind, read.reply.data());
    if (!back) {
      t.failed.push_back(std::string(item.name) + ": read back " + item.get + " " +
                         (read.ok() ? "answer without value" : words(read.result).line));
      if (read.result.outcome == Outcome::kTimeOut) {
        t.tried = i + 1;
        break;
      }
    } else if (item.kind == TrimKind::kPowerLevel && back->form != used) {
      t.differing.push_back(std::string(item.name) + ": written " + std::to_string(expected) + " (" +
                            trim_form_name(used) + "), handset answers in the " + trim_form_name(back->form) +
                            " form: " + std::to_string(back->value));
    } else if (back->value != expected) {
      // The whole value is compared: a two-byte handset's low bits count.
      t.differing.push_back(std::string(item.name) + ": file " + std::to_string(expected) + ", handset " +
                            std::to_string(back->value));
    } else {
      ++t.verified;
    }
    if (progress) progress(i + 1, items.size(), item.name);
  }
  return t;
}

std::vector<std::string> TrimProcedures::tally_lines(const RestoreTally& t) {
  const auto items = trim_items();
  std::vector<std::string> out;
  for (const std::string& d : t.differing) out.push_back("differs: " + d);
  for (const std::string& f : t.failed) out.push_back("failed: " + f);
  if (t.tried < items.size())
    out.push_back("not written: the " + std::to_string(items.size() - t.tried) + " items after " +
                  items[t.tried - 1].name + " (the handset stopped answering)");
  return out;
}

void TrimProcedures::record_backup(const std::string& file, const std::string& text, size_t items, TrimForm form,
                                   bool ok) {
  BackupRecord r;
  r.file = file;
  TrimBackup written;
  std::string why;
  if (!text.empty() && parse_trim_file(text, &written, &why)) r.checksum = written.checksum;
  r.items = static_cast<int>(items);
  r.trim_form = trim_form_name(form);
  r.ok = ok;
  session_.records().session.backup(r);
}

void TrimProcedures::record_restore(const std::string& file, const TrimBackup& b, const RestoreEnd& end) {
  RestoreRecord r;
  r.file = file;
  r.checksum = b.checksum;
  r.checksum_state = checksum_state(b, end.ignore_checksum);
  r.items = static_cast<int>(b.values.size());
  if (end.tally != nullptr) {
    r.written = static_cast<int>(end.tally->written);
    r.verified = static_cast<int>(end.tally->verified);
  }
  r.lossy = end.lossy;
  r.other_imei = end.other_imei;
  session_.records().session.restore(r);
}

}  // namespace kr7q
