/*
 * Plays the far end of a serial line for tests. The station's calls on the port are forwarded to
 * the shared device state, which logs written bytes and line changes with the clock time. A
 * written byte or a line change can match a scripted trigger, which queues reply bytes in pending_
 * by due time. The clock, with which the device registers itself for its lifetime, calls run_due
 * to move due bytes into the receive buffer that read_byte empties. The device must outlive the
 * port it hands out, since the port holds a reference to it.
 */
#include "fake_serial.h"

#include <algorithm>

namespace kr7q::testing {

// The port handed to the station; every call goes to the device's state. After
// close (or once the port is destroyed) it does nothing.
class FakeSerial::Port : public SerialPort {
 public:
  explicit Port(FakeSerial& dev) : dev_(dev) {}
  ~Port() override {
    if (open_) dev_.close_port();
  }
  bool set_dtr(bool high) override { return open_ && dev_.set_line(Line::kDtr, high); }
  bool set_rts(bool high) override { return open_ && dev_.set_line(Line::kRts, high); }
  void write_byte(uint8_t b) override {
    if (open_ && !dev_.unplugged_) dev_.write(b);
  }
  void drain() override {
    if (open_) ++dev_.drains_;
  }
  int bytes_waiting() override { return open_ ? static_cast<int>(dev_.rx_.size()) : 0; }
  int read_byte() override {
    if (!open_ || dev_.rx_.empty()) return -1;
    const uint8_t b = dev_.rx_.front();
    dev_.rx_.pop_front();
    return b;
  }
  int close() override {
    if (!open_) return 0;
    // Cleared first, so a second close or the destructor does not close the device again.
    open_ = false;
    return dev_.close_port();
  }
  std::string failure_words() const override { return open_ && dev_.unplugged_ ? "ADAPTER GONE" : ""; }

 private:
  FakeSerial& dev_;
  bool open_ = true;
};

FakeSerial::FakeSerial(Clock& clock) : clock_(clock) { clock_.add_source(this); }

FakeSerial::~FakeSerial() { clock_.remove_source(this); }

std::unique_ptr<SerialPort> FakeSerial::open(int comno, const SerialNote& note) {
  last_comno_ = comno;
  if (!refuse_.empty()) {
    if (note) note(refuse_);
    return nullptr;
  }
  // An unplugged port still counts as open until it is closed, so a new open is refused up to
  // then.
  if (open_) {
    if (note) note("port busy: already open");
    return nullptr;
  }
  if (!no_lines_.empty() && note) note(no_lines_);
  open_ = true;
  unplugged_ = false;
  // Only received bytes are dropped; those still in pending_ stay scheduled and reach the new port
  // if they fall due while it is open.
  rx_.clear();
  ++opens_;
  return std::make_unique<Port>(*this);
}

int64_t FakeSerial::next_due_ms() const { return pending_.empty() ? kNever : pending_.begin()->first; }

void FakeSerial::run_due(int64_t now_ms) {
  while (!pending_.empty() && pending_.begin()->first <= now_ms) {
    const uint8_t b = pending_.begin()->second;
    pending_.erase(pending_.begin());
    deliver(b);
  }
}

void FakeSerial::deliver(uint8_t b) {
  // A closed or vanished port loses what arrives; a full buffer drops it.
  if (!open_ || unplugged_) return;
  if (rx_.size() < kRxCapacity) rx_.push_back(b);
}

void FakeSerial::send_after(int64_t delay_ms, const Bytes& bytes, int64_t gap_ms) {
  send_at(clock_.now_ms() + delay_ms, bytes, gap_ms);
}

void FakeSerial::send_at(int64_t at_ms, const Bytes& bytes, int64_t gap_ms) {
  int64_t t = at_ms;
  for (uint8_t b : bytes) {
    // Bytes with equal times keep their insertion order, so a gap of 0 preserves the sequence.
    // With at_ms 100 and gap_ms 2, three bytes fall due at 100, 102 and 104.
    pending_.emplace(t, b);
    t += gap_ms;
  }
}

void FakeSerial::reply_to(const Bytes& frame, const Bytes& reply, int64_t delay_ms, int times) {
  triggers_.push_back(Trigger{frame, reply, delay_ms, times});
}

void FakeSerial::on_line(Line line, bool high, const Bytes& bytes, int64_t delay_ms) {
  line_triggers_.push_back(LineTrigger{line, high, bytes, delay_ms});
}

void FakeSerial::write(uint8_t b) {
  written_.push_back(Written{b, clock_.now_ms()});
  for (Trigger& t : triggers_) {
    if (t.times == 0 || t.frame.empty() || t.frame.size() > written_.size()) continue;
    // Compares backwards from the newest byte, so a trigger fires only on the write that completes
    // its frame, whatever came before it.
    const bool match = std::equal(t.frame.rbegin(), t.frame.rend(), written_.rbegin(),
                                  [](uint8_t want, const Written& w) { return want == w.value; });
    if (!match) continue;
    // A negative count is never lowered and so never runs out; a count of 1 drops to 0 and is
    // skipped from then on.
    if (t.times > 0) --t.times;
    send_after(t.delay_ms, t.reply);
  }
}

bool FakeSerial::set_line(Line line, bool high) {
  if (unplugged_ || !no_lines_.empty()) return false;
  bool& state = line == Line::kDtr ? dtr_ : rts_;
  // Setting a line to the level it already has succeeds but logs no change and fires no trigger.
  if (state != high) {
    state = high;
    changes_.push_back(LineChange{line, high, clock_.now_ms()});
    for (auto it = line_triggers_.begin(); it != line_triggers_.end();) {
      if (it->line == line && it->high == high) {
        send_after(it->delay_ms, it->bytes);
        it = line_triggers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return true;
}

int FakeSerial::close_port() {
  open_ = false;
  ++closes_;
  rx_.clear();
  if (unplugged_) return -5;  // the device went away: an I/O error
  // Closing drops both lines, as the real port does.
  set_line(Line::kDtr, false);
  set_line(Line::kRts, false);
  return 0;
}

Bytes FakeSerial::written_bytes() const {
  Bytes out;
  out.reserve(written_.size());
  for (const Written& w : written_) out.push_back(w.value);
  return out;
}

std::vector<Bytes> FakeSerial::frames() const {
  std::vector<Bytes> out;
  const Bytes all = written_bytes();
  size_t i = 0;
  while (i < all.size()) {
    // The third byte counts what follows it: 00 80 01 52 has count 1, so 4 bytes. With fewer than
    // three bytes left there is no count, and the rest is taken whole.
    const size_t len = i + 2 < all.size() ? all[i + 2] + 3u : all.size() - i;
    const size_t end = std::min(all.size(), i + len);
    out.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i), all.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  return out;
}

}  // namespace kr7q::testing
