#pragma once
// Scripted keys for tests. They go through the same bounded KeyQueue as the
// terminal's keys. Each key becomes available a gap after the station looks
// for a key again once it has read the key before (or after the script
// started), the way an operator presses the next key once the screen has
// reacted: a key that takes seconds (a power-up) is over before the next one
// comes. A test that needs a key to arrive at a fixed time (typed while the
// station is busy) gives it with at().
#include <cstdint>
#include <deque>
#include <initializer_list>

#include "platform/clock.h"
#include "platform/key_queue.h"
#include "platform/keyboard.h"

namespace kr7q {

class FakeKeyboard : public Keyboard, public TimedSource {
 public:
  explicit FakeKeyboard(Clock& clock);
  ~FakeKeyboard() override;

  // Queues key words to arrive one after another, each gap_ms after the
  // station has read the one before and looks for the next (100 ms by default).
  FakeKeyboard& press(uint16_t word, int gap_ms = 100);
  FakeKeyboard& press(std::initializer_list<uint16_t> words, int gap_ms = 100);
  // Queues the characters of text as typed keys.
  FakeKeyboard& type(const char* text, int gap_ms = 100);
  // Queues a key to arrive at an absolute time of the clock, whatever happens before.
  FakeKeyboard& at(int64_t when_ms, uint16_t word);

  bool key_waiting() override;
  uint16_t read_key() override;
  bool key_queued(uint16_t word) override { return queue_.holds(word); }
  uint16_t urgent_key() override { return queue_.urgent(); }
  uint16_t read_urgent_key() override;

  int64_t next_due_ms() const override;
  void run_due(int64_t now_ms) override;

  // Keys scripted but not yet arrived, and keys arrived but not yet read.
  size_t pending() const { return script_.size() + timed_.size(); }
  size_t queued() const { return queue_.size(); }
  // Keys dropped because the buffer was full (each one a beep on the PC).
  int dropped() const { return dropped_; }

 private:
  struct Step {
    uint16_t word;
    int gap_ms;
  };
  struct Timed {
    int64_t when;
    uint16_t word;
  };
  void arm();

  Clock& clock_;
  std::deque<Step> script_;
  std::deque<Timed> timed_;
  KeyQueue queue_;                 // keys arrived, not yet read
  int dropped_ = 0;                // keys that found the buffer full
  int64_t next_script_due_ = kNever;
};

}  // namespace kr7q
