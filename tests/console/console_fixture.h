#pragma once
// A fresh console for every test: the in-memory screen set up as the modes set
// it up (text_init), scripted keys and the test clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cons.h"
#include "platform/fake_clock.h"
#include "platform/fake_keyboard.h"
#include "platform/keys.h"
#include "platform/screen.h"
#include "support/call_at.h"

namespace kr7q::testing {

struct Console {
  Console() { cons.text_init(); }

  // Lets scripted keys arrive (without reading them).
  void let_keys_arrive(int64_t ms) { clock.advance(ms); }

  std::vector<uint8_t> snapshot() const {
    std::vector<uint8_t> cells(Screen::kCols * Screen::kRows * 2);
    screen.gettext(1, 1, Screen::kCols, Screen::kRows, cells.data());
    return cells;
  }
  // Every cell gets a character and attribute of its own, so a restore that
  // misses or shifts a single cell shows.
  void fill_pattern() {
    for (int row = 1; row <= Screen::kRows; ++row) {
      for (int col = 1; col <= Screen::kCols; ++col) {
        const uint8_t cell[2] = {static_cast<uint8_t>('!' + (row * 7 + col) % 90),
                                 static_cast<uint8_t>((row * 13 + col) & 0x7F)};
        screen.puttext(col, row, col, row, cell);
      }
    }
  }
  text_info state() const {
    text_info t{};
    screen.gettextinfo(&t);
    return t;
  }

  FakeClock clock;
  Screen screen;
  FakeKeyboard keys{clock};
  Cons cons{screen, keys, clock};
};

inline void expect_same_state(const text_info& want, const text_info& got) {
  EXPECT_EQ(want.winleft, got.winleft);
  EXPECT_EQ(want.wintop, got.wintop);
  EXPECT_EQ(want.winright, got.winright);
  EXPECT_EQ(want.winbottom, got.winbottom);
  EXPECT_EQ(want.curx, got.curx);
  EXPECT_EQ(want.cury, got.cury);
  EXPECT_EQ(want.attribute, got.attribute);
}

}  // namespace kr7q::testing
