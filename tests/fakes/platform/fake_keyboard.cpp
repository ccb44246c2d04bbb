#include "platform/fake_keyboard.h"

#include <algorithm>

namespace kr7q {

FakeKeyboard::FakeKeyboard(Clock& clock) : clock_(clock) { clock_.add_source(this); }

FakeKeyboard::~FakeKeyboard() { clock_.remove_source(this); }

FakeKeyboard& FakeKeyboard::press(uint16_t word, int gap_ms) {
  script_.push_back(Step{word, gap_ms});
  arm();
  return *this;
}

FakeKeyboard& FakeKeyboard::press(std::initializer_list<uint16_t> words, int gap_ms) {
  for (uint16_t w : words) press(w, gap_ms);
  return *this;
}

FakeKeyboard& FakeKeyboard::type(const char* text, int gap_ms) {
  for (const char* p = text; *p; ++p) press(static_cast<uint16_t>(static_cast<unsigned char>(*p)), gap_ms);
  return *this;
}

FakeKeyboard& FakeKeyboard::at(int64_t when_ms, uint16_t word) {
  timed_.push_back(Timed{when_ms, word});
  std::stable_sort(timed_.begin(), timed_.end(),
                   [](const Timed& a, const Timed& b) { return a.when < b.when; });
  return *this;
}

// The next scripted key is timed from now when nothing of the script is queued
// or on its way: when the script (re)starts, or when the station looks for a
// key again after reading one (it has done what the key asked).
void FakeKeyboard::arm() {
  if (next_script_due_ != kNever || script_.empty()) return;
  next_script_due_ = clock_.now_ms() + script_.front().gap_ms;
}

bool FakeKeyboard::key_waiting() {
  if (queue_.empty()) arm();
  return !queue_.empty();
}

uint16_t FakeKeyboard::read_key() {
  if (queue_.empty()) return 0;
  return queue_.pop();
}

uint16_t FakeKeyboard::read_urgent_key() { return queue_.pop_urgent(); }

int64_t FakeKeyboard::next_due_ms() const {
  int64_t due = next_script_due_;
  if (!timed_.empty()) due = std::min(due, timed_.front().when);
  return due;
}

void FakeKeyboard::run_due(int64_t now_ms) {
  while (!timed_.empty() && timed_.front().when <= now_ms) {
    if (!queue_.push(timed_.front().word)) ++dropped_;
    timed_.pop_front();
  }
  if (next_script_due_ <= now_ms && !script_.empty()) {
    if (!queue_.push(script_.front().word)) ++dropped_;
    script_.pop_front();
    next_script_due_ = kNever;
    // The following key waits for this one to be read.
  }
}

}  // namespace kr7q
