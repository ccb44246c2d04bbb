#include "record/session_record.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/file_open.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

using Json = nlohmann::ordered_json;

// More sessions than this in one millisecond means something else is wrong.
constexpr int kMaxSuffix = 100;

const char* mode_name(int mode) {
  switch (mode) {
    case 7: return "test-set";
    case 8: return "normal";
    case 9: return "soft-SIM";
    default: return "unknown";
  }
}

// A session file's name in the records directory.
std::string session_file(const std::string& who, const std::string& stamp, int n) {
  std::string name = who + "-" + stamp;
  if (n > 1) name += "-" + std::to_string(n);
  return name + ".jsonl";
}

// A text from the handset, bytes as they came, with trailing NULs and blanks
// of its fixed-width field dropped.
std::string handset_text(const std::string& s) {
  return latin1_text(trimmed(s));
}

// A new event: its time stamp and kind first; the caller adds the fields.
Json new_event(int64_t ms, const char* kind) {
  Json e;
  e["t"] = utc_stamp(ms);
  e["event"] = kind;
  return e;
}

// The event as one line. ensure_ascii: every character outside ASCII is
// escaped; texts from the handset were turned into characters one byte each,
// so nothing is invalid.
std::string line_of(const Json& e) { return e.dump(-1, ' ', true, Json::error_handler_t::replace) + "\n"; }

// The unit_run value of a session event: its text padded with blanks to
// kRunValueWidth, so that the run number can be written over null in place.
constexpr size_t kRunValueWidth = 10;
std::string pad_run_value(const std::string& v) {
  return v.size() >= kRunValueWidth ? v : v + std::string(kRunValueWidth - v.size(), ' ');
}

}  // namespace

std::string new_session_id() {
  uint8_t b[16] = {};
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // getrandom blocks until the kernel's pool is ready and does not fail
    // otherwise; an id that is not random must never be written as one.
    if (n <= 0) throw std::runtime_error(std::string("no random session id: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (size_t i = 0; i < sizeof b; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[b[i] >> 4];
    id += kHex[b[i] & 0x0F];
  }
  return id;
}

std::string imei_file_part(const std::string& imei) {
  size_t b = 0, e = imei.size();
  while (b < e && (imei[b] == ' ' || imei[b] == '\0')) ++b;
  while (e > b && (imei[e - 1] == ' ' || imei[e - 1] == '\0')) --e;
  std::string out;
  for (size_t i = b; i < e && out.size() < 32; ++i) {
    const auto c = static_cast<unsigned char>(imei[i]);
    // Only letters and digits: a handset's text never becomes a path.
    out += ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) ? static_cast<char>(c)
                                                                                       : '_';
  }
  return out.empty() ? "unknown" : out;
}

SessionRecord::~SessionRecord() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool SessionRecord::open(const std::string& dir, StationInfo info, std::string* error) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int why = errno;
    *error = "cannot use the records directory " + dir + ": " + std::strerror(why);
    // A named directory is never made (a typo must not send records elsewhere).
    if (why == ENOENT) *error += " (make it first, or name the one meant)";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "the records directory " + dir + " is not a directory";
    return false;
  }
  // Held from now on: every session file is created and renamed in this
  // directory, whatever happens to its path meanwhile.
  const int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    *error = "cannot use the records directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  // A probe file shows that session files can be created there.
  const std::string probe = ".kr7q-probe-" + std::to_string(::getpid());
  std::string why;
  const int fd = open_file_at(dir_fd, probe, FileAccess::kCreateNew, &why, 0644);
  if (fd < 0) {
    *error = "cannot write session records into " + dir + ": " + why;
    ::close(dir_fd);
    return false;
  }
  ::close(fd);
  ::unlinkat(dir_fd, probe.c_str(), 0);
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = dir_fd;
  dir_ = dir;
  info_ = std::move(info);
  return true;
}

void SessionRecord::begin(int mode) {
  if (!is_open()) return;
  if (in_session()) {
    note_end("interrupted by a new power-up");
    end();
  }
  end_how_.clear();
  series_ = {};
  torn_ = false;
  size_ = 0;
  limit_ = limit_bytes_;
  truncated_ = false;
  reserved_to_ = 0;
  gap_ = gap_marked_ = false;
  hurt_ = false;
  // One reading of the clock: the file's name and its session event agree.
  const int64_t started = clock_.wall_ms();
  stamp_ = file_stamp(started);
  for (int n = 1; n <= kMaxSuffix && fd_ < 0; ++n) {
    name_ = session_file("unknown", stamp_, n);
    path_ = dir_ + "/" + name_;
    std::string why;
    fd_ = open_file_at(dir_fd_, name_, FileAccess::kCreateNew, &why, 0644);
    if (fd_ < 0 && errno != EEXIST) {
      fail("creating " + path_, errno);
      return;
    }
  }
  if (fd_ < 0) {
    fail("creating a session file in " + dir_, EEXIST);
    return;
  }
  // Held until the file is closed: the upload leaves a file being written.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  id_ = new_session_id();
  restored_.clear();
  Json e = new_event(started, "session");
  e["version"] = info_.version;
  e["bench"] = info_.bench;
  e["device"] = info_.device;
  e["mode"] = mode_name(mode);
  e["schema"] = kRecordSchema;
  e["id"] = id_;
  if (!info_.operator_name.empty()) e["operator"] = latin1_text(info_.operator_name);
  if (!job_.empty()) e["job"] = job_;
  if (info_.slot > 0) e["slot"] = info_.slot;
  std::string first = line_of(e);
  unit_run_ = nullptr;
  unit_run_at_ = -1;
  if (next_unit_) {
    // A loop's unit: the scan, and a run number of fixed width that is filled
    // in once the IMEI is known (the line stays one valid event throughout).
    if (!next_unit_->scanned.empty()) {
      Json scan;
      scan["scanned"] = latin1_text(next_unit_->scanned);
      const std::string text = scan.dump(-1, ' ', true, Json::error_handler_t::replace);
      first.insert(first.size() - 2, "," + text.substr(1, text.size() - 2));
    }
    const std::string field = ",\"unit_run\":";
    first.insert(first.size() - 2, field + pad_run_value("null"));
    unit_run_at_ = static_cast<int64_t>(first.size() - 2 - kRunValueWidth);
    unit_run_ = std::move(next_unit_->unit_run);
    next_unit_.reset();
  }
  int err = room_for(static_cast<int64_t>(first.size())) ? put_line(first) : errno;
  if (err != 0) {
    lose_session(err);
    return;
  }
  if (plan_) {
    Json p = new_event(started, "plan");
    p["name"] = latin1_text(plan_->name);
    p["file"] = latin1_text(plan_->file);
    p["sha256"] = plan_->sha256;
    p["steps"] = plan_->steps;
    write_line(line_of(p));
  }
}

void SessionRecord::lose_session(int err) {
  // Not even the first line: no empty file is left behind, and the session
  // is told as lost.
  ::close(fd_);
  fd_ = -1;
  ::unlinkat(dir_fd_, name_.c_str(), 0);
  count_hurt();
  ++lost_sessions_;
  const std::string why = "session records incomplete (no room for a session's record in " + dir_ + ": " +
                          std::strerror(err) + ")";
  if (problem_.empty() || !loss_why_.empty()) {
    loss_why_ = loss_why_.empty() ? why : loss_why_;
    tell_loss();
  }
  path_.clear();
}

void SessionRecord::tell_loss() {
  // A whole session lost is told as such, not as one event.
  std::string counts;
  if (lost_sessions_ > 0)
    counts = std::to_string(lost_sessions_) + (lost_sessions_ == 1 ? " session record" : " session records") + " lost";
  if (lost_ > 0)
    counts += (counts.empty() ? "" : ", ") + std::to_string(lost_) + (lost_ == 1 ? " event" : " events") + " left out";
  problem_ = loss_why_ + ": " + counts;
}

void SessionRecord::identity(const IdentityRecord& id) {
  if (!in_session()) return;
  flush_series();
  Json e = new_event(clock_.wall_ms(), "identity");
  e["imei"] = handset_text(id.imei);
  e["sw_version"] = handset_text(id.sw_version);
  e["product_1"] = handset_text(id.product_1);
  e["product_2"] = handset_text(id.product_2);
  e["station_info"] = handset_text(id.station_info);
  if (!id.product_type.empty()) e["product_type"] = handset_text(id.product_type);
  if (!id.trim_form.empty()) e["trim_form"] = id.trim_form;
  write_line(line_of(e));
  rename_for(id.imei);
  fill_unit_run(id.imei);
}

void SessionRecord::fill_unit_run(const std::string& imei) {
  if (!unit_run_ || unit_run_at_ < 0 || fd_ < 0) return;
  const std::function<int(const std::string&)> ask = std::move(unit_run_);
  unit_run_ = nullptr;
  size_t b = 0, e = imei.size();
  while (b < e && imei[b] == ' ') ++b;
  while (e > b && imei[e - 1] == ' ') --e;
  if (b == e) return;
  const std::string value = pad_run_value(std::to_string(ask(imei.substr(b, e - b))));
  // The session's own descriptor appends; a second one writes in place.
  bool done = false;
  const int fd = value.size() == kRunValueWidth ? ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
  if (fd >= 0) {
    done = ::pwrite(fd, value.data(), value.size(), static_cast<off_t>(unit_run_at_)) ==
           static_cast<ssize_t>(value.size());
    ::close(fd);
  }
  if (!done && problem_.empty())
    problem_ = "the session record " + path_ + " keeps \"unit_run\": null (it could not be filled in)";
  unit_run_at_ = -1;
}

void SessionRecord::command(const CommandRecord& c) {
  if (!in_session()) return;
  if (series_.open && c.name && series_.command == c.name) {
    // The loop's own command: counted into the second it falls in.
    series_window();
    ++series_.commands;
    const std::string word = c.result ? c.result : "refused";
    if (word == "nak") ++series_.naks;
    if (word == "refused") ++series_.refused;
    if (word == "time-out") ++series_.time_outs;
    return;
  }
  // Anything else keeps the file in time order: the series' window goes first.
  flush_series();
  Json e = new_event(clock_.wall_ms(), "command");
  e["name"] = latin1_text(c.name ? c.name : "");
  const std::string frame = hex_bytes(c.frame, c.frame_len);
  if (c.frame_len > 0) {
    e["frame"] = frame;
    // The data: everything after the message id.
    e["data"] = c.frame_len > 4 ? hex_bytes(c.frame + 4, c.frame_len - 4) : "";
  }
  e["result"] = c.result ? c.result : "refused";
  if (c.nak_code >= 0) e["nak_code"] = c.nak_code;
  if (c.detail) e["detail"] = c.detail;
  if (c.reply_len > 0) e["reply"] = hex_bytes(c.reply, c.reply_len);
  write_bulk(line_of(e));
}

void SessionRecord::measurement(const std::string& item, const std::string& value, const std::string& unit,
                                std::optional<double> number) {
  if (!in_session()) return;
  flush_series();
  Json e = new_event(clock_.wall_ms(), "measurement");
  e["item"] = latin1_text(item);
  e["value"] = latin1_text(value);
  if (number && std::isfinite(*number)) e["number"] = *number;
  if (!unit.empty()) e["unit"] = unit;
  write_bulk(line_of(e));
}

void SessionRecord::begin_series(const std::string& item, const std::string& command, const std::string& unit) {
  if (!in_session()) return;
  end_series();
  series_ = {};
  series_.open = true;
  series_.item = item;
  series_.command = command;
  series_.unit = unit;
}

void SessionRecord::series_value(double value) {
  if (!series_.open) return;
  series_window();
  if (series_.count == 0) {
    series_.first = series_.min = series_.max = value;
  } else {
    series_.min = std::min(series_.min, value);
    series_.max = std::max(series_.max, value);
  }
  series_.last = value;
  series_.sum += value;
  ++series_.count;
}

void SessionRecord::end_series() {
  if (!series_.open) return;
  flush_series();
  series_ = {};
}

void SessionRecord::series_window() {
  const int64_t now = clock_.now_ms();
  if ((series_.count > 0 || series_.commands > 0) && now - series_.from_ms >= kFoldMs) flush_series();
  if (series_.count == 0 && series_.commands == 0) {
    series_.from_ms = now;
    series_.from_wall = clock_.wall_ms();
  }
}

void SessionRecord::flush_series() {
  Series& s = series_;
  if (!s.open || (s.count == 0 && s.commands == 0)) return;
  Json e = new_event(s.from_wall, "measurement");
  e["item"] = latin1_text(s.item);
  if (!s.unit.empty()) e["unit"] = s.unit;
  e["count"] = s.count;
  if (s.count > 0) {
    e["first"] = s.first;
    e["last"] = s.last;
    e["min"] = s.min;
    e["max"] = s.max;
    // Two decimals are more than any reading here carries.
    e["mean"] = std::round(s.sum / static_cast<double>(s.count) * 100.0) / 100.0;
  }
  e["commands"] = s.commands;
  if (s.naks > 0) e["naks"] = s.naks;
  if (s.time_outs > 0) e["time_outs"] = s.time_outs;
  if (s.refused > 0) e["refused"] = s.refused;
  s.count = s.commands = s.naks = s.time_outs = s.refused = 0;
  s.sum = 0;
  write_bulk(line_of(e));
}

void SessionRecord::trim_write(const std::string& item, const std::string& typed, const WriteRecord& w) {
  if (!in_session()) return;
  flush_series();
  Json e = new_event(clock_.wall_ms(), "trim_write");
  e["item"] = latin1_text(item);
  e["value"] = latin1_text(typed);
  e["bytes"] = w.bytes;
  e["result"] = w.result;
  e["code"] = w.code;
  write_line(line_of(e));
}

void SessionRecord::memory_write(const std::string& entry, const WriteRecord& w) {
  if (!in_session()) return;
  flush_series();
  Json e = new_event(clock_.wall_ms(), "memory_write");
  e["entry"] = latin1_text(entry);
  e["bytes"] = w.bytes;
  e["result"] = w.result;
  e["code"] = w.code;
  write_line(line_of(e));
}

void SessionRecord::save(const WriteRecord& w) {
  if (!in_session()) return;
  flush_series();
  Json e = new_event(clock_.wall_ms(), "save");
  e["result"] = w.result;
  e["code"] = w.code;
  if (!restored_.empty()) e["after_restore"] = restored_;
  write_line(line_of(e));
}

void SessionRecord::backup(const BackupRecord& b) {
  if (!in_session()) return;
  flush_series();
  Json e = new_event(clock_.wall_ms(), "backup");
  e["file"] = latin1_text(b.file);
  e["checksum"] = b.checksum;
  e["items"] = b.items;
  e["trim_form"] = b.trim_form;
  e["result"] = b.ok ? "ok" : "failed";
  write_line(line_of(e));
}

void SessionRecord::restore(const RestoreRecord& r) {
  if (!in_session()) return;
  flush_series();
  Json e = new_event(clock_.wall_ms(), "restore");
  e["file"] = latin1_text(r.file);
  e["checksum"] = r.checksum;
  e["checksum_state"] = r.checksum_state;
  e["items"] = r.items;
  e["written"] = r.written;
  e["verified"] = r.verified;
  e["lossy"] = r.lossy;
  e["other_imei"] = r.other_imei;
  write_line(line_of(e));
  // Nothing written changes nothing a save would keep.
  if (r.written > 0) restored_ = r.items > 0 && r.verified == r.items ? "verified" : "unverified";
}

void SessionRecord::step(const StepRecord& s) {
  if (!in_session()) return;
  // A number the JSON text cannot hold (never a reading's) is left out.
  const auto number = [](Json& e, const char* key, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) e[key] = *v;
  };
  Json e = new_event(clock_.wall_ms(), "step");
  e["number"] = s.number;
  e["name"] = latin1_text(s.name);
  e["kind"] = s.kind;
  e["verdict"] = s.verdict;
  e["value_text"] = latin1_text(s.value_text);
  if (!s.limits_text.empty()) e["limits_text"] = latin1_text(s.limits_text);
  if (!s.detail.empty()) e["detail"] = latin1_text(s.detail);
  if (s.reading_text) e["value"] = latin1_text(*s.reading_text);
  else number(e, "value", s.reading);
  if (!s.unit.empty()) e["unit"] = latin1_text(s.unit);
  if (s.equals_text) {
    e["equals"] = latin1_text(*s.equals_text);
  } else if (s.equals) {
    number(e, "equals", s.equals);
  } else {
    number(e, "low", s.low);
    number(e, "high", s.high);
  }
  if (!s.raw.empty()) e["raw"] = s.raw;
  e["attempt"] = s.attempt;
  e["ms"] = s.ms;
  write_line(line_of(e));
}

void SessionRecord::verdict(const VerdictRecord& v) {
  if (!in_session()) return;
  Json e = new_event(clock_.wall_ms(), "verdict");
  e["plan"] = latin1_text(v.plan);
  e["verdict"] = v.verdict;
  e["status"] = v.status;
  // Always present: empty when no step did.
  e["first_failed"] = latin1_text(v.first_failed);
  e["first_fail"] = latin1_text(v.first_fail);
  e["first_error"] = latin1_text(v.first_error);
  e["counts"] = {{"pass", v.pass}, {"fail", v.fail}, {"error", v.error}, {"not-run", v.not_run}};
  write_line(line_of(e));
}

void SessionRecord::note_end(const std::string& how) {
  if (in_session() && end_how_.empty()) end_how_ = how;
}

void SessionRecord::end() {
  if (!in_session()) return;
  end_series();
  if (gap_ && !gap_marked_) mark_cut_off();
  Json e = new_event(clock_.wall_ms(), "end");
  e["how"] = latin1_text(end_how_.empty() ? "power-off" : end_how_);
  write_line(line_of(e), /*tail=*/true);
  if (fd_ >= 0) {
    // The room kept ahead is given back.
    if (can_reserve_ && reserved_to_ > size_)
      ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(size_),
                  static_cast<off_t>(reserved_to_ - size_));
    // The session is complete: have it on the disk, not only in the cache.
    ::fdatasync(fd_);
    ::close(fd_);
  }
  fd_ = -1;
  if (on_closed_) on_closed_(path_);
}

void SessionRecord::write_bulk(const std::string& text) {
  if (truncated_) return;
  if (size_ + static_cast<int64_t>(text.size()) <= limit_) {
    write_line(text);
    return;
  }
  truncated_ = true;
  Json e = new_event(clock_.wall_ms(), "truncated");
  e["limit_bytes"] = limit_;
  e["left_out"] = "command and measurement events";
  write_line(line_of(e));
}

bool SessionRecord::room_for(int64_t bytes) {
  const int64_t need = size_ + bytes + kTailBytes;
  if (need <= reserved_to_) return true;
  // The process's file-size limit is the disk's edge as well.
  rlimit lim{};
  int64_t upto = need + kChunkBytes;
  if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    const auto max = static_cast<int64_t>(lim.rlim_cur);
    if (need > max) {
      errno = EFBIG;
      return false;
    }
    upto = std::min(upto, max);
  }
  if (can_reserve_) {
    const off_t from = static_cast<off_t>(std::max(reserved_to_, size_));
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, from, static_cast<off_t>(upto) - from) != 0) {
      if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return false;
      can_reserve_ = false;  // a file system that does not allocate ahead: the writes tell
    }
  }
  reserved_to_ = upto;
  return true;
}

void SessionRecord::mark_cut_off() {
  Json e = new_event(clock_.wall_ms(), "cut_off");
  e["why"] = "no room on the disk: events left out from here";
  gap_marked_ = put_line(line_of(e)) == 0;
}

void SessionRecord::count_hurt() {
  if (hurt_) return;
  hurt_ = true;
  ++incomplete_;
}

void SessionRecord::lose_event(int err) {
  ++lost_;
  gap_ = true;
  count_hurt();
  // Told once, with the count of events lost; later events are still tried,
  // so the record loses no more than it must.
  if (problem_.empty()) loss_why_ = "session records incomplete (writing " + path_ + ": " + std::strerror(err) + ")";
  if (problem_.empty() || !loss_why_.empty()) tell_loss();
}

bool SessionRecord::write_line(const std::string& text, bool tail) {
  if (fd_ < 0) return false;
  if (!tail && !room_for(static_cast<int64_t>(text.size()) + 1)) {
    // What room is left is kept for the record's last lines.
    lose_event(errno);
    if (!gap_marked_) mark_cut_off();
    return false;
  }
  // Room again after a gap whose mark could not be written: it goes first.
  if (!tail && gap_ && !gap_marked_) mark_cut_off();
  const int err = put_line(text);
  if (err != 0) {
    lose_event(err);
    return false;
  }
  if (!tail) gap_ = gap_marked_ = false;
  return true;
}

int SessionRecord::put_line(const std::string& text) {
  // After a cut line that could not be undone the next one starts on a line
  // of its own, so only the cut line is damaged.
  const std::string line = torn_ ? "\n" + text : text;
  const int64_t start = size_;
  size_t done = 0;
  int err = 0;
  while (done < line.size()) {
    const ssize_t w = ::write(fd_, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (done == line.size()) {
    size_ += static_cast<int64_t>(done);
    torn_ = false;
    return 0;
  }
  // The disk took part of the line (a full disk): cut it off again, so the
  // record holds whole events only.
  if (done > 0) {
    if (::ftruncate(fd_, static_cast<off_t>(start)) == 0) {
      done = 0;
    } else {
      torn_ = true;
    }
  }
  size_ = start + static_cast<int64_t>(done);
  return err;
}

void SessionRecord::rename_for(const std::string& imei) {
  if (!in_session()) return;
  const std::string who = imei_file_part(imei);
  if (who == "unknown") return;
  for (int n = 1; n <= kMaxSuffix; ++n) {
    const std::string to = session_file(who, stamp_, n);
    // Never over an existing file: a record is never lost to another.
    if (rename_no_replace(dir_fd_, name_, to)) {
      name_ = to;
      path_ = dir_ + "/" + to;
      return;
    }
    if (errno == EEXIST) continue;
    if (problem_.empty()) problem_ = "the session record " + path_ + " kept its name: " + std::strerror(errno);
    count_hurt();
    return;
  }
}

void SessionRecord::fail(const std::string& what, int err) {
  if (problem_.empty()) problem_ = "session records stopped (" + what + ": " + std::strerror(err) + ")";
  count_hurt();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kr7q
