#include "platform/key_queue.h"

#include "platform/keys.h"

namespace kr7q {

bool KeyQueue::is_urgent(uint16_t word) {
  return word == key::F(1) || word == key::F(9) || word == key::CtrlF(9);
}

bool KeyQueue::push(uint16_t word) {
  if (is_urgent(word)) keys_.clear();
  if (keys_.size() >= kCapacity) return false;
  keys_.push_back(word);
  return true;
}

uint16_t KeyQueue::pop() {
  if (keys_.empty()) return 0;
  const uint16_t w = keys_.front();
  keys_.pop_front();
  return w;
}

}  // namespace kr7q
