#include "platform/keymap.h"

#include "platform/cp437.h"
#include "platform/keys.h"

namespace kr7q {

namespace {

using K = KeyBinding;
constexpr K::Kind C = K::kCapability;
constexpr K::Kind S = K::kSequence;

// clang-format off
constexpr KeyBinding kBindings[] = {
    // terminfo: kf1..kf10 plain, kf13.. Shift, kf25.. Ctrl, kf49.. Alt (xterm's
    // numbering: each modifier adds a block of 12 function keys).
    {C, "kf1", key::F(1)},   {C, "kf2", key::F(2)},   {C, "kf3", key::F(3)},   {C, "kf4", key::F(4)},
    {C, "kf5", key::F(5)},   {C, "kf6", key::F(6)},   {C, "kf7", key::F(7)},   {C, "kf8", key::F(8)},
    {C, "kf9", key::F(9)},   {C, "kf10", key::F(10)}, {C, "kf11", key::kF11},  {C, "kf12", key::kF12},
    {C, "kf13", key::ShiftF(1)}, {C, "kf14", key::ShiftF(2)}, {C, "kf15", key::ShiftF(3)},
    {C, "kf16", key::ShiftF(4)}, {C, "kf17", key::ShiftF(5)}, {C, "kf18", key::ShiftF(6)},
    {C, "kf19", key::ShiftF(7)}, {C, "kf20", key::ShiftF(8)}, {C, "kf21", key::ShiftF(9)},
    {C, "kf22", key::ShiftF(10)},
    {C, "kf25", key::CtrlF(1)}, {C, "kf26", key::CtrlF(2)}, {C, "kf27", key::CtrlF(3)},
    {C, "kf28", key::CtrlF(4)}, {C, "kf29", key::CtrlF(5)}, {C, "kf30", key::CtrlF(6)},
    {C, "kf31", key::CtrlF(7)}, {C, "kf32", key::CtrlF(8)}, {C, "kf33", key::CtrlF(9)},
    {C, "kf34", key::CtrlF(10)},
    {C, "kf49", key::AltF(1)}, {C, "kf50", key::AltF(2)}, {C, "kf51", key::AltF(3)},
    {C, "kf52", key::AltF(4)}, {C, "kf53", key::AltF(5)}, {C, "kf54", key::AltF(6)},
    {C, "kf55", key::AltF(7)}, {C, "kf56", key::AltF(8)}, {C, "kf57", key::AltF(9)},
    {C, "kf58", key::AltF(10)},
    {C, "kcuu1", key::kUp}, {C, "kcud1", key::kDown}, {C, "kcub1", key::kLeft}, {C, "kcuf1", key::kRight},
    {C, "kdch1", key::kDel}, {C, "kbs", key::kBackspace}, {C, "kent", key::kEnter},
    // The keypad's corners and centre (7 9 5 1 3), where the entry names them.
    {C, "ka1", key::Char('7')}, {C, "ka3", key::Char('9')}, {C, "kb2", key::Char('5')},
    {C, "kc1", key::Char('1')}, {C, "kc3", key::Char('3')},

    // xterm-style sequences, for entries that lack them (screen, older tmux).
    {S, "\033OP", key::F(1)}, {S, "\033OQ", key::F(2)}, {S, "\033OR", key::F(3)}, {S, "\033OS", key::F(4)},
    {S, "\033[15~", key::F(5)}, {S, "\033[17~", key::F(6)}, {S, "\033[18~", key::F(7)},
    {S, "\033[19~", key::F(8)}, {S, "\033[20~", key::F(9)}, {S, "\033[21~", key::F(10)},
    {S, "\033[23~", key::kF11}, {S, "\033[24~", key::kF12},
    {S, "\033[1;2P", key::ShiftF(1)}, {S, "\033[1;2Q", key::ShiftF(2)}, {S, "\033[1;2R", key::ShiftF(3)},
    {S, "\033[1;2S", key::ShiftF(4)}, {S, "\033[15;2~", key::ShiftF(5)}, {S, "\033[17;2~", key::ShiftF(6)},
    {S, "\033[18;2~", key::ShiftF(7)}, {S, "\033[19;2~", key::ShiftF(8)}, {S, "\033[20;2~", key::ShiftF(9)},
    {S, "\033[21;2~", key::ShiftF(10)},
    {S, "\033[1;5P", key::CtrlF(1)}, {S, "\033[1;5Q", key::CtrlF(2)}, {S, "\033[1;5R", key::CtrlF(3)},
    {S, "\033[1;5S", key::CtrlF(4)}, {S, "\033[15;5~", key::CtrlF(5)}, {S, "\033[17;5~", key::CtrlF(6)},
    {S, "\033[18;5~", key::CtrlF(7)}, {S, "\033[19;5~", key::CtrlF(8)}, {S, "\033[20;5~", key::CtrlF(9)},
    {S, "\033[21;5~", key::CtrlF(10)},
    {S, "\033[1;3P", key::AltF(1)}, {S, "\033[1;3Q", key::AltF(2)}, {S, "\033[1;3R", key::AltF(3)},
    {S, "\033[1;3S", key::AltF(4)}, {S, "\033[15;3~", key::AltF(5)}, {S, "\033[17;3~", key::AltF(6)},
    {S, "\033[18;3~", key::AltF(7)}, {S, "\033[19;3~", key::AltF(8)}, {S, "\033[20;3~", key::AltF(9)},
    {S, "\033[21;3~", key::AltF(10)},
    // Cursor keys in both cursor modes, and Del.
    {S, "\033[A", key::kUp}, {S, "\033[B", key::kDown}, {S, "\033[D", key::kLeft}, {S, "\033[C", key::kRight},
    {S, "\033OA", key::kUp}, {S, "\033OB", key::kDown}, {S, "\033OD", key::kLeft}, {S, "\033OC", key::kRight},
    {S, "\033[3~", key::kDel},
    // The numeric keypad in application mode (xterm, tmux, screen, the Linux
    // console): each key is the character on its cap, as in numeric mode. The
    // Linux console sends "\033Ol" for its +; no PC keypad has the VT comma.
    {S, "\033Op", key::Char('0')}, {S, "\033Oq", key::Char('1')}, {S, "\033Or", key::Char('2')},
    {S, "\033Os", key::Char('3')}, {S, "\033Ot", key::Char('4')}, {S, "\033Ou", key::Char('5')},
    {S, "\033Ov", key::Char('6')}, {S, "\033Ow", key::Char('7')}, {S, "\033Ox", key::Char('8')},
    {S, "\033Oy", key::Char('9')}, {S, "\033OM", key::kEnter},    {S, "\033Oj", key::Char('*')},
    {S, "\033Ok", key::Char('+')}, {S, "\033Ol", key::Char('+')}, {S, "\033Om", key::Char('-')},
    {S, "\033On", key::Char('.')}, {S, "\033Oo", key::Char('/')}, {S, "\033OX", key::Char('=')},

    // The Linux console: F1..F5 as ESC [ [ A..E; Shift-F1..F8 as its F13..F20.
    // It sends nothing for Shift-F9, Shift-F10 or the Ctrl-F keys, and Alt-F
    // switches consoles.
    {S, "\033[[A", key::F(1)}, {S, "\033[[B", key::F(2)}, {S, "\033[[C", key::F(3)},
    {S, "\033[[D", key::F(4)}, {S, "\033[[E", key::F(5)},
    {S, "\033[25~", key::ShiftF(1)}, {S, "\033[26~", key::ShiftF(2)}, {S, "\033[28~", key::ShiftF(3)},
    {S, "\033[29~", key::ShiftF(4)}, {S, "\033[31~", key::ShiftF(5)}, {S, "\033[32~", key::ShiftF(6)},
    {S, "\033[33~", key::ShiftF(7)}, {S, "\033[34~", key::ShiftF(8)},
};

// The Linux console's keypad in application mode, where it differs from
// xterm's: + - * / as "\033Ol", "\033OS", "\033OR", "\033OQ". There those are
// no function keys (its F1 to F5 are "\033[[A".."\033[[E"), so on the console
// they win over xterm's F2 to F4.
constexpr KeyBinding kLinuxConsoleBindings[] = {
    {S, "\033OQ", key::Char('/')}, {S, "\033OR", key::Char('*')}, {S, "\033OS", key::Char('-')},
    {S, "\033Ol", key::Char('+')},
};
// clang-format on

// The scan codes of the characters the PC keyboard has a key for, so a typed
// character gives the word the BIOS would (the console reads only the
// character, but a word is a word).
uint16_t char_word(uint8_t c) {
  switch (c) {
    case 8:
      return key::kBackspace;
    case 9:
      return key::kTab;
    case 13:
      return key::kEnter;
    case 27:
      return key::kEsc;
    case ' ':
      return key::kSpace;
    default:
      return key::Char(c);
  }
}

// Scan codes of the letter and digit keys, for their Alt key words.
constexpr const char* kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr uint8_t kLetterRowScan[] = {0x10, 0x1E, 0x2C};

}  // namespace

std::span<const KeyBinding> key_bindings() { return kBindings; }

std::span<const KeyBinding> linux_console_bindings() { return kLinuxConsoleBindings; }

bool is_linux_console(std::string_view term) { return term == "linux" || term.rfind("linux-", 0) == 0; }

uint16_t key_for_capability(std::string_view name) {
  for (const KeyBinding& b : kBindings)
    if (b.kind == K::kCapability && name == b.text) return b.word;
  return 0;
}

uint16_t key_for_sequence(std::string_view seq) {
  for (const KeyBinding& b : kBindings)
    if (b.kind == K::kSequence && seq == b.text) return b.word;
  return 0;
}

uint16_t key_for_char(char32_t c) {
  if (c == 127 || c == 8) return key::kBackspace;
  if (c == 10 || c == 13) return key::kEnter;
  if (c == 9 || c == 27) return char_word(static_cast<uint8_t>(c));
  if (c >= 0x20 && c < 0x7F) return char_word(static_cast<uint8_t>(c));
  if (c < 0x20) return 0;  // other control characters: no key of the station
  // Outside ASCII: the code-page-437 character, if there is one. Latin-1 bytes
  // from a terminal that is not in UTF-8 arrive as U+0080..U+00FF. 0xFF is no
  // character in the key convention, so the no-break space is dropped too.
  const int b = unicode_to_cp437(c);
  if (b <= 0 || b == 0xFF) return 0;
  return key::Char(static_cast<unsigned char>(b));
}

EscMeaning read_escape(const AfterEsc& next) {
  if (!next.present) return EscMeaning::kEsc;
  // A character that came later than a terminal sends a sequence was typed
  // on its own after the Esc key.
  if (next.gap_ms < 0 || next.gap_ms >= kEscDelayMs) return EscMeaning::kEscThenNext;
  if (next.is_code) return EscMeaning::kEscThenNext;
  if (next.c < 0x20 || next.c == 0x7F) return EscMeaning::kEscThenNext;
  return EscMeaning::kAlt;
}

uint16_t key_for_alt_char(char32_t c) {
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; kLetterRows[row][i] != '\0'; ++i)
      if (static_cast<char32_t>(kLetterRows[row][i]) == c) return key::Alt(kLetterRowScan[row] + i);
  }
  // Alt-1..Alt-9, Alt-0, Alt-minus and Alt-equals: scan codes 0x78..0x83.
  if (c >= '1' && c <= '9') return key::Alt(0x78 + (c - '1'));
  if (c == '0') return key::Alt(0x81);
  if (c == '-') return key::Alt(0x82);
  if (c == '=') return key::Alt(0x83);
  return 0;
}

}  // namespace kr7q
