#pragma once
#include <cstdint>

#include "platform/keys.h"

namespace kr7q {

// The keyboard queue. Every operation returns at once; waiting for a key is
// done with Clock::wait_until, which wakes when a key may have arrived.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key word is queued (it stays queued).
  virtual bool key_waiting() = 0;
  // Removes and returns the next key word (scan << 8 | char), or 0 when none.
  virtual uint16_t read_key() = 0;
  // Whether `word` is queued anywhere (it stays queued). Cheap: no system
  // call, a look at the few keys queued.
  virtual bool key_queued(uint16_t word) = 0;
  // The oldest urgent key queued (F1, F9 or Ctrl-F9), 0 when none; it stays
  // queued.
  virtual uint16_t urgent_key() = 0;
  // Removes the oldest urgent key with every key queued before it and
  // returns it; 0, removing nothing, when none is queued.
  virtual uint16_t read_urgent_key() = 0;

  // Whether F9 or Ctrl-F9 waits to be read (both stay queued): what a wait
  // that reads no keys asks to know whether to give up.
  bool power_off_waiting() { return key_queued(key::F(9)) || key_queued(key::CtrlF(9)); }
};

// A keyboard with no keys, where nothing may wait for one (the jobs, benchmarks).
class NoKeys : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  uint16_t read_key() override { return 0; }
  bool key_queued(uint16_t) override { return false; }
  uint16_t urgent_key() override { return 0; }
  uint16_t read_urgent_key() override { return 0; }
};

}  // namespace kr7q
