#pragma once
// The trim (calibration) data screens of the test-set mode: trim view (F7),
// single-value programming (F6, a menu of ten sub-menus) and group power-level
// programming (Shift-F6), with their menu rows and the tables of trim items,
// programming entries and built-in power-level groups behind them.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "trimcode/trim_items.h"
#include "unit/bench.h"

namespace kr7q {

// One F7 view: its box, its title and its run of trim_items.
struct TrimView {
  int x, y, dx, dy;    // the box, as win_open takes it
  const char* title;   // null: none
  int title_x;         // the title's column on the box's top row
  int first, n;        // trim_items[first] to trim_items[first + n - 1], read in that order
};

// How a programming entry asks for its value.
enum class EntryForm : uint8_t {
  kRepeated,   // prompts again after every acknowledged value until Esc or a failure
  kSingle,     // one prompt, one send
  kImmediate,  // sent the moment it is chosen, with no data
};

// One F6 programming entry: its prompt and the command that carries the value.
struct TrimEntry {
  char prompt[28];   // shown at column 40, row 21, before the field
  char command[16];  // "PRG_TD_MPL5_G"
  EntryForm form;
  int8_t width;      // field width, 1 to 4 (0: no field)
  TrimKind kind;     // how the typed number is coded (unused when immediate)
};

class TrimData {
 public:
  explicit TrimData(Bench& bench);

  // Shows the trim view `wret` (0-based row of sel_tdat_view, 0 to 5; others do
  // nothing): the pane cleared, the view's box filled row by row as the
  // answers come, "HIT ANY KEY", the box closed and the header redrawn. The
  // first read that fails ends the rows quietly (the link logs why).
  void exec_tdat_view(int wret);
  // The reading part of a view, inside its open box: sends each row's GET_TD_
  // command in order and prints its value. Returns the rows printed (fewer
  // than the view has when a read failed).
  int read_view_rows(int wret);

  // Opens the programming sub-menu of row k of sel_tdat_prog and runs the entry
  // chosen there. Returns true when an entry was chosen (the trim data then
  // count as programmed), false when the operator left the sub-menu.
  bool exec_tdat_prog(int k);
  // Runs entry `wret` of programming sub-menu `menu` (0-based row of
  // sel_tdat_prog): the entry's label in the pane, its prompt(s) and sends, a
  // failed send shown in the result box; then the pane cleared and the header
  // redrawn. Out-of-range rows do nothing.
  void exec_tdat_prog_entry(int menu, int wret);

  // Runs the group programming entry `wret` (0-based row of sel_tdat_group,
  // 0 to 10): clears the pane, waits for one key, then sends the entry's
  // group frame(s). Esc as that key cancels: nothing is sent, the pane is
  // cleared and the header redrawn. Esc at the EV prompt (row 10) ends at once
  // and leaves the prompt in the pane. Returns false when cancelled at the
  // key, true when the entry ran.
  bool exec_tdat_group(int wret);

  // The six views over trim_items() (src/trimcode), in view order.
  static const TrimView trim_views[6];

  // One programming sub-menu: its rows, the height of its box, its title and
  // the entries behind its rows.
  struct ProgMenu {
    const char* const* rows;
    int n;
    int dy;
    const char* title;  // null: none
    const TrimEntry* entries;  // n of them
  };
  static constexpr int kProgMenus = 10;
  static const ProgMenu prog_menus[kProgMenus];

  // One group programming action: the pane text, the groups whose rows of the
  // built-in table go into the frame one after the other, and the command.
  struct GroupAction {
    const char* pane;
    bool dcs;             // false: apc_pl_g, true: apc_pl_d
    const char* groups;   // channel-group letters in frame order ("LMH", "M", ...)
    const char* command;
  };
  static const GroupAction group_actions[10];  // rows 0 to 9; row 10 is the EV entry

  // The built-in power-level values: GSM groups L, H, M (PL5 to PL19), DCS
  // groups B, L, M, H, T (PL0 to PL15). All rows of a band hold the same values.
  static const std::array<std::array<int16_t, 15>, 3> apc_pl_g;
  static const std::array<std::array<int16_t, 16>, 5> apc_pl_d;

  static const char* const sel_tdat_view[6];
  static const char* const sel_tdat_prog[kProgMenus];
  static const char* const sel_tdat_group[11];
  // The sub-menu rows; lists that read the same are stored once.
  static const char* const sel_pl_gain_gsm[15];      // M ch and H ch GSM
  static const char* const sel_pl_gain_lch_gsm[15];  // L ch GSM
  static const char* const sel_pl_gain_dcs[16];      // every DCS channel
  static const char* const sel_rssi[10];
  static const char* const sel_other[15];

  // The view's text for an IQ gain code (0 to 255) of the GSM or DCS band.
  static const char* iq_gain_text(bool dcs, uint8_t code);
 private:
  // The text of item's row from the answer r (a whole frame, left as it is;
  // a power level in either form shows as its one-byte value), into out. Returns false when the answer does not carry the bytes
  // the value needs.
  static bool row_text(const TrimItem& item, const unsigned char* r, char* out, int size);
  void run_entry(const TrimEntry& e);
  void group_action(const GroupAction& a);
  void ev_action_and_close();
  // Prints s at an absolute screen position in the current attribute.
  void put_at(int col, int row, const char* s);
  // Waits for one key and returns its code.
  unsigned int getch();
  // One trim write or read of the session with its failure shown in the
  // result box. Returns ex.
  Exchange shown(Exchange ex);
  // The session record's trim_write event for the exchange ex.
  void record_write(const char* command, const std::string& typed, const Exchange& ex);
  // The pane cleared and the identity header redrawn: how every screen ends.
  void close_screen();

  Bench& bench_;
};

}  // namespace kr7q
