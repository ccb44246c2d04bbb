// The bounded keyboard buffer: type-ahead is capped, and the keys that must
// act at once jump the queue.
#include "platform/key_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/keys.h"

namespace kr7q {
namespace {

std::vector<uint16_t> drain(KeyQueue& q) {
  std::vector<uint16_t> out;
  while (!q.empty()) out.push_back(q.pop());
  return out;
}

TEST(KeyQueue, HoldsSixteenKeysAndDropsTheRest) {
  KeyQueue q;
  int refused = 0;
  for (int i = 0; i < 40; ++i)
    if (!q.push(static_cast<uint16_t>('a' + i % 26))) ++refused;
  EXPECT_EQ(q.size(), KeyQueue::kCapacity);
  EXPECT_EQ(refused, 40 - static_cast<int>(KeyQueue::kCapacity));
  const std::vector<uint16_t> got = drain(q);
  EXPECT_EQ(got.front(), 'a');  // the oldest keys stay, the late ones go
  EXPECT_EQ(got.back(), 'a' + 15);
  EXPECT_EQ(q.pop(), 0);
}

TEST(KeyQueue, UrgentKeysDropWhatIsTypedAheadAndComeNext) {
  struct Row {
    uint16_t word;
    bool urgent;
  } rows[] = {
      {key::F(9), true},      {key::F(1), true},       {key::CtrlF(9), true},
      {key::F(10), false},    {key::ShiftF(1), false}, {'5', false},
      {key::kEsc, false},
  };
  for (const Row& r : rows) {
    KeyQueue q;
    for (int i = 0; i < 20; ++i) q.push('7');  // a full buffer
    EXPECT_EQ(q.push(r.word), r.urgent) << std::hex << r.word;
    if (r.urgent) {
      EXPECT_EQ(drain(q), std::vector<uint16_t>{r.word});
    } else {
      EXPECT_EQ(q.size(), KeyQueue::kCapacity);
      EXPECT_EQ(q.pop(), '7');
    }
  }
}

// A paste of a thousand keys into the scripted keyboard: sixteen wait, the
// rest beep, and an F9 that follows is the very next key read.
TEST(KeyQueue, APasteThenF9LeavesF9First) {
  FakeClock clock;
  FakeKeyboard kb(clock);
  for (int i = 0; i < 1000; ++i) kb.at(FakeClock::kStartMs + 1000, '5');
  kb.at(FakeClock::kStartMs + 1010, key::F(9));
  clock.wait_until(FakeClock::kStartMs + 1005);
  EXPECT_EQ(kb.queued(), KeyQueue::kCapacity);
  EXPECT_EQ(kb.dropped(), 1000 - static_cast<int>(KeyQueue::kCapacity));
  clock.wait_until(FakeClock::kStartMs + 1010);
  EXPECT_EQ(kb.read_key(), key::F(9));
  EXPECT_EQ(kb.read_key(), 0);
}

}  // namespace
}  // namespace kr7q
