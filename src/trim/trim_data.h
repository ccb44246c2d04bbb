#pragma once
// The trim (calibration) data screens of the test-set mode: trim view (F7),
// single-value programming (F6, a menu of ten sub-menus) and group power-level
// programming (Shift-F6), with their menu rows.
#include "unit/bench.h"

namespace kr7q {

class TrimData {
 public:
  explicit TrimData(Bench& bench);

  // Shows the trim view `wret` (0-based row of sel_tdat_view).
  void exec_tdat_view(int wret);
  // Opens the programming sub-menu of row k of sel_tdat_prog and runs the entry
  // chosen there. Returns true when an entry was chosen (the trim data then
  // count as programmed), false when the operator left the sub-menu.
  bool exec_tdat_prog(int k);
  // Runs entry `wret` of programming sub-menu `menu` (0-based row of
  // sel_tdat_prog).
  void exec_tdat_prog_entry(int menu, int wret);
  // Runs the group programming entry `wret` (0-based row of sel_tdat_group).
  void exec_tdat_group(int wret);

  // One programming sub-menu: its rows, the height of its box and its title.
  struct ProgMenu {
    const char* const* rows;
    int n;
    int dy;
    const char* title;  // null: none
  };
  static constexpr int kProgMenus = 10;
  static const ProgMenu prog_menus[kProgMenus];

  static const char* const sel_tdat_view[6];
  static const char* const sel_tdat_prog[kProgMenus];
  static const char* const sel_tdat_group[11];
  // The sub-menu rows; lists that read the same are stored once.
  static const char* const sel_pl_gain_gsm[15];      // M ch and H ch GSM
  static const char* const sel_pl_gain_lch_gsm[15];  // L ch GSM
  static const char* const sel_pl_gain_dcs[16];      // every DCS channel
  static const char* const sel_rssi[10];
  static const char* const sel_other[15];

 private:
  Bench& bench_;
};

}  // namespace kr7q
