#pragma once
// The pieces every service screen is built from: a command sent with its
// failure shown in the result box, lines written at screen positions, a result
// window held until a key, the operator prompts at column 40, and the frame of
// one menu entry (the pane cleared before and after, the identity header
// redrawn).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "unit/bench.h"

namespace kr7q::service {

// A pop-up box: left column, top row, width, height (1-based, as win_open).
struct Win {
  int x, y, dx, dy;
};

// An operator prompt: its title, the row it stands on (column 40) and the
// width of its field.
struct Prompt {
  const char* title;
  int row;
  int width;
};

// The text the result windows wait with.
inline constexpr const char* kHitAnyKey = "                    HIT ANY KEY";
// Column every operator prompt starts at.
inline constexpr int kPromptCol = 40;

// printf into a string. A zero byte produced by %c stays in the string (it is
// shown as a blank cell, as the console shows character 0).
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes text at (col, row) of the whole screen in light grey on blue, leaving
// the caller's window, cursor and colour as they were.
void put_at(Cons& cons, int col, int row, const std::string& text);

// Sends `name` with `data` as its data bytes (mode 0) and returns the
// exchange; a failure is shown in the result box. written: the menu entry
// whose value this command writes into the handset ("CALL LIMIT"); given,
// the session record gets a memory_write event.
Exchange send_shown(Bench& bench, const char* name, std::span<const uint8_t> data = {},
                    const std::string& written = {});
// The same, true when the handset acknowledged or answered.
inline bool send_ok(Bench& bench, const char* name, std::span<const uint8_t> data = {},
                    const std::string& written = {}) {
  return send_shown(bench, name, data, written).ok();
}

// A menu row as a record names it: blanks run together, the menu's own
// first word ("PROG", "VIEW") dropped (" PROG   MEMORY ERASE" gives
// "MEMORY ERASE").
std::string entry_name(const char* row);

// The number of data bytes (from byte 4) of the answer ex got.
inline int answer_bytes(const Exchange& ex) { return ex.reply.size() > 4 ? static_cast<int>(ex.reply.size()) - 4 : 0; }

// The answer's whole frame in a buffer of a frame's greatest size, the bytes
// past its end zero: what the decoders index (answer data from byte 4).
using Frame = std::array<unsigned char, 260>;
Frame frame_of(const Exchange& ex);

// Whether the answer ex got carries at least `n` data bytes (from byte 4).
// When it carries fewer, the bytes past it would be shown or written as if
// read: the pane says so (" ANSWER TOO SHORT: a OF n BYTES " and `what`),
// the operator dismisses it with a key, and the result is false.
bool answer_has(Bench& bench, const Exchange& ex, int n, const char* what);

// Opens `win`, writes lines[i] at (col, row + i), waits for a key with the
// HIT ANY KEY line and closes the window. The window is made wider when a line
// would reach its right border (up to column 80).
void show_lines(Bench& bench, const Win& win, int col, int row, const std::vector<std::string>& lines);

// Prompts with p (free-text field at column 40) into `field` (at least
// p.width + 1 bytes). Returns 1 on Enter (field holds p.width characters), 0 on
// Esc (field unchanged).
int ask(Bench& bench, const Prompt& p, char* field);

// Waits for one key and returns its code (the console's convention); a stop
// key throws KeyStop (Cons::wait_key).
unsigned int wait_key(Cons& cons);

// Runs one menu entry inside its frame: the pane cleared (and `label` written
// there as an emphasised line when given), the entry, the pane cleared again
// and the identity header redrawn.
template <class F>
void entry_frame(Bench& bench, const char* label, F&& body) {
  bench.cons.clear_pane();
  if (label != nullptr) bench.cons.win_disp_ext(label);
  body();
  bench.cons.clear_pane();
  bench.unit.print_ver();
}

// A 16-bit value stored low byte first at r[k], as a signed number.
inline int16_t le16(const unsigned char* r, int k) {
  return static_cast<int16_t>(r[k] | (r[k + 1] << 8));
}

}  // namespace kr7q::service
