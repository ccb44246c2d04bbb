// The jobs without the screen: identify, send, trim backup and restore.
#include "jobs/jobs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "jobs/backup_file.h"
#include "jobs/trim_file.h"
#include "link/dictionary.h"
#include "platform/excerpt.h"
#include "platform/hex.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

constexpr size_t kMaxBackupBytes = 1 << 20;  // a backup is about 3 KB
constexpr size_t kMaxPathShown = 1024;       // a file name is the technician's own: shown whole
// What to look at when no frame came from the handset at all.
constexpr const char* kNoFrameHint =
    "no frame came from the handset: check that the adapter has its supply and the handset its battery, "
    "that the cable is plugged in at both ends, and that this is the adapter's port (--list-ports)";

// Commands that would fight the job's own open and close of the link: the
// start-up answers and leaving test mode.
constexpr const char* kRefusedCommands[] = {
    "TEST_MODE_ACK", "TEST_MODE_ACK_7Q", "NORM_MODE_ACK", "NORM_MODE_ACK_7Q", "TERM_TEST",
};

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

std::string strip(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The pane's failure text as lines without their outer blanks, joined by "; ".
std::string failure_words(const std::string& pane_text) {
  std::string out;
  size_t pos = 0;
  while (pos <= pane_text.size()) {
    const size_t end = std::min(pane_text.find('\n', pos), pane_text.size());
    const std::string line = strip(pane_text.substr(pos, end - pos));
    if (!line.empty()) out += (out.empty() ? "" : "; ") + line;
    pos = end + 1;
  }
  return out;
}

// A handset text as a backup's header holds it: outer blanks dropped, a
// control byte (a line feed would end the line) written as \xNN.
std::string header_text(std::string_view s) { return excerpt(strip(s), 64); }

}  // namespace

const char* refused_job_command(std::string_view name) {
  for (const char* refused : kRefusedCommands)
    if (same_name(name, refused)) return refused;
  return nullptr;
}

Jobs::Jobs(JobPlatform& p, std::ostream& out, std::ostream& err, bool progress_bar)
    : log(p.env, p.drive_root),
      sfa(p.clock, log, p.serial, p.records),
      port232(p.port232),
      session(sfa, log, p.clock, port232),
      clock_(p.clock),
      out_(out),
      err_(err),
      progress_bar_(progress_bar),
      serial_(p.serial),
      wait_port_s_(p.wait_port_s) {}

void Jobs::open_job(const char* job) {
  sfa.records.session.set_job(job);
  log.log_file_open();
  log.log_out(std::string("JOB : ") + job);
  started_ms_ = clock_.now_ms();
}

template <class Body>
int Jobs::run(const char* job, Body body) {
  open_job(job);
  int status = kJobDone;
  try {
    status = body();
    end_progress();
  } catch (const ExitRequest& e) {
    end_progress();
    status = e.status();
    log.log_out("JOB END : " + std::string(e.what()));
    session.note_end(std::string(job) + " ended: " + e.what());
    err_ << "kr7q-station: " << job << ": " << e.what() << ": the handset is switched off"
         << (std::strcmp(job, "trim-restore") == 0 ? ", trim data not saved" : "") << "\n";
  } catch (const std::exception& e) {
    end_progress();
    status = 1;
    log.log_out("JOB FATAL ERROR : " + std::string(e.what()));
    session.note_end(std::string(job) + " fatal error: " + e.what());
    err_ << "kr7q-station: " << job << ": fatal error: " << e.what() << "\n";
  }
  // The handset is never left powered, whatever way the job ended; a second
  // signal during the power-off pauses must not skip the log's close.
  try {
    power_off();
  } catch (const std::exception& e) {
    session.power_off();
    log.log_out("JOB SHUT-DOWN ERROR : " + std::string(e.what()));
  }
  log.log_file_close();
  return status;
}

bool Jobs::wait_for_port(const char* job) {
  if (wait_port_s_ <= 0 || serial_.device_present(port232)) return true;
  const std::string name = serial_.device_name(port232);
  const std::string port = name.empty() ? "the adapter's port" : name;
  err_ << "kr7q-station: " << job << ": waiting up to " << wait_port_s_ << " s for " << port << "\n";
  log.log_out("JOB WAITS FOR THE PORT : " + port);
  const int64_t end = clock_.now_ms() + int64_t{wait_port_s_} * 1000;
  while (!serial_.device_present(port232)) {
    if (clock_.now_ms() >= end) {
      err_ << "kr7q-station: " << job << ": " << port << " did not appear within " << wait_port_s_
           << " s: check that the adapter is plugged in" << (name.empty() ? "" : " and that this is its port")
           << "; the handset was not powered\n";
      log.log_out("JOB PORT DID NOT APPEAR : " + port);
      session.note_end(std::string(job) + ": " + port + " did not appear");
      return false;
    }
    clock_.wait_until(std::min(end, clock_.now_ms() + kPortLookMs));
  }
  return true;
}

bool Jobs::power_up(const char* job, const std::function<void(const PowerEvent&)>& progress) {
  power_up_failure_ = kPortMissing;
  if (!wait_for_port(job)) return false;
  power_up_failure_.clear();
  // On a terminal the seconds of waiting for the handset are not silent.
  const auto told = [&](const PowerEvent& e) {
    if (e.kind == PowerEvent::Kind::kPoweringUp && progress_bar_ && progress_level_ != Progress::kQuiet)
      err_ << job << ": powering up ... waiting for the handset's first frame\n" << std::flush;
    if (progress) progress(e);
  };
  const Session::PowerUp r = session.power_up_test_mode(told);
  if (r.up) return true;
  std::string why = failure_words(r.failure);
  if (r.enable_failed) why += " (ENAB_TI_SCR: " + words(r.result).line + ")";
  power_up_failure_ = why;
  err_ << "kr7q-station: " << job << ": power-up failed: " << why << "\n";
  if (r.result.outcome == Outcome::kPortFailure && !sfa.port_failure().line.empty())
    err_ << "kr7q-station: " << job << ": serial port: " << sfa.port_failure().line << "\n";
  if (r.result.outcome == Outcome::kNoResponse)
    err_ << "kr7q-station: " << job << ": " << kNoFrameHint << "\n";
  return false;
}

void Jobs::power_off() { session.power_off(); }

std::optional<TrimForm> Jobs::trim_form_or_tell(const char* job, const char* then) {
  Result why;
  const std::optional<TrimForm> form = session.trim_form(&why);
  if (!form)
    err_ << "kr7q-station: " << job << ": reading the product type (GET_PRD_TYP) failed: " << words(why).line
         << then << "\n";
  return form;
}

namespace {

// Seconds as "mm:ss".
std::string minutes_seconds(int64_t s) {
  char t[32];
  std::snprintf(t, sizeof t, "%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return t;
}

}  // namespace

void Jobs::progress(const char* job, size_t done, size_t total, const char* item) {
  if (progress_level_ == Progress::kQuiet) return;
  const int64_t now = clock_.now_ms();
  const std::string elapsed = minutes_seconds((now - started_ms_) / 1000);
  if (progress_bar_) {
    // The time left from the pace of the items so far (none after the first).
    if (done <= 1) first_item_ms_ = now;
    std::string left = "--:--";
    if (done > 1 && done <= total) {
      const int64_t per_item = (now - first_item_ms_) / static_cast<int64_t>(done - 1);
      left = minutes_seconds((per_item * static_cast<int64_t>(total - done) + 999) / 1000);
    }
    constexpr size_t kWidth = 30;
    const size_t filled = total ? done * kWidth / total : kWidth;
    err_ << "\r" << job << " [" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done
         << "/" << total << " " << elapsed << " left " << left << std::flush;
    bar_open_ = true;
    if (done == total) end_progress();
  } else if (progress_level_ == Progress::kVerbose) {
    err_ << job << ": " << done << "/" << total << " " << item << " " << elapsed << "\n";
  }
}

void Jobs::end_progress() {
  if (bar_open_) err_ << "\n";
  bar_open_ = false;
}

// ---------------------------------------------------------------------------
// identify

std::vector<std::pair<const char*, std::string>> Jobs::identity_fields(const Identity& id, bool with_type) {
  std::vector<std::pair<const char*, std::string>> fields = {
      {"software_version", strip(id.nd_version)},  {"imei", strip(id.nd_imei)},
      {"product_number_1", strip(id.nd_prodct_1)}, {"product_number_2", strip(id.nd_prodct_2)},
      {"station_info", strip(id.nd_stinfo)},
  };
  if (with_type) {
    const std::optional<TrimForm> form = session.trim_form();
    fields.emplace_back("product_type", session.product_type());
    fields.emplace_back("trim_form", form ? trim_form_name(*form) : "");
  }
  return fields;
}

void Jobs::print_fields(const std::vector<std::pair<const char*, std::string>>& fields, bool json) {
  if (json) {
    nlohmann::ordered_json j;
    // Handset texts are bytes, not always UTF-8: written as in the text form.
    for (const auto& [k, v] : fields) j[k] = excerpt(v, 40);
    out_ << j.dump(2) << "\n";
    return;
  }
  for (const auto& [k, v] : fields) {
    std::string key = k;
    for (char& ch : key)
      if (ch == '_') ch = ' ';
    out_ << key << ": " << excerpt(v, 40) << "\n";
  }
}

int Jobs::identify(bool json) {
  return run("identify", [&] {
    // What each read gave, kept as it comes: a later read that fails blanks
    // the session's identity, and what was read is still printed.
    Identity got;
    session.init_ver();
    std::memcpy(&got, &session.id, sizeof got);
    size_t read = 0;  // fields complete so far
    const auto progress = [&](const PowerEvent& e) {
      if (e.kind != PowerEvent::Kind::kRead && e.kind != PowerEvent::Kind::kUp) return;
      std::memcpy(&got, &session.id, sizeof got);
      read = e.kind == PowerEvent::Kind::kUp ? 5 : std::strcmp(e.name, "PRODUCT") == 0 ? 4 : read + 1;
    };
    if (!power_up("identify", progress)) {
      if (read > 0) {
        auto fields = identity_fields(got, false);
        fields.resize(read);
        print_fields(fields, json);
      }
      return kJobFailed;
    }
    Result why;
    if (!session.trim_form(&why)) {
      print_fields(identity_fields(session.id, false), json);
      err_ << "kr7q-station: identify: reading the product type (GET_PRD_TYP) failed: " << words(why).line << "\n";
      return kJobFailed;
    }
    print_fields(identity_fields(session.id, true), json);
    return kJobDone;
  });
}

// ---------------------------------------------------------------------------
// send

int Jobs::send(const std::string& name, const std::vector<std::string>& hex) {
  // Everything is checked before the handset is powered.
  const int index = find_command(name.c_str());
  if (index < 0) {
    err_ << "kr7q-station: send: '" << excerpt(name) << "' is not in the command dictionary (see --list-commands)\n";
    return kJobRefused;
  }
  if (const char* refused = refused_job_command(name)) {
    err_ << "kr7q-station: send: " << refused
         << " is refused: the job itself powers the handset into test mode and switches it off\n";
    return kJobRefused;
  }
  const GSM_HH_CODE& entry = gsm_hh[index];
  if (static_cast<int>(hex.size()) != entry.dlen) {
    err_ << "kr7q-station: send: " << entry.inst << " takes " << static_cast<int>(entry.dlen) << " data byte"
         << (entry.dlen == 1 ? "" : "s") << ", " << hex.size() << " given\n";
    return kJobRefused;
  }
  std::vector<unsigned char> data;
  for (const std::string& h : hex) {
    const int v = parse_hex_byte(h);
    if (v < 0) {
      err_ << "kr7q-station: send: '" << excerpt(h) << "' is not a byte in hex (00 to FF)\n";
      return kJobRefused;
    }
    data.push_back(static_cast<unsigned char>(v));
  }

  return run("send", [&] {
    if (!power_up("send")) return kJobFailed;
    // Power levels are given in the one-byte form, as F6 takes them, and
    // coded for the handset's form (widened on a two-byte handset).
    const Exchange ex =
        power_levels_written(entry.inst) > 0
            ? session.program_levels(entry.inst, data)
            : session.exchange(entry.inst, data);
    // A trim write or the save is recorded as the screens record theirs, so
    // the session record and --summary count what the job changed.
    if (std::string_view(entry.inst).starts_with("PRG_TD")) {
      std::string typed;
      for (const std::string& h : hex) typed += (typed.empty() ? "" : " ") + excerpt(h);
      session.record_trim_write(entry.inst, typed, ex);
    } else if (same_name(entry.inst, "SAVE_TRIM_DATA")) {
      session.records().session.save(ex.write_record());
    }
    if (ex.result.outcome == Outcome::kSent) {
      out_ << "SENT (no answer awaited)\n";
      return kJobDone;
    }
    out_ << words(ex.result).line << "\n";
    // The frame that answered: an acknowledgement, an answer or a NAK.
    if (!ex.reply.empty()) out_ << "answer: " << hex_bytes(ex.reply.data(), ex.reply.size()) << "\n";
    return ex.ok() ? kJobDone : kJobFailed;
  });
}

// ---------------------------------------------------------------------------
// trim-backup

namespace {

bool has_placeholders(const std::string& path) {
  return path.find("{imei}") != std::string::npos || path.find("{time}") != std::string::npos;
}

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

bool backup_file_name(const std::string& path, const std::string& imei, int64_t wall_ms, std::string* name,
                      std::string* why) {
  if (path.find("{imei}") != std::string::npos && !safe_in_file_name(imei)) {
    *why = "the handset's IMEI '" + excerpt(imei) + "' cannot be part of a file name (letters, digits, - and _ only)";
    return false;
  }
  *name = expand(expand(path, "{imei}", imei), "{time}", file_stamp(wall_ms));
  return true;
}

bool Jobs::read_trim_items(TrimForm form, std::vector<int>* values, std::string* failure) {
  const auto items = trim_items();
  values->clear();
  for (const TrimItem& item : items) {
    const Exchange ex = session.exchange_buffered(item.get);
    std::optional<TrimValue> v;
    if (ex.ok() && !ex.reply.empty()) v = decode_trim_answer(item.kind, ex.reply.data());
    const bool other_form = v && item.kind == TrimKind::kPowerLevel && v->form != form;
    if (!ex.ok() || !v || other_form) {
      *failure = std::string(item.name) + " (" + item.get + ") failed: " +
                 (!ex.ok() ? words(ex.result).line
                  : !v              ? std::string("answer without value")
                                    : std::string("answer in the ") + trim_form_name(v->form) + " form from a " +
                                          trim_form_name(form) + " handset");
      return false;
    }
    values->push_back(v->value);
    progress("trim-backup", values->size(), items.size(), item.name);
  }
  return true;
}

TrimBackup Jobs::backup_header(TrimForm form) const {
  const Identity& id = session.id;
  // Local time with its zone (ISO 8601 with the offset), so that it reads
  // the same on a bench in another zone and agrees with the UTC {time} of
  // the file's name.
  const LocalTime t = clock_.local_time();
  const int off = t.utc_offset_min < 0 ? -t.utc_offset_min : t.utc_offset_min;
  char when[40];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.mon, t.day, t.hour, t.min,
                t.sec, t.utc_offset_min < 0 ? '-' : '+', off / 60, off % 60);
  TrimBackup b;
  b.header = {{"time", when},
              {"software version", header_text(id.nd_version)},
              {"imei", header_text(id.nd_imei)},
              {"product number 1", header_text(id.nd_prodct_1)},
              {"product number 2", header_text(id.nd_prodct_2)},
              {"station info", header_text(id.nd_stinfo)},
              {"product type", header_text(session.product_type())}};
  b.form = form;
  return b;
}

std::string Jobs::handset_imei() const { return header_text(session.id.nd_imei); }

int Jobs::trim_backup(const std::string& path, bool overwrite) {
  // The file's place is checked before anything is powered; a name made from
  // the handset's IMEI or the time is known only once it is up.
  const bool named_later = has_placeholders(path);
  NewFile file;
  std::string error;
  // Returns the job's status for a file that cannot be made at name.
  const auto create = [&](const std::string& name) {
    NewFile::Failure why = NewFile::Failure::kOther;
    if (file.create(name, overwrite, &error, &why)) return kJobDone;
    err_ << "kr7q-station: trim-backup: " << (why == NewFile::Failure::kExists ? "refused to replace " : "cannot write ")
         << excerpt(name, kMaxPathShown) << ": " << error << "\n";
    return why == NewFile::Failure::kExists ? kJobRefused : kJobFileError;
  };
  if (!named_later) {
    if (const int status = create(path); status != kJobDone) return status;
  }
  return run("trim-backup", [&] {
    if (!power_up("trim-backup")) return kJobFailed;
    const std::optional<TrimForm> known = trim_form_or_tell("trim-backup", "; nothing written");
    if (!known) return kJobFailed;
    const TrimForm form = *known;
    const Identity& id = session.id;
    std::string name = path;
    if (named_later) {
      std::string why;
      if (!backup_file_name(path, strip(id.nd_imei), clock_.wall_ms(), &name, &why)) {
        err_ << "kr7q-station: trim-backup: " << why << "; nothing written\n";
        return kJobRefused;
      }
      if (const int status = create(name); status != kJobDone) return status;
    }
    TrimBackup b = backup_header(form);
    std::string failure;
    if (!read_trim_items(form, &b.values, &failure)) {
      end_progress();
      err_ << "kr7q-station: trim-backup: reading " << failure << "; " << excerpt(name, kMaxPathShown)
           << " untouched\n";
      record_backup(name, "", b.values.size(), form, false);
      return kJobFailed;
    }
    // The event goes into the session before the power-off ends it.
    const std::string text = format_trim_file(b);
    NewFile::Failure why = NewFile::Failure::kOther;
    const bool written = file.commit(text, &error, &why);
    record_backup(name, written ? text : "", b.values.size(), form, written);
    power_off();
    if (!written) {
      err_ << "kr7q-station: trim-backup: " << (why == NewFile::Failure::kExists ? "refused to replace " : "cannot write ")
           << excerpt(name, kMaxPathShown) << ": " << error << "\n";
      return why == NewFile::Failure::kExists ? kJobRefused : kJobFileError;
    }
    out_ << b.values.size() << " trim items (" << trim_form_name(form) << ") of IMEI " << strip(id.nd_imei)
         << " written to " << excerpt(name, kMaxPathShown) << "\n";
    return kJobDone;
  });
}

// ---------------------------------------------------------------------------
// trim-restore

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

int Jobs::check_restore_file(const std::string& path, const RestoreOptions& how, TrimBackup* b) {
  std::string text, error;
  const std::string shown = excerpt(path, kMaxPathShown);
  if (!read_small_file(path, kMaxBackupBytes, &text, &error)) {
    err_ << "kr7q-station: trim-restore: cannot read " << shown << ": " << error << "\n";
    return kJobFileError;
  }
  if (!parse_trim_file(text, b, &error)) {
    err_ << "kr7q-station: trim-restore: " << shown << ": " << error << "; nothing written\n";
    return kJobRefused;
  }
  if (b->checksum_line == 0) {
    err_ << "kr7q-station: trim-restore: warning: " << shown
         << " has no checksum line (a backup made before checksums, or written by hand): its values could not be "
            "checked\n";
  } else if (!b->checksum_matches) {
    if (!how.ignore_checksum) {
      err_ << "kr7q-station: trim-restore: " << shown << ": line " << b->checksum_line
           << ": the checksum does not match the trim form and item lines (the file was changed or damaged); "
              "nothing written (--ignore-checksum writes it anyway)\n";
      return kJobRefused;
    }
    err_ << "kr7q-station: trim-restore: warning: " << shown << ": line " << b->checksum_line
         << ": the checksum does not match; writing it anyway (--ignore-checksum)\n";
  } else if (b->checksum_without_title) {
    err_ << "kr7q-station: trim-restore: note: " << shown << ": " << older_checksum_note() << "\n";
  }
  return kJobDone;
}

Jobs::RestoreTally Jobs::write_and_verify(const TrimBackup& b, TrimForm form) {
  const auto items = trim_items();
  RestoreTally t;
  t.tried = items.size();
  for (size_t i = 0; i < items.size(); ++i) {
    const TrimItem& item = items[i];
    // A power level's form is asked again before its write, as the handset
    // expects; should the answer change, the file's value is coded for it.
    TrimForm used = form;
    int expected = convert_trim_value(item.kind, b.values[i], b.form, form);
    const Exchange wrote = session.restore_trim(item.prg, item.kind, b.values[i], b.form, &expected, &used);
    session.record_trim_write(item.prg, std::to_string(expected), wrote);
    if (!wrote.ok()) {
      t.failed.push_back(std::string(item.name) + ": " + item.prg + " " + words(wrote.result).line);
      // No answer at all: the handset is gone; the rest would only time out too.
      if (wrote.result.outcome == Outcome::kTimeOut) {
        t.tried = i + 1;
        break;
      }
      progress("trim-restore", i + 1, items.size(), item.name);
      continue;
    }
    ++t.written;
    const Exchange read = session.exchange_buffered(item.get);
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
    progress("trim-restore", i + 1, items.size(), item.name);
  }
  end_progress();
  return t;
}

void Jobs::record_backup(const std::string& file, const std::string& text, size_t items, TrimForm form, bool ok) {
  BackupRecord r;
  r.file = file;
  TrimBackup written;
  std::string why;
  if (!text.empty() && parse_trim_file(text, &written, &why)) r.checksum = written.checksum;
  r.items = static_cast<int>(items);
  r.trim_form = trim_form_name(form);
  r.ok = ok;
  sfa.records.session.backup(r);
}

void Jobs::record_restore(const std::string& file, const TrimBackup& b, const RestoreEnd& end) {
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
  sfa.records.session.restore(r);
}

int Jobs::report_and_save(const RestoreTally& t) {
  const auto items = trim_items();
  out_ << t.written << " written, " << t.verified << " verified, " << t.differing.size() << " differing";
  if (!t.failed.empty()) out_ << ", " << t.failed.size() << " failed";
  out_ << " (of " << items.size() << ")\n";
  for (const std::string& d : t.differing) out_ << "differs: " << d << "\n";
  for (const std::string& f : t.failed) out_ << "failed: " << f << "\n";
  if (t.tried < items.size())
    out_ << "not written: the " << items.size() - t.tried << " items after " << items[t.tried - 1].name
         << " (the handset stopped answering)\n";
  if (t.verified != items.size()) {
    out_ << "trim data NOT saved: the handset keeps its saved values after the power-off\n";
    return kJobFailed;
  }
  const Exchange saved = session.save_trim_data();
  if (!saved.ok()) {
    out_ << "SAVE_TRIM_DATA failed: " << words(saved.result).line << "; trim data NOT saved\n";
    return kJobFailed;
  }
  out_ << "trim data saved\n";
  return kJobDone;
}

int Jobs::trim_restore(const std::string& path, const RestoreOptions& how) {
  // Before anything is powered: the whole file read and checked.
  TrimBackup b;
  if (const int status = check_restore_file(path, how, &b); status != kJobDone) return status;
  const std::string shown = excerpt(path, kMaxPathShown);

  return run("trim-restore", [&] {
    if (!power_up("trim-restore")) return kJobFailed;
    const std::string file_imei = header_value(b, "imei");
    const std::string imei = header_text(session.id.nd_imei);
    RestoreEnd end{how.ignore_checksum, false, file_imei != imei, nullptr};
    if (file_imei != imei) {
      if (!how.force) {
        err_ << "kr7q-station: trim-restore: " << shown << " is the backup of IMEI " << excerpt(file_imei)
             << ", this handset is IMEI " << excerpt(imei) << ": nothing written (--force writes it anyway)\n";
        record_restore(path, b, end);
        return kJobRefused;
      }
      err_ << "kr7q-station: trim-restore: writing the backup of IMEI " << excerpt(file_imei) << " into IMEI "
           << excerpt(imei) << " (--force)\n";
    }

    // The values in the handset's form; bits lost only when asked for.
    const std::optional<TrimForm> known = trim_form_or_tell("trim-restore", "; nothing written");
    if (!known) return kJobFailed;
    const TrimForm form = *known;
    if (b.form != form) {
      const std::vector<std::string> lost = values_losing_bits(b, form);
      out_ << shown << " holds " << trim_form_name(b.form) << " values, this handset keeps " << trim_form_name(form)
           << ": converted, " << lost.size() << " value" << (lost.size() == 1 ? "" : "s") << " lost bits\n";
      for (const std::string& l : lost) out_ << "loses bits: " << l << "\n";
      if (!lost.empty() && !how.lossy) {
        const bool one = lost.size() == 1;
        err_ << "kr7q-station: trim-restore: " << lost.size() << (one ? " value of " : " values of ") << shown
             << (one ? " does not fit the " : " do not fit the ")
             << trim_form_name(form) << " form without losing bits: nothing written (--lossy writes "
             << (one ? "it" : "them") << " anyway)\n";
        record_restore(path, b, end);
        return kJobRefused;
      }
      end.lossy = !lost.empty();
    }
    const RestoreTally t = write_and_verify(b, form);
    end.tally = &t;
    record_restore(path, b, end);
    return report_and_save(t);
  });
}

}  // namespace kr7q
