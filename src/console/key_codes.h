#pragma once
// Key codes as Cons::in_key_ hands them out: the character for keys that have
// one, the whole key word (scan code x 256) for the others. They are the key
// words of platform/keys.h seen through in_key_.
#include <cstdint>

#include "platform/keys.h"

namespace kr7q::kc {

// What in_key_ makes of a key word.
constexpr unsigned int code(uint16_t word) {
  const unsigned int low = word & 0xFFu;
  return low != 0 && low != 0xFF ? low : word;
}

constexpr unsigned int kBackspace = code(key::kBackspace);
constexpr unsigned int kTab = code(key::kTab);
constexpr unsigned int kEnter = code(key::kEnter);
constexpr unsigned int kEsc = code(key::kEsc);
constexpr unsigned int kSpace = code(key::kSpace);

constexpr unsigned int kUp = code(key::kUp);
constexpr unsigned int kDown = code(key::kDown);
constexpr unsigned int kLeft = code(key::kLeft);
constexpr unsigned int kRight = code(key::kRight);
constexpr unsigned int kDel = code(key::kDel);

// F1..F10 (n = 1..10) alone or with Shift, Ctrl or Alt.
constexpr unsigned int F(int n) { return code(key::F(n)); }
constexpr unsigned int ShiftF(int n) { return code(key::ShiftF(n)); }
constexpr unsigned int CtrlF(int n) { return code(key::CtrlF(n)); }
constexpr unsigned int AltF(int n) { return code(key::AltF(n)); }

// F1..F10 alone or with Shift, Ctrl or Alt (Shift-F1 to Alt-F10 are one run
// of scan codes).
constexpr bool is_function_key(unsigned int k) {
  const unsigned int scan = k >> 8;
  return k > 0xFF && ((scan >= (key::F(1) >> 8) && scan <= (key::F(10) >> 8)) ||
                         (scan >= (key::ShiftF(1) >> 8) && scan <= (key::AltF(10) >> 8)));
}

}  // namespace kr7q::kc
