#pragma once
// A scripted serial port for link tests. It records every byte the station
// writes and every DTR/RTS change with the clock time, and puts scripted bytes
// on the line: at fixed times, a while after the station has written a given
// frame, or a while after a modem line changed. It runs as a timed source on
// the clock, so a test on the FakeClock sees bytes arrive exactly when planned.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace kr7q::testing {

using Bytes = std::vector<uint8_t>;

class FakeSerial : public SerialDevices, public TimedSource {
 public:
  struct Written {
    uint8_t value;
    int64_t at_ms;
  };
  enum class Line { kDtr, kRts };
  struct LineChange {
    Line line;
    bool high;
    int64_t at_ms;
  };

  explicit FakeSerial(Clock& clock);
  ~FakeSerial() override;
  FakeSerial(const FakeSerial&) = delete;
  FakeSerial& operator=(const FakeSerial&) = delete;

  // --- SerialDevices
  std::unique_ptr<SerialPort> open(int comno, const SerialNote& note) override;
  bool names_its_device() const override { return named_device_; }

  // --- TimedSource
  int64_t next_due_ms() const override;
  void run_due(int64_t now_ms) override;

  // --- Script
  // The port is named by its device path (--device): any COM number opens it.
  void name_device() { named_device_ = true; }
  // Further opens fail; the reason goes to the caller's note, and words are
  // what failure_words() then gives for the pane.
  void refuse_open(std::string why, std::string words = {}) {
    refuse_ = std::move(why);
    refuse_words_ = std::move(words);
  }
  std::string failure_words() const override { return refuse_.empty() ? "" : refuse_words_; }
  // The device has no modem lines (a pseudo-terminal): open notes it once,
  // set_dtr / set_rts return false and change nothing.
  void without_modem_lines(std::string why) { no_lines_ = std::move(why); }
  // Bytes on the line delay_ms from now (all at once, or one every gap_ms).
  void send_after(int64_t delay_ms, const Bytes& bytes, int64_t gap_ms = 0);
  // Bytes on the line at an absolute clock time.
  void send_at(int64_t at_ms, const Bytes& bytes, int64_t gap_ms = 0);
  // Once the station has written `frame` (its last byte just written), reply
  // delay_ms later. times < 0: every time; otherwise that many times.
  void reply_to(const Bytes& frame, const Bytes& reply, int64_t delay_ms = 1, int times = 1);
  // When `line` goes to `high`, put `bytes` on the line delay_ms later (once).
  void on_line(Line line, bool high, const Bytes& bytes, int64_t delay_ms);
  // The device disappears (adapter unplugged): nothing more arrives, the
  // lines cannot be driven, the port's failure_words() is "ADAPTER GONE",
  // close reports an I/O error.
  void unplug() { unplugged_ = true; present_ = false; rx_.clear(); }
  // The device is there again (the adapter plugged back in): the port that
  // went away stays gone, a new open works.
  void replug() { present_ = true; }
  // --- SerialDevices: the device is there unless unplugged and not replugged.
  bool device_present(int comno) const override {
    (void)comno;
    return present_;
  }

  // --- What happened
  const std::vector<Written>& written() const { return written_; }
  Bytes written_bytes() const;
  // The written stream cut into frames by their count bytes (start, channel,
  // count, count more bytes); a trailing cut-off frame is returned as it is.
  std::vector<Bytes> frames() const;
  const std::vector<LineChange>& line_changes() const { return changes_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool port_open() const { return open_; }
  int opens() const { return opens_; }     // successful opens
  int closes() const { return closes_; }   // closes of an open port
  int drains() const { return drains_; }
  int last_comno() const { return last_comno_; }
  size_t bytes_waiting() const { return rx_.size(); }

  // Bytes arriving while this many are waiting are lost.
  static constexpr size_t kRxCapacity = 1000;

 private:
  class Port;
  friend class Port;

  struct Trigger {
    Bytes frame;
    Bytes reply;
    int64_t delay_ms;
    int times;
  };
  struct LineTrigger {
    Line line;
    bool high;
    Bytes bytes;
    int64_t delay_ms;
  };

  void deliver(uint8_t b);
  void write(uint8_t b);
  bool set_line(Line line, bool high);
  int close_port();

  Clock& clock_;
  std::multimap<int64_t, uint8_t> pending_;  // time -> byte, in insertion order per time
  std::deque<uint8_t> rx_;
  std::vector<Written> written_;
  std::vector<LineChange> changes_;
  std::vector<Trigger> triggers_;
  std::vector<LineTrigger> line_triggers_;
  std::string refuse_;
  std::string no_lines_;
  bool unplugged_ = false;
  bool present_ = true;  // device_present(): false from unplug() to replug()
  std::string refuse_words_;  // the pane's words for a refused open
  bool named_device_ = false;
  bool dtr_ = false, rts_ = false, open_ = false;
  int opens_ = 0, closes_ = 0, drains_ = 0, last_comno_ = 0;
};

}  // namespace kr7q::testing
