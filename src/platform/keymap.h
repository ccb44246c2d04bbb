#pragma once
// How terminal input becomes the PC keyboard's key words (platform/keys.h).
//
// One table holds every key the station understands, by terminfo capability
// name (what the terminal's entry says the key sends) or by escape sequence
// (what xterm-style terminals and the Linux console send where their terminfo
// entry does not say: screen and tmux entries list no Shift-, Ctrl- or Alt-F
// keys, for example). The terminal defines the sequences its entry lacks.
// Single characters are mapped by key_for_char.
#include <cstdint>
#include <span>
#include <string_view>

namespace kr7q {

struct KeyBinding {
  enum Kind { kCapability, kSequence };
  Kind kind;
  const char* text;  // capability name ("kf13") or the bytes the key sends
  uint16_t word;     // the key word the station gets
};

// Every binding, capabilities first.
std::span<const KeyBinding> key_bindings();

// Sequences the Linux console sends with another meaning than xterm's (its
// keypad in application mode); a terminal of that type binds these first.
std::span<const KeyBinding> linux_console_bindings();
// True for the Linux console's terminal types ("linux", "linux-16color", ...).
bool is_linux_console(std::string_view term);

// The key word for a terminfo capability or an escape sequence, 0 when the
// table has none.
uint16_t key_for_capability(std::string_view name);
uint16_t key_for_sequence(std::string_view seq);

// The key word for one character read from the terminal (a byte, or a Unicode
// character decoded from UTF-8 input): 8 and 127 are Backspace, 9 Tab, 10 and
// 13 Enter, 27 Esc, printable characters themselves; a character outside ASCII
// becomes its code-page-437 byte. 0 means the character is ignored.
uint16_t key_for_char(char32_t c);

// The key word for Alt held with a character key. Terminals send such a key as
// Esc followed at once by the character; the PC keyboard gives it the key's
// scan code with no character (Alt-X is 0x2D00), so it is no Esc and no letter
// to the station. 0 for a character the PC has no Alt key word for.
uint16_t key_for_alt_char(char32_t c);

// How long after an Esc the rest of a key's sequence may come, in ms: a
// terminal sends a key's bytes back to back, an operator cannot type two keys
// that fast. The key decoder (key_decoder.h) holds a lone Esc that long.
constexpr int kEscDelayMs = 25;

// What was read after an Esc: nothing, a key curses already decoded (is_code),
// or a character; gap_ms is how long after the Esc it was read.
struct AfterEsc {
  bool present = false;
  bool is_code = false;
  char32_t c = 0;
  int64_t gap_ms = 0;
};

enum class EscMeaning {
  kEsc,           // the Esc key alone
  kEscThenNext,   // the Esc key, then what followed as a key of its own
  kAlt,           // Alt with the following character: key_for_alt_char(c)
};

// Tells the Esc key from Alt held with a character key. Only a printable
// character that follows within kEscDelayMs is Alt; a control character, a
// decoded key or anything later is a key of its own after a real Esc.
EscMeaning read_escape(const AfterEsc& next);

}  // namespace kr7q
