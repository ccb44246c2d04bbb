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

// Into a full buffer: F1 drops what is typed ahead and comes next; F9 and
// Ctrl-F9 keep it (a waiting prompt reads it first) and still find room;
// every other key is dropped.
TEST(KeyQueue, UrgentKeysIntoAFullBuffer) {
  struct Row {
    uint16_t word;
    bool queued;
    size_t kept_ahead;
  } rows[] = {
      {key::F(9), true, KeyQueue::kCapacity}, {key::CtrlF(9), true, KeyQueue::kCapacity},
      {key::F(1), true, 0},                   {key::F(10), false, 0},
      {key::ShiftF(1), false, 0},             {'5', false, 0},
      {key::kEsc, false, 0},
  };
  for (const Row& r : rows) {
    KeyQueue q;
    for (int i = 0; i < 20; ++i) q.push('7');
    EXPECT_EQ(q.push(r.word), r.queued) << std::hex << r.word;
    if (!r.queued) {
      EXPECT_EQ(q.size(), KeyQueue::kCapacity);
      EXPECT_EQ(q.pop(), '7');
      continue;
    }
    EXPECT_EQ(q.size(), r.kept_ahead + 1) << std::hex << r.word;
    EXPECT_EQ(q.urgent(), r.word);
    EXPECT_TRUE(q.holds(r.word));
    EXPECT_EQ(q.pop_urgent(), r.word);
    EXPECT_TRUE(q.empty());
  }
}

// Read in order, the keys typed before F9 come first; taken as urgent, F9
// comes at once with them gone and what follows it kept.
TEST(KeyQueue, F9KeepsItsPlace) {
  KeyQueue q;
  for (uint16_t w : {uint16_t{'a'}, key::kSpace, key::F(9), uint16_t{'b'}}) q.push(w);
  KeyQueue copy = q;
  EXPECT_EQ(drain(copy), (std::vector<uint16_t>{'a', key::kSpace, key::F(9), 'b'}));
  EXPECT_FALSE(q.holds(key::CtrlF(9)));
  EXPECT_EQ(q.pop_urgent(), key::F(9));
  EXPECT_EQ(drain(q), std::vector<uint16_t>{'b'});
  EXPECT_EQ(q.pop_urgent(), 0);
  EXPECT_EQ(q.urgent(), 0);
}

// F1 drops the keys typed ahead, but an F9 or Ctrl-F9 typed before it is
// kept and taken first: the handset goes off, then F1 leaves.
TEST(KeyQueue, F1KeepsAPowerOffTypedBeforeIt) {
  const struct {
    std::vector<uint16_t> typed;
    std::vector<uint16_t> urgent_order;  // pop_urgent, one after another
  } rows[] = {
      {{'1', key::F(9), '2', key::F(1)}, {key::F(9), key::F(1)}},
      {{key::CtrlF(9), key::F(1)}, {key::CtrlF(9), key::F(1)}},
      {{'1', '2', key::F(1)}, {key::F(1)}},
  };
  for (const auto& r : rows) {
    KeyQueue q;
    for (uint16_t w : r.typed) q.push(w);
    std::vector<uint16_t> got;
    while (const uint16_t w = q.pop_urgent()) got.push_back(w);
    EXPECT_EQ(got, r.urgent_order);
    EXPECT_TRUE(q.empty());
  }
}

// A held-down F9 cannot fill the room kept for it without end.
TEST(KeyQueue, PowerOffRoomIsBounded) {
  KeyQueue q;
  for (int i = 0; i < 16; ++i) q.push('7');
  int queued = 0;
  for (int i = 0; i < 10; ++i) queued += q.push(key::F(9)) ? 1 : 0;
  EXPECT_EQ(queued, static_cast<int>(KeyQueue::kPowerOffRoom));
}

// A paste of a thousand keys into the scripted keyboard: sixteen wait, the
// rest beep, and an F9 that follows is the very next key a mode's loop reads.
TEST(KeyQueue, APasteThenF9LeavesF9First) {
  FakeClock clock;
  FakeKeyboard kb(clock);
  for (int i = 0; i < 1000; ++i) kb.at(FakeClock::kStartMs + 1000, '5');
  kb.at(FakeClock::kStartMs + 1010, key::F(9));
  clock.wait_until(FakeClock::kStartMs + 1005);
  EXPECT_EQ(kb.queued(), KeyQueue::kCapacity);
  EXPECT_EQ(kb.dropped(), 1000 - static_cast<int>(KeyQueue::kCapacity));
  clock.wait_until(FakeClock::kStartMs + 1010);
  EXPECT_TRUE(kb.power_off_waiting());
  EXPECT_EQ(kb.urgent_key(), key::F(9));
  EXPECT_EQ(kb.read_urgent_key(), key::F(9));
  EXPECT_FALSE(kb.key_waiting());
}

}  // namespace
}  // namespace kr7q
