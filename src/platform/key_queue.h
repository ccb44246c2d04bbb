#pragma once
// The keyboard buffer between the terminal (or a test's script) and the
// station: bounded as the PC's was, so keys typed far ahead of the handset are
// dropped with a beep instead of being pressed minutes later.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace kr7q {

class KeyQueue {
 public:
  // Keys the buffer holds; one more is dropped.
  static constexpr size_t kCapacity = 16;

  // True for the keys that must act at once however much is typed ahead: F1
  // (leave), F9 (power off) and Ctrl-F9 (end the program).
  static bool is_urgent(uint16_t word);

  // Queues a key word. An urgent key first drops every key still waiting, so
  // it is the next key read. Returns false when the buffer was full and the
  // word was dropped (the caller beeps).
  bool push(uint16_t word);
  // Removes and returns the oldest key word, 0 when none is waiting.
  uint16_t pop();
  // The oldest key word without removing it, 0 when none is waiting.
  uint16_t front() const { return keys_.empty() ? 0 : keys_.front(); }
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }
  void clear() { keys_.clear(); }

 private:
  std::deque<uint16_t> keys_;  // oldest first, at most kCapacity
};

}  // namespace kr7q
