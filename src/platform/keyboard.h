#pragma once
#include <cstdint>

namespace kr7q {

// The keyboard queue. Both operations return at once; waiting for a key is done
// with Clock::wait_until, which wakes when a key may have arrived.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key word is queued (it stays queued).
  virtual bool key_waiting() = 0;
  // Removes and returns the next key word (scan << 8 | char), or 0 when none.
  virtual uint16_t read_key() = 0;
  // The next key word without removing it, or 0 when none is queued. An
  // urgent key (F1, F9, Ctrl-F9) drops those queued before it, so it is
  // always the next one: a wait can look for it without taking it.
  virtual uint16_t peek_key() = 0;
};

// A keyboard with no keys, where nothing may wait for one (the jobs, benchmarks).
class NoKeys : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  uint16_t read_key() override { return 0; }
  uint16_t peek_key() override { return 0; }
};

}  // namespace kr7q
