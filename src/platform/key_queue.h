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
  // Keys the buffer holds; one more is dropped, unless it is F9 or Ctrl-F9.
  static constexpr size_t kCapacity = 16;
  // Room kept beyond kCapacity for F9 and Ctrl-F9, so a full buffer never
  // loses a power-off.
  static constexpr size_t kPowerOffRoom = 4;

  // True for the keys that must act at once however much is typed ahead: F1
  // (leave), F9 (power off) and Ctrl-F9 (end the program).
  static bool is_urgent(uint16_t word);

  // Queues a key word. F1 first drops every key still waiting but F9 and
  // Ctrl-F9, so it is the next key read after a power-off typed before it. F9 and Ctrl-F9 keep the keys typed before them (a prompt
  // waiting for a key reads those first) and are queued even when the buffer
  // is full. Returns false when the word was dropped (the caller beeps).
  bool push(uint16_t word);
  // Removes and returns the oldest key word, 0 when none is waiting.
  uint16_t pop();
  // Whether `word` is queued (it stays queued).
  bool holds(uint16_t word) const;
  // The oldest urgent key queued (F1, F9 or Ctrl-F9), 0 when none is; it
  // stays queued.
  uint16_t urgent() const;
  // Removes the oldest urgent key and every key queued before it, and
  // returns it; 0 (nothing removed) when none is queued.
  uint16_t pop_urgent();
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }
  void clear() { keys_.clear(); }

 private:
  std::deque<uint16_t> keys_;  // oldest first, at most kCapacity + kPowerOffRoom
};

}  // namespace kr7q
