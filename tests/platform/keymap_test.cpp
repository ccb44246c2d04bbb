// The one table that turns terminal keys into PC key words.
#include "platform/keymap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/keys.h"

namespace kr7q {
namespace {

struct Row {
  const char* text;
  uint16_t word;
};

TEST(Keymap, TerminfoCapabilitiesGiveTheirKeyWords) {
  const Row rows[] = {
      {"kf1", key::F(1)},           {"kf5", key::F(5)},          {"kf10", key::F(10)},
      {"kf11", key::kF11},          {"kf12", key::kF12},         {"kf13", key::ShiftF(1)},
      {"kf16", key::ShiftF(4)},     {"kf22", key::ShiftF(10)},   {"kf25", key::CtrlF(1)},
      {"kf33", key::CtrlF(9)},      {"kf34", key::CtrlF(10)},    {"kf49", key::AltF(1)},
      {"kf58", key::AltF(10)},      {"kcuu1", key::kUp},         {"kcud1", key::kDown},
      {"kcub1", key::kLeft},        {"kcuf1", key::kRight},      {"kdch1", key::kDel},
      {"kbs", key::kBackspace},     {"kent", key::kEnter},       {"ka1", '7'},
      {"kb2", '5'},                 {"kc3", '3'},
      // Shift-F11/F12 and the blocks between the modifiers are no keys of the station.
      {"kf23", 0},                  {"kf24", 0},                 {"kf35", 0},
      {"kf37", 0},                  {"kf59", 0},                 {"khome", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(key_for_capability(r.text), r.word) << r.text;
}

TEST(Keymap, EscapeSequencesOfXtermAndTheLinuxConsole) {
  const Row rows[] = {
      {"\033OP", key::F(1)},            {"\033[21~", key::F(10)},
      {"\033[1;2P", key::ShiftF(1)},    {"\033[1;2S", key::ShiftF(4)},
      {"\033[15;2~", key::ShiftF(5)},   {"\033[21;2~", key::ShiftF(10)},
      {"\033[1;5P", key::CtrlF(1)},     {"\033[15;5~", key::CtrlF(5)},
      {"\033[20;5~", key::CtrlF(9)},    {"\033[1;3P", key::AltF(1)},
      {"\033[21;3~", key::AltF(10)},    {"\033[A", key::kUp},
      {"\033OB", key::kDown},           {"\033[3~", key::kDel},
      {"\033[[A", key::F(1)},           {"\033[[E", key::F(5)},  // Linux console
      {"\033[25~", key::ShiftF(1)},     {"\033[34~", key::ShiftF(8)},
      {"\033[23~", key::kF11},          {"\033[24~", key::kF12},
      {"\033[2~", 0},                   {"\033", 0},
      // The numeric keypad in application mode: what its caps say, never Alt-O
      // and a letter.
      {"\033Op", '0'},                  {"\033Ou", '5'},
      {"\033Oy", '9'},                  {"\033OM", key::kEnter},
      {"\033Ok", '+'},                  {"\033Ol", '+'},
      {"\033Om", '-'},                  {"\033Oj", '*'},
      {"\033Oo", '/'},                  {"\033On", '.'},
  };
  for (const Row& r : rows) EXPECT_EQ(key_for_sequence(r.text), r.word) << std::string(r.text + 1);
}

// On the Linux console the keypad's + - * / in application mode send what
// xterm sends for F2 to F4; there they are the keypad's characters.
TEST(Keymap, LinuxConsoleKeypadBindingsComeFirstOnThatConsoleOnly) {
  std::map<std::string, uint16_t> console;
  for (const KeyBinding& b : linux_console_bindings()) console[b.text] = b.word;
  EXPECT_EQ(console, (std::map<std::string, uint16_t>{
                         {"\033OQ", '/'}, {"\033OR", '*'}, {"\033OS", '-'}, {"\033Ol", '+'}}));
  const struct {
    const char* term;
    bool console;
  } rows[] = {{"linux", true}, {"linux-16color", true}, {"xterm", false}, {"screen.linux", false},
              {"tmux-256color", false}, {"", false}};
  for (const auto& r : rows) EXPECT_EQ(is_linux_console(r.term), r.console) << r.term;
}

TEST(Keymap, NoSequenceOrCapabilityIsBoundTwice) {
  // One entry per text: a second, different meaning would silently lose to the
  // first when the terminal defines its keys.
  std::map<std::pair<int, std::string>, uint16_t> seen;
  for (const KeyBinding& b : key_bindings()) {
    const auto [it, fresh] = seen.emplace(std::make_pair(int(b.kind), std::string(b.text)), b.word);
    EXPECT_TRUE(fresh) << "bound twice: " << (b.text[0] == '\033' ? b.text + 1 : b.text);
  }
}

TEST(Keymap, CharactersGiveTheirKeys) {
  struct CharRow {
    char32_t c;
    uint16_t word;
  } rows[] = {
      {127, key::kBackspace}, {8, key::kBackspace}, {9, key::kTab},      {13, key::kEnter},
      {10, key::kEnter},      {27, key::kEsc},      {' ', key::kSpace},  {'a', 'a'},
      {'5', '5'},             {'~', '~'},
      // Outside ASCII: the code-page-437 character, whether it came as UTF-8
      // (decoded) or as a Latin-1 byte; none for characters CP437 lacks.
      {U'é', 0x82},           {U'Ä', 0x8E},         {U'£', 0x9C},        {U'€', 0},
      {U'中', 0},             {0xA0, 0},            {0, 0},              {1, 0},
  };
  for (const CharRow& r : rows) EXPECT_EQ(key_for_char(r.c), r.word) << static_cast<uint32_t>(r.c);
}

// Alt with a character key is the PC's Alt key word (scan code, no
// character): not an Esc and not the character itself.
TEST(Keymap, AltCharactersGiveThePcAltKeyWords) {
  struct CharRow {
    char32_t c;
    uint16_t word;
  } rows[] = {
      {'q', 0x1000}, {'p', 0x1900}, {'a', 0x1E00}, {'l', 0x2600}, {'x', 0x2D00}, {'X', 0x2D00},
      {'m', 0x3200}, {'1', 0x7800}, {'9', 0x8000}, {'0', 0x8100}, {'-', 0x8200}, {'=', 0x8300},
      {'[', 0},      {' ', 0},      {U'é', 0},     {27, 0},
  };
  for (const CharRow& r : rows) {
    const uint16_t w = key_for_alt_char(r.c);
    EXPECT_EQ(w, r.word) << static_cast<uint32_t>(r.c);
    EXPECT_EQ(w & 0xFF, 0) << static_cast<uint32_t>(r.c);
  }
}

// Esc and a character at once is Alt with it; the Esc key pressed alone, or
// followed by anything that is no character or came later than a terminal
// sends a sequence, stays Esc.
TEST(Keymap, EscOrAltByWhatFollowsAndWhen) {
  struct EscRow {
    AfterEsc next;
    EscMeaning meaning;
  } rows[] = {
      {{false, false, 0, 0}, EscMeaning::kEsc},
      {{true, false, 'x', 0}, EscMeaning::kAlt},
      {{true, false, 'x', kEscDelayMs - 1}, EscMeaning::kAlt},
      {{true, false, 'x', kEscDelayMs}, EscMeaning::kEscThenNext},
      {{true, false, 'x', 1000}, EscMeaning::kEscThenNext},
      {{true, false, 'x', -5}, EscMeaning::kEscThenNext},  // a clock that went back: no guess
      {{true, false, ' ', 0}, EscMeaning::kAlt},           // Alt-Space: no PC word, dropped
      {{true, false, 27, 0}, EscMeaning::kEscThenNext},    // Esc Esc: two Esc keys
      {{true, false, 9, 0}, EscMeaning::kEscThenNext},
      {{true, false, 13, 0}, EscMeaning::kEscThenNext},
      {{true, false, 0x7F, 0}, EscMeaning::kEscThenNext},
      {{true, true, 0x109, 0}, EscMeaning::kEscThenNext},  // a decoded key (F1)
  };
  for (const EscRow& r : rows)
    EXPECT_EQ(read_escape(r.next), r.meaning)
        << static_cast<uint32_t>(r.next.c) << " after " << r.next.gap_ms << " ms";
}

}  // namespace
}  // namespace kr7q
