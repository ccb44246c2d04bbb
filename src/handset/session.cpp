#include "handset/session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "record/stamp.h"
#include "trimcode/trim_write.h"

namespace kr7q {

namespace {

// The link's view of a command as a result.
Result result_of(const CommandReport& r) {
  switch (r.outcome) {
    case CommandOutcome::kSent: return {Outcome::kSent};
    case CommandOutcome::kAck: return {Outcome::kAck};
    case CommandOutcome::kAnswer: return {Outcome::kAnswer};
    case CommandOutcome::kNak: return {Outcome::kNak, r.nak_code};
    case CommandOutcome::kTimeOut: return {Outcome::kTimeOut};
    case CommandOutcome::kCutOff: return {Outcome::kCutOff};
    case CommandOutcome::kStopped: return {Outcome::kStopped};
    // The link's code tells a missing start-up frame, silence and a reported power-on status
    // apart.
    case CommandOutcome::kNoStartUp: return Result::from_code(r.code);
    case CommandOutcome::kRefused: {
      // Refused because a command before it failed (the product-type query):
      // the result is that command's, with the reason.
      Result out = r.code == Sfa::kNak ? Result{Outcome::kRefused} : Result::from_code(r.code);
      // The detail may be null, and a std::string must not be built from a null pointer.
      out.reason = r.detail ? r.detail : "";
      return out;
    }
  }
  return {Outcome::kRefused};
}

// What the session record adds to a command's result word.
const char* record_detail(const CommandReport& r) {
  // The link's own detail wins; the fixed texts only fill in when it gave none.
  if (r.detail) return r.detail;
  if (r.outcome == CommandOutcome::kCutOff) return "answer cut off";
  if (r.outcome == CommandOutcome::kNoStartUp) return "no start-up frame";
  return nullptr;
}

}  // namespace

std::vector<uint8_t> Exchange::reply_data() const {
  // Data starts at byte 4, so the four-byte ACK 00 80 01 10 gives an empty vector.
  if (reply.size() <= 4) return {};
  return {reply.begin() + 4, reply.end()};
}

// A negative `from`, or one past the end, gives an empty string. For example, from 10 with n 2
// reads bytes 10 and 11.
std::string Exchange::reply_text(int from, int n) const {
  std::string out;
  for (int i = from; i >= 0 && i < static_cast<int>(reply.size()) && static_cast<int>(out.size()) < n && reply[i] != 0;
       ++i)
    out.push_back(static_cast<char>(reply[static_cast<size_t>(i)]));
  return out;
}

WriteRecord Exchange::write_record() const {
  return {hex_bytes(frame.data(), frame.size()), words(result).record, result.link_code()};
}

Session::Session(Sfa& sfa, LogFile& log, Clock& clock, const int& port232)
    : sfa_(sfa), log_(log), clock_(clock), port232_(port232) {
  init_ver();
  sfa_.set_on_command([this](const CommandReport& r) { on_command(r); });
}

Session::~Session() {
  sfa_.set_on_command(nullptr);
  sfa_.set_stop_waiting(nullptr);
}

void Session::set_stop(std::function<bool()> stop) {
  stop_ = std::move(stop);
  sfa_.set_stop_waiting(stop_);
}

// Every command the link sent or refused, as it happened: into the session
// record, and into the exchange being made.
void Session::on_command(const CommandReport& r) {
  const Result result = result_of(r);
  const ResultWords w = words(result);
  CommandRecord rec{r.name, r.frame, r.frame_len, r.outcome == CommandOutcome::kRefused ? "refused" : w.record.c_str(),
                    r.outcome == CommandOutcome::kNak ? r.nak_code : -1, record_detail(r), nullptr, 0};
  if (r.outcome == CommandOutcome::kAnswer) {
    rec.reply = r.reply;
    rec.reply_len = r.reply_len;
  }
  sfa_.records().session.command(rec);
  if (!current_) return;
  current_->result = result;
  current_->frame.assign(r.frame, r.frame + r.frame_len);
  current_->reply.assign(r.reply, r.reply + r.reply_len);
}

template <class Send>
Exchange Session::run(const char* command, std::vector<uint8_t> data, Send send) {
  Exchange ex;
  ex.command = command ? command : "";
  ex.data = std::move(data);
  // Nothing told by the link: it refused before looking at the command.
  ex.result = {Outcome::kRefused, -1, "the link is not open"};
  // The previous pointer is saved so that an exchange started inside another one does not take
  // over the outer one's reports for good.
  Exchange* outer = std::exchange(current_, &ex);
  send();
  // Must happen before returning, since ex is a local and current_ would otherwise point to a dead
  // object.
  current_ = outer;
  ex.wall_ms = clock_.wall_ms();
  return ex;
}

Exchange Session::exchange(const char* command, std::span<const uint8_t> data, int mode) {
  const size_t n = std::min(data.size(), sfa_.send_buffer().size());
  sfa_.load_send_data(data.first(n));
  return run(command, {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)},
             [&] { sfa_.sfa_send(command, mode); });
}

Exchange Session::exchange_buffered(const char* command, int mode) {
  return run_coded(command, [&] { sfa_.sfa_send(command, mode); });
}

Exchange Session::exchange_prefix(const char* command, std::span<const uint8_t> data) {
  const size_t n = std::min(data.size(), sfa_.send_buffer().size());
  sfa_.load_send_data(data.first(n));
  return run(command, {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)},
             [&] { sfa_.sfa_n_send(command, 0, static_cast<int>(n) - 1); });
}

bool Session::press_key(const char* key) { return sfa_.sfa_send_key(key) == Sfa::kDone; }

template <class Send>
Exchange Session::run_coded(const char* command, Send send) {
  Exchange ex = run(command, {}, send);
  if (ex.frame.size() > 4) ex.data.assign(ex.frame.begin() + 4, ex.frame.end());
  return ex;
}

Exchange Session::program_trim(const char* command, TrimKind kind, int16_t typed) {
  return run_coded(command, [&] { write_typed_trim(sfa_, command, kind, typed); });
}

Exchange Session::program_levels(const char* command, std::span<const uint8_t> levels) {
  return run_coded(command, [&] { write_trim_levels(sfa_, command, levels); });
}

Exchange Session::restore_trim(const char* command, TrimKind kind, int value, TrimForm from, int* written,
                               TrimForm* used) {
  return run_coded(command, [&] { write_trim_value(sfa_, command, kind, value, from, written, used); });
}

void Session::record_trim_write(const std::string& item, const std::string& typed, const Exchange& ex) {
  sfa_.records().session.trim_write(item, typed, ex.write_record());
}

void Session::record_memory_write(const std::string& entry, const Exchange& ex) {
  sfa_.records().session.memory_write(entry, ex.write_record());
}

void Session::note_end(const std::string& how) { sfa_.records().session.note_end(how); }

// ---------------------------------------------------------------------------
// What the handset sends unasked, and the adapter

bool Session::frames_waiting() { return sfa_.sfa_recv_size() > 0; }

std::vector<uint8_t> Session::receive_idle(int timeout, int64_t give_up_ms) {
  if (sfa_.sfa_recv_idle(timeout, give_up_ms) == 0) return {};
  const std::span<const uint8_t> frame = sfa_.last_frame();
  return {frame.begin(), frame.end()};
}

int Session::handset_state() {
  int state = -1;
  sfa_.sfa_status(&state);
  return state;
}

std::array<uint8_t, 4> Session::status_bytes() const {
  const auto report = sfa_.status_report();
  return {report[5], report[6], report[7], report[8]};
}

bool Session::port_lost() { return sfa_.port_lost(); }

bool Session::adapter_present() const { return sfa_.device_present(port232_); }

bool Session::open_as_up(int comno) { return sfa_.sfa_open_as_test_mode(comno) == Sfa::kDone; }

// ---------------------------------------------------------------------------
// Power

Result Session::open_link(int mode) {
  trim_form_.reset();
  product_type_.clear();
  // A power-up starts a session of the record, a failed one included.
  sfa_.records().session.begin(mode);
  const int ret = sfa_.sfa_open(0, port232_, 1, mode);
  if (ret == Sfa::kDone) return {Outcome::kAck};
  Result r = Result::from_code(ret);
  if (ret == Sfa::kFail) r.reason = sfa_.port_failure().words;
  // Off first, then the reason: a key pressed on reading it (F10 again) is
  // acted on, not dropped with those typed during the power-up. The session
  // record ends with the same reason.
  sfa_.records().session.note_end(trimmed(words(r).pane));
  close_link();
  return r;
}

Result Session::power_on(int mode) {
  Result r = open_link(mode);
  if (r.ok()) power_mode_ = 1;
  return r;
}

Session::PowerUp Session::power_up_test_mode(const std::function<void(const PowerEvent&)>& progress) {
  const auto tell = [&](PowerEvent::Kind kind, const char* name = "", Result r = {Outcome::kAck}) {
    if (progress) progress(PowerEvent{kind, name, std::move(r)});
  };
  PowerUp out;
  power_mode_ = 0;
  tell(PowerEvent::Kind::kPoweringUp);
  const long power_time = static_cast<long>(clock_.time_s());

  // Given up at the operator's word: the lines are down already (or go down
  // now), and the pane says so.
  const auto stopped = [&](const Result& r) {
    sfa_.records().session.note_end("POWER-UP STOPPED");
    close_link();
    init_ver();
    out.result = r;
    out.failure = words(r).pane;
    tell(PowerEvent::Kind::kStopped, "", r);
    return out;
  };

  const Result on = open_link(7);
  if (!on.ok()) {
    out.result = on;
    if (on.outcome == Outcome::kStopped) return stopped(on);
    out.failure = words(on).pane;
    if (on.outcome == Outcome::kPortFailure && !on.reason.empty()) out.failure += "\n " + on.reason + " ";
    tell(PowerEvent::Kind::kPowerOnFailed, "", on);
    return out;
  }

  tell(PowerEvent::Kind::kPleaseWait);
  char work[64];
  std::snprintf(work, sizeof work, "POWERUP TIME: %ld", static_cast<long>(clock_.time_s()) - power_time);

  // From now on the handset sends its status reports unasked.
  const Exchange enable = exchange_buffered("ENAB_TI_SCR");
  if (enable.result.outcome == Outcome::kStopped) return stopped(enable.result);
  if (!enable.ok()) {
    // Not ready for test work: switch it off again before telling anyone.
    sfa_.records().session.note_end("STATUS ENABLE FAIL");
    close_link();
    out.enable_failed = true;
    out.result = enable.result;
    out.failure = " STATUS ENABLE FAIL: UNIT OFF ";
    tell(PowerEvent::Kind::kEnableFailed, "ENAB_TI_SCR", enable.result);
    return out;
  }
  log_.log_out(work);

  // The identity fills in as each read succeeds; the first failure abandons
  // the power-up with the identity blank again.
  struct Read {
    const char* name;
    std::function<int()> read;
  };
  const Read reads[] = {
      {"VERSION", [this] { return read_ver(id.nd_version); }},
      {"IMEI", [this] { return read_imei(id.nd_imei); }},
      {"PRODUCT", [this] { return read_prodct(id.nd_prodct_1, id.nd_prodct_2); }},
      {"ST INFO", [this] { return read_stinfo(id.nd_stinfo); }},
  };
  for (const Read& r : reads) {
    if (r.read() == 1) {
      if (std::strcmp(r.name, "ST INFO") != 0) tell(PowerEvent::Kind::kRead, r.name);
      continue;
    }
    if (read_failure_.outcome == Outcome::kStopped) return stopped(read_failure_);
    abandon(r.name);
    out.result = read_failure_;
    out.failure = std::string(" ") + r.name + " READ FAIL ";
    tell(PowerEvent::Kind::kReadFailed, r.name, read_failure_);
    return out;
  }
  sfa_.records().session.identity(identity_record());

  power_mode_ = 1;
  out.up = true;
  out.result = {Outcome::kAck};
  tell(PowerEvent::Kind::kUp);
  return out;
}

Exchange Session::save_trim_data(const SaveWait& wait) {
  // F9 asked for this save: a second F9 must not give it up.
  sfa_.set_stop_waiting(nullptr);
  const int64_t late = sfa_.late_reply_deadline_ms();
  if (wait.give_up && late > clock_.now_ms()) {
    // The answer of the command given up first: only this wait may be given up.
    const auto left = [&] { return std::max<int64_t>(late - clock_.now_ms(), 1); };
    if (wait.counting) wait.counting(left());
    sfa_.set_stop_waiting([&] {
      if (wait.counting) wait.counting(left());
      return wait.give_up();
    });
    const bool over = sfa_.await_late_reply();
    if (over && wait.counting) wait.counting(0);
    // Given up: the save is refused as not sent while the stop is asked for.
    sfa_.set_stop_waiting(over ? std::function<bool()>() : [] { return true; });
  }
  Exchange ex = exchange_buffered("SAVE_TRIM_DATA");
  sfa_.set_stop_waiting(stop_);
  sfa_.records().session.save(ex.write_record());
  return ex;
}

void Session::power_off() {
  power_mode_ = 0;
  trim_form_.reset();
  close_link();
}

void Session::close_link() {
  if (sfa_.port_gone()) sfa_.records().session.note_end("adapter gone");
  const bool closed = sfa_.sfa_close_lines();
  sfa_.records().session.end();
  if (closed) clock_.delay(Sfa::kCloseSettleMs);
}

void Session::abandon(const char* name) {
  power_mode_ = 0;
  trim_form_.reset();
  // The record says why before the close ends it.
  sfa_.records().session.note_end(std::string(name) + " READ FAIL");
  close_link();
  init_ver();
}

// ---------------------------------------------------------------------------
// Identity

void Session::init_ver() {
  // Padding an empty string to a width gives that many blanks plus the NUL, here 19 in a field of
  // 23.
  std::snprintf(id.nd_version, sizeof id.nd_version, "%19s", "");
  std::snprintf(id.nd_imei, sizeof id.nd_imei, "%15s", "");
  std::snprintf(id.nd_prodct_1, sizeof id.nd_prodct_1, "%15s", "");
  std::snprintf(id.nd_prodct_2, sizeof id.nd_prodct_2, "%15s", "");
  std::snprintf(id.nd_stinfo, sizeof id.nd_stinfo, "%31s", "");
}

// Returns 0 so that a read can note its failure and return in one statement. A null log_text logs
// nothing.
int Session::read_failed(const Exchange& ex, const char* log_text) {
  read_failure_ = ex.result;
  if (log_text) log_.log_out(log_text);
  return 0;
}

int Session::read_ver(char* s) {
  const Exchange ex = exchange_buffered("GET_SW_VER");
  if (!ex.ok()) return read_failed(ex, "GET VERSION ERROR");
  // Cuts the answer into bytes 4-9, 10-11, 12-13 and 14-19: ABCDEFGHIJKLMNOP becomes
  // "ABCDEF/GH/IJ/KLMNOP", 19 characters. The bound is the size of id.nd_version, so s must have
  // at least that much room.
  std::snprintf(s, sizeof id.nd_version, "%6.6s/%2.2s/%2.2s/%6.6s", ex.reply_text(4, 6).c_str(),
                ex.reply_text(10, 2).c_str(), ex.reply_text(12, 2).c_str(), ex.reply_text(14, 6).c_str());
  return 1;
}

int Session::read_imei(char* s) {
  const Exchange ex = exchange_buffered("GET_IMEI");
  if (!ex.ok()) return read_failed(ex, "GET IMEI ERROR");
  std::snprintf(s, sizeof id.nd_imei, "%15.15s", ex.reply_text(4, 15).c_str());
  return 1;
}

int Session::read_prodct(char* s1, char* s2) {
  const Exchange one = exchange_buffered("GET_PNUM1");
  if (!one.ok()) return read_failed(one, "GET PRODUCT NUMBER 1 ERROR");
  // Written before the second query is sent, so if that one fails s1 is already new while s2 is
  // untouched.
  std::snprintf(s1, sizeof id.nd_prodct_1, "%-15.15s", one.reply_text(4, 15).c_str());
  const Exchange two = exchange_buffered("GET_PNUM2");
  if (!two.ok()) return read_failed(two, "GET PRODUCT NUMBER 2 ERROR");
  std::snprintf(s2, sizeof id.nd_prodct_2, "%-15.15s", two.reply_text(4, 15).c_str());
  return 1;
}

int Session::read_stinfo(char* s) {
  // Each index from 1 to 13 takes its own exchange and fills one character, s[0] to s[12]. No NUL
  // is written, so s must already hold a terminated text, as init_ver leaves it.
  for (int i = 1; i <= 13; ++i) {
    const uint8_t index = static_cast<uint8_t>(i);
    const Exchange ex = exchange("GET_ST_INFO", {&index, 1});
    if (!ex.ok()) return read_failed(ex, nullptr);
    const std::string c = ex.reply_text(4, 1);
    // A missing or NUL byte becomes a blank, because a NUL would end the text before the later
    // characters.
    s[i - 1] = c.empty() ? ' ' : c[0];
  }
  return 1;
}

IdentityRecord Session::identity_record() {
  IdentityRecord rec{id.nd_imei, id.nd_version, id.nd_prodct_1, id.nd_prodct_2, id.nd_stinfo, "", ""};
  // The trim form follows from the product type; it is asked for only when a
  // record is being kept, so the wire carries nothing extra otherwise.
  if (sfa_.records().session.in_session()) {
    if (const std::optional<TrimForm> form = trim_form()) {
      rec.product_type = product_type_raw_;
      rec.trim_form = trim_form_name(*form);
    }
  }
  return rec;
}

std::optional<TrimForm> Session::trim_form(Result* why) {
  if (trim_form_) return trim_form_;
  TrimForm form = TrimForm::kOneByte;
  const Exchange ex = run_coded("GET_PRD_TYP", [&] { read_trim_form(sfa_, &form); });
  if (!ex.ok()) {
    if (why) *why = ex.result;
    return std::nullopt;
  }
  product_type_raw_ = ex.reply_text(4, 15);
  product_type_ = trimmed(product_type_raw_);
  trim_form_ = form;
  return trim_form_;
}

}  // namespace kr7q
