#pragma once
// Key words as the PC keyboard service delivers them: scan code in the high
// byte, character code in the low byte (0 for keys without one). The console's
// in_key_ turns a word into the program's key code: the character when there
// is one, else the whole word.
#include <cstdint>

namespace kr7q::key {

constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kSpace = 0x3920;

constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;
constexpr uint16_t kLeft = 0x4B00;
constexpr uint16_t kRight = 0x4D00;
constexpr uint16_t kDel = 0x5300;
constexpr uint16_t kF11 = 0x8500;
constexpr uint16_t kF12 = 0x8600;

// n = 1..10
constexpr uint16_t F(int n) { return static_cast<uint16_t>((0x3A + n) << 8); }
constexpr uint16_t ShiftF(int n) { return static_cast<uint16_t>((0x53 + n) << 8); }
constexpr uint16_t CtrlF(int n) { return static_cast<uint16_t>((0x5D + n) << 8); }
constexpr uint16_t AltF(int n) { return static_cast<uint16_t>((0x67 + n) << 8); }

// Alt with a character key: the key's scan code, no character.
constexpr uint16_t Alt(int scan) { return static_cast<uint16_t>(scan << 8); }

// A printable character typed on the terminal: the character in the low byte.
// (The terminal does not tell the scan code; nothing in the station needs it.)
constexpr uint16_t Char(unsigned char c) { return c; }

}  // namespace kr7q::key
