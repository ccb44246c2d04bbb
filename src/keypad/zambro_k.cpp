#include "keypad/zambro_k.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

#include "console/key_codes.h"
#include "console/palette.h"
#include "platform/glyphs.h"
#include "platform/screen.h"

namespace kr7q {

namespace {

// Module revision; the banner shows five characters from its eleventh on.
constexpr const char* kRevision = "$Revision: 1.00 $";

// Status panel: text columns 4 to 34, rows 6 to 16; the newest line at row 16.
constexpr int kPanelLeft = 4;
constexpr int kPanelRight = 34;
constexpr int kPanelTop = 6;
constexpr int kPanelBottom = 16;

}  // namespace


const char ZambroK::key_def[kKeys + 1] = "P  LURBDKSCE123456789*0#";

namespace {

// The keypad drawing: a single-line grid of three columns, one row per three
// keys of key_def, and an empty last line.
std::array<std::string, ZambroK::kDrawLines> keypad_drawing() {
  using namespace glyph;
  const auto rule = [](char left, char join, char right) {
    std::string s(1, left);
    for (int c = 0; c < 3; ++c) s += std::string(3, kSingleH) + (c < 2 ? join : right);
    return s;
  };
  std::array<std::string, ZambroK::kDrawLines> lines;
  lines[0] = rule(kSingleTopLeft, kSingleTeeDown, kSingleTopRight);
  constexpr int kRows = ZambroK::kKeys / 3;
  for (int r = 0; r < kRows; ++r) {
    std::string keys(1, kSingleV);
    for (int c = 0; c < 3; ++c) keys += std::string{' ', ZambroK::key_def[3 * r + c], ' ', kSingleV};
    lines[1 + 2 * r] = keys;
    lines[2 + 2 * r] = r + 1 < kRows ? rule(kSingleTeeRight, kSingleCross, kSingleTeeLeft)
                                     : rule(kSingleBotLeft, kSingleTeeUp, kSingleBotRight);
  }
  return lines;
}

}  // namespace

const std::array<std::string, ZambroK::kDrawLines> ZambroK::gamen2 = keypad_drawing();

const char* const ZambroK::key_tbl[kKeys] = {
    "P",     "",     "",       //
    "LEFT",  "UP",   "RIGHT",  //
    "BOOK",  "DOWN", "KSOFT",  //
    "SEND",  "CLR",  "END",    //
    "1",     "2",    "3",      //
    "4",     "5",    "6",      //
    "7",     "8",    "9",      //
    "ASTER", "0",    "HASH",   //
};

const char* const ZambroK::lcd_tbl[kStates] = {
    "No SIM present    ", "Enter PIN         ", "Enter PIN2        ", "Enter PUK         ",
    "Enter PUK2        ", "SIM blocked       ", "No service        ", "Idle              ",
    "Incoming          ", "Conversation      ", "Error mode        ", "Handset test mode ",
    "Testset test mode ", "",
};

ZambroK::ZambroK(Cons& cons, Unit& unit, Clock& clock, Speaker& speaker)
    : cons_(cons), unit_(unit), clock_(clock), speaker_(speaker) {}

void ZambroK::draw_keypad() {
  Screen& scr = cons_.screen();
  scr.textattr(palette::kNormal);
  for (int i = 0; i < kDrawLines; ++i) {
    scr.gotoxy(kDrawCol, 1 + i);
    scr.cputs(gamen2[i].c_str());
  }
}

void ZambroK::draw_screen(int open_mode) {
  Screen& scr = cons_.screen();
  cons_.clear_pane();

  scr.textattr(palette::kBright);
  scr.gotoxy(1, 1);
  scr.cprintf("<<<  Kestralon KR7Q ZAMBRO  Ver.: %-5.5s  >>> ", kRevision + 10);

  cons_.fn_disp(1);
  cons_.fn_disp(9);
  cons_.fn_disp(10);

  // Double rule above the lower panes and the double bar at the right of the
  // keypad area.
  scr.textattr(palette::kBright);
  for (int x = 1; x <= Screen::kCols; ++x) {
    scr.gotoxy(x, 18);
    scr.putch(glyph::cell(glyph::kDoubleH));
  }
  for (int y = 3; y <= 17; ++y) {
    scr.gotoxy(75, y);
    scr.putch(glyph::cell(glyph::kDoubleV));
  }

  // Status panel frame and header.
  scr.textattr(palette::kNormal);
  scr.gotoxy(6, 5);
  scr.cputs("LCD STATUS      RCV DATA");
  for (int y = kPanelTop; y <= kPanelBottom; ++y) {
    scr.gotoxy(3, y);
    scr.putch(glyph::cell(glyph::kSingleV));
    scr.gotoxy(35, y);
    scr.putch(glyph::cell(glyph::kSingleV));
  }

  draw_keypad();

  scr.gotoxy(4, 3);
  scr.cputs(open_mode == 8 ? "[ NORM SIM MODE ]" : "[ SOFT SIM MODE ]");
}

bool ZambroK::power_on(int open_mode) {
  status = -1;
  cons_.clear_pane();
  cons_.win_disp_ext(" MOBILE POWERING ON...");
  // sfa_power_on has shown the reason and closed the link when it fails.
  if (unit_.sfa_power_on(open_mode) == 1) {
    // Keys typed during the power-up are dropped, but for an F9 or Ctrl-F9
    // typed while the handset answered its last reads; from the moment the
    // screen says the handset is up, keys count.
    const bool off_waiting = cons_.keyboard().power_off_waiting();
    if (!off_waiting) cons_.clear_key_buf();
    unit_.power_sw();
    cons_.win_disp_ext(" MOBILE BOOT OK ");
    // An F9 typed meanwhile switches off at once: no pause, no tone for a
    // handset that is going off again.
    if (off_waiting) return true;
    clock_.delay(500);
    speaker_.sound(2500);
    clock_.delay(99);
    speaker_.nosound();
    return true;
  }
  // Keys typed during the power-up are dropped, but for the F9 or Ctrl-F9
  // that gave it up: it acts as itself, and the handset is not called faulty.
  if (cons_.keyboard().power_off_waiting()) return false;
  cons_.clear_key_buf();
  cons_.win_disp_ext(" MOBILE BOOT NG! ");
  return false;
}

void ZambroK::power_off() {
  draw_keypad();  // removes every key highlight
  cons_.clear_pane();
  // Off before the prompt to power on shows; keys typed until then are dropped.
  unit_.session.power_off();
  cons_.clear_key_buf();
  unit_.power_sw();
}

void ZambroK::press_key(unsigned int key) {
  // Only keys that carry a character can press a handset key; function and
  // cursor keys never match (and the NUL of the table is not a position).
  if (key == 0 || key > 0xFF) return;
  const int upper = std::toupper(static_cast<int>(key));
  int pos = -1;
  for (int i = 0; i < kKeys; ++i) {
    const unsigned char c = static_cast<unsigned char>(key_def[i]);
    const bool letter = std::isalpha(c) != 0;
    if (c == key || (letter && static_cast<int>(c) == upper)) {
      pos = i;
      break;
    }
  }
  if (pos < 0) return;

  Screen& scr = cons_.screen();
  if (unit_.session.press_key(key_tbl[pos])) {
    scr.textattr(palette::kBright);
    scr.gotoxy(51 + 4 * (pos % 3), 2 + 2 * (pos / 3));
    scr.putch(static_cast<unsigned char>(key_def[pos]));
    scr.textattr(palette::kNormal);
    scr.gotoxy(4, 4);
    scr.cputs("            ");
  } else {
    scr.textattr(palette::kHighlight);
    scr.gotoxy(4, 4);
    scr.cputs("KEY TX ERROR");
    scr.textattr(palette::kNormal);
  }
}

void ZambroK::disp_stat() {
  const int state = unit_.session.handset_state();  // -1 when the handset reported none
  if (state < 0 || state == status) return;

  Screen& scr = cons_.screen();
  scr.movetext(kPanelLeft, kPanelTop + 1, kPanelRight, kPanelBottom, kPanelLeft, kPanelTop);
  scr.textattr(palette::kNormal);
  scr.gotoxy(kPanelLeft, kPanelBottom);
  // States without a text of their own still get a line, so a change is never
  // lost from the panel.
  char name[24];
  if (state < kStates) {
    std::snprintf(name, sizeof name, "%s", lcd_tbl[state]);
  } else {
    std::snprintf(name, sizeof name, "STATE %d", state);
  }
  scr.cprintf("%-18.18s", name);
  for (const uint8_t b : unit_.session.status_bytes()) scr.cprintf("%02X ", b);
  status = state;
}

void ZambroK::zambro_k(int open_mode) {
  Screen& scr = cons_.screen();
  draw_screen(open_mode);
  unit_.session.power_off();  // a mode starts unpowered
  unit_.power_sw();
  // F9 and Ctrl-F9 answer no wait for a key here: they act as themselves.
  const Cons::StopKeys stop_keys(cons_, {kc::F(9), kc::CtrlF(9)});

  bool leave = false;
  unsigned int held = 0;  // a stop key that ended a wait, acted on by the next pass
  while (!leave) {
    try {
      scr.textattr(palette::kNormal);
      cons_.timedate_print();
      cons_.show_notices();
      // F1, F9 and Ctrl-F9 come before the keys typed ahead of them.
      const unsigned int key = held != 0 ? std::exchange(held, 0u) : cons_.loop_key();
      const bool on = unit_.power_mode == 1;

      switch (key) {
        case kc::F(1):
        case kc::ShiftF(1):
          if (on) {
            cons_.win_disp_ext(" PLEASE SET POWER OFF!");
          } else {
            leave = true;
          }
          break;
        // Keys typed while the handset switches on or off are not acted on
        // afterwards (three F10s power it up once): power_on and power_off drop
        // them as they show the outcome.
        case kc::F(10):
          if (!on) power_on(open_mode);
          break;
        case kc::F(9):
          if (on) power_off();
          break;
        case kc::CtrlF(9):
          // The program ends here. Switch the handset off first so the mode never
          // leaves it powered behind the operator's back; the shell's shut-down
          // then finds the link closed and restores the terminal and the log.
          status = -1;
          unit_.session.note_end("station ended: Ctrl-F9");
          unit_.session.power_off();
          throw ExitRequest(0, "Ctrl-F9");
        default:
          break;
      }

      if (unit_.power_mode == 1) {
        disp_stat();
        unit_.watch_port();
        press_key(key);
      } else {
        unit_.watch_port();  // an adapter that went away may be back
      }

      // Nothing typed: sleep until the clock's next second (to refresh it), or
      // earlier when a key or a handset frame comes in. A key that was taken in
      // while a status report was being read is already queued, so idle returns
      // at once and it is handled on the next pass.
      if (key == 0 && !leave) cons_.idle();
    } catch (const KeyStop& stop) {
      cons_.unwind();
      held = stop.key;
    }
  }
}

}  // namespace kr7q
