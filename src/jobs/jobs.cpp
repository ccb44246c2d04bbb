// The jobs without the screen: identify, send, trim backup and restore.
#include "jobs/jobs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "trimproc/backup_file.h"
#include "trimproc/trim_file.h"
#include "trimproc/trim_procedures.h"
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

// The pane's failure text as lines without their outer blanks, joined by "; ".
std::string failure_words(const std::string& pane_text) {
  std::string out;
  size_t pos = 0;
  while (pos <= pane_text.size()) {
    const size_t end = std::min(pane_text.find('\n', pos), pane_text.size());
    const std::string line = trimmed(pane_text.substr(pos, end - pos));
    if (!line.empty()) out += (out.empty() ? "" : "; ") + line;
    pos = end + 1;
  }
  return out;
}

}  // namespace

const char* refused_job_command(std::string_view name) {
  for (const char* refused : kRefusedCommands)
    if (same_command_name(name, refused)) return refused;
  return nullptr;
}

Jobs::Jobs(JobPlatform& p, std::ostream& out, std::ostream& err, bool progress_bar)
    : log(p.env, p.drive_root),
      sfa(p.clock, log, p.serial, p.records),
      port232(p.port232),
      session(sfa, log, p.clock, port232),
      trim(session, p.clock),
      clock_(p.clock),
      out_(out),
      err_(err),
      progress_bar_(progress_bar),
      serial_(p.serial),
      wait_port_s_(p.wait_port_s) {}

void Jobs::open_job(const char* job) {
  sfa.records().session.set_job(job);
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

std::vector<IdentityText> Jobs::identity_fields(const Identity& id, bool with_type) {
  if (!with_type) return identity_texts(id);
  const std::optional<TrimForm> form = session.trim_form();
  const std::string type = session.product_type();
  const std::string form_name = form ? trim_form_name(*form) : "";
  return identity_texts(id, &type, &form_name);
}

void Jobs::print_fields(const std::vector<IdentityText>& fields, bool json) {
  if (json) {
    nlohmann::ordered_json j;
    // Handset texts are bytes, not always UTF-8: written as in the text form.
    for (const auto& [k, v] : fields) j[identity_key(k, '_')] = excerpt(v, 40);
    out_ << j.dump(2) << "\n";
    return;
  }
  for (const auto& [k, v] : fields) out_ << k << ": " << excerpt(v, 40) << "\n";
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
    } else if (same_command_name(entry.inst, "SAVE_TRIM_DATA")) {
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

int Jobs::trim_backup(const std::string& path, bool overwrite) {
  // The file's place is checked before anything is powered; a name made from
  // the handset's IMEI or the time is known only once it is up.
  const bool named_later = backup_name_has_placeholders(path);
  NewFile file;
  // Tells why the file cannot be written at name; returns the job's status.
  const auto cannot_write = [&](const std::string& name, NewFile::Failure why, const std::string& error) {
    const bool exists = why == NewFile::Failure::kExists;
    err_ << "kr7q-station: trim-backup: " << (exists ? "refused to replace " : "cannot write ")
         << excerpt(name, kMaxPathShown) << ": " << error << "\n";
    return exists ? kJobRefused : kJobFileError;
  };
  const auto create = [&](const std::string& name) {
    NewFile::Failure why = NewFile::Failure::kOther;
    std::string error;
    return file.create(name, overwrite, &error, &why) ? kJobDone : cannot_write(name, why, error);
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
      if (!backup_file_name(path, trimmed(id.nd_imei), clock_.wall_ms(), &name, &why)) {
        err_ << "kr7q-station: trim-backup: " << why << "; nothing written\n";
        return kJobRefused;
      }
      if (const int status = create(name); status != kJobDone) return status;
    }
    const TrimProcedures::BackupEnd b =
        trim.backup(file, name, form, [&](size_t done, size_t total, const char* item) {
          progress("trim-backup", done, total, item);
        });
    if (b.kind == TrimProcedures::BackupEnd::Kind::kReadFailed) {
      end_progress();
      err_ << "kr7q-station: trim-backup: reading " << b.failure << "; " << excerpt(name, kMaxPathShown)
           << " untouched\n";
      return kJobFailed;
    }
    // The backup event is in the session before the power-off ends it.
    power_off();
    if (b.kind == TrimProcedures::BackupEnd::Kind::kFileFailed) return cannot_write(name, b.file_failure, b.failure);
    out_ << b.items << " trim items (" << trim_form_name(form) << ") of IMEI " << trimmed(id.nd_imei)
         << " written to " << excerpt(name, kMaxPathShown) << "\n";
    return kJobDone;
  });
}

// ---------------------------------------------------------------------------
// trim-restore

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

int Jobs::report_and_save(const RestoreTally& t) {
  const auto items = trim_items();
  out_ << t.written << " written, " << t.verified << " verified, " << t.differing.size() << " differing";
  if (!t.failed.empty()) out_ << ", " << t.failed.size() << " failed";
  out_ << " (of " << items.size() << ")\n";
  for (const std::string& line : TrimProcedures::tally_lines(t)) out_ << line << "\n";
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
    const std::string imei = trim.handset_imei();
    TrimProcedures::RestoreEnd end{how.ignore_checksum, false, file_imei != imei, nullptr};
    if (file_imei != imei) {
      if (!how.force) {
        err_ << "kr7q-station: trim-restore: " << shown << " is the backup of IMEI " << excerpt(file_imei)
             << ", this handset is IMEI " << excerpt(imei) << ": nothing written (--force writes it anyway)\n";
        trim.record_restore(path, b, end);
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
        trim.record_restore(path, b, end);
        return kJobRefused;
      }
      end.lossy = !lost.empty();
    }
    const RestoreTally t = trim.write_and_verify(b, form, [&](size_t done, size_t total, const char* item) {
      progress("trim-restore", done, total, item);
    });
    end_progress();
    end.tally = &t;
    trim.record_restore(path, b, end);
    return report_and_save(t);
  });
}

}  // namespace kr7q
