#pragma once
// Key codes as Cons::in_key_ hands them out: the character for keys that have
// one, the whole key word (scan code x 256) for the others.
#include <cstdint>

namespace kr7q::kc {

constexpr unsigned int kBackspace = 8;
constexpr unsigned int kTab = 9;
constexpr unsigned int kEnter = 13;
constexpr unsigned int kEsc = 27;
constexpr unsigned int kSpace = 32;

constexpr unsigned int kUp = 0x4800;
constexpr unsigned int kDown = 0x5000;
constexpr unsigned int kLeft = 0x4B00;
constexpr unsigned int kRight = 0x4D00;
constexpr unsigned int kDel = 0x5300;

// F1..F10 alone or with Shift, Ctrl or Alt: scan codes 0x3B-0x44 and 0x54-0x71.
constexpr bool is_function_key(unsigned int code) {
  const unsigned int scan = code >> 8;
  return code > 0xFF && ((scan >= 0x3B && scan <= 0x44) || (scan >= 0x54 && scan <= 0x71));
}

}  // namespace kr7q::kc
