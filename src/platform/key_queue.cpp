#include "platform/key_queue.h"

#include <algorithm>

#include "platform/keys.h"

namespace kr7q {

bool KeyQueue::is_urgent(uint16_t word) {
  return word == key::F(1) || word == key::F(9) || word == key::CtrlF(9);
}

namespace {

bool is_power_off(uint16_t word) { return word == key::F(9) || word == key::CtrlF(9); }

}  // namespace

bool KeyQueue::push(uint16_t word) {
  // F1 drops the keys typed ahead, but never a power-off typed before it: the
  // handset is switched off first, then F1 leaves.
  if (word == key::F(1))
    keys_.erase(std::remove_if(keys_.begin(), keys_.end(), [](uint16_t w) { return !is_power_off(w); }),
                keys_.end());
  const bool power_off = is_power_off(word);
  if (keys_.size() >= (power_off ? kCapacity + kPowerOffRoom : kCapacity)) return false;
  keys_.push_back(word);
  return true;
}

uint16_t KeyQueue::pop() {
  if (keys_.empty()) return 0;
  const uint16_t w = keys_.front();
  keys_.pop_front();
  return w;
}

bool KeyQueue::holds(uint16_t word) const { return std::find(keys_.begin(), keys_.end(), word) != keys_.end(); }

uint16_t KeyQueue::urgent() const {
  const auto it = std::find_if(keys_.begin(), keys_.end(), is_urgent);
  return it == keys_.end() ? 0 : *it;
}

uint16_t KeyQueue::pop_urgent() {
  const auto it = std::find_if(keys_.begin(), keys_.end(), is_urgent);
  if (it == keys_.end()) return 0;
  // Copied before the erase invalidates the iterator; from A, F9, B this returns F9 and leaves B.
  const uint16_t w = *it;
  keys_.erase(keys_.begin(), it + 1);
  return w;
}

}  // namespace kr7q
