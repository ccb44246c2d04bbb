#pragma once
// Test-set mode: the 25-item grid, its editing keys and commands, power-up with
// the handset identity, and the main loop with status display and menu keys.
#include <string>

#include "console/cons.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/speaker.h"

namespace kr7q {

// One grid item: a label, a value the operator steps or types, the handset
// command the value stands for, and a status field with the result of the
// item's last command (or the value it measured).
struct ITEM_INFO {
  const char* koumoku;  // label, 11 characters
  const char* id;       // "ID", "CC", "REP" or "TST": how the command is sent
  int x;                // screen column of the label: 1, 26 or 51
  int y;                // grid row 1..9 (screen row y + 2)
  int width;            // digits of a numeric value
  int type;             // index of the option list in select_info / nd_select_info
  int type2;            // 0: numeric value; else the value indexes the option list
  int loop;             // 1: out of range wraps to the other end; 0: stops at the end
  long value;
  long initial_value;
  long imin, imax;      // range of value, both ends included
  int ax, ay;           // offset of the status field from (x, y)
  int atyp;             // status field: 0/5 result (4/8 chars), 1 RSSI, 2 checksum, 3 SIM
  int ack;              // last result: -1 none, 0 NACK, 1 ACK, 2 time-out, else as returned
};

// An option list: entry `value` is the label shown (select_info) or the command
// sent (nd_select_info) for that value. Unused slots are null.
struct SELECT_INFO {
  const char* select[25];
};

class Zambro {
 public:
  static constexpr int kItems = 25;

  // port232: the COM number chosen at start-up (read when powering up).
  Zambro(Cons& cons, Sfa& sfa, LogFile& log, Clock& clock, Speaker& speaker, const int& port232);

  // The TEST-SET MODE: returns to the mode menu when the operator ends it.
  void zambro();

  // Grid drawing and range rule.
  void PrintItem(const ITEM_INFO* info);
  void print_zambro();
  static void data_check(ITEM_INFO* info);
  // Every item back to its initial value with no result shown.
  void reset_grid();

  // Editing: one step of the grid editor for the key *k (0 for none).
  void zambro_mode(const unsigned int* k);
  void InputItem(unsigned int key, ITEM_INFO* info);
  // Sends the command(s) of item `no` and stores the result and measurement.
  void zambro_command_send(int no);

  // Power-up building blocks, shared with the keypad mode.
  void init_ver();
  void print_ver();
  void power_sw();
  int sfa_power_on(int mode);
  int read_ver(char* s);
  int read_imei(char* s);
  int read_prodct(char* s1, char* s2);
  int read_stinfo(char* s);
  void unit_fail(const char* name);
  // Writes the status report in sfa_r_param to the pane.
  void show_status_report();

  // Service routines, called with the chosen menu row.
  void exec_mem_prog(int wret);
  void exec_mem_view(int wret);
  void exec_F5_prog(int wret);
  void exec_F5_view(int wret);
  void exec_tdat_view(int wret);
  void exec_tdat_prog1(int wret);
  void exec_tdat_prog2(int wret);
  void exec_tdat_prog3(int wret);
  void exec_tdat_prog4(int wret);
  void exec_tdat_prog5(int wret);
  void exec_tdat_prog6(int wret);
  void exec_tdat_prog7(int wret);
  void exec_tdat_prog8(int wret);
  void exec_tdat_prog9(int wret);
  void exec_tdat_prog10(int wret);
  void exec_tdat_group(int wret);

  // Option lists, indexed by an item's type (record 0 belongs to no item).
  static const SELECT_INFO select_info[26];
  static const SELECT_INFO nd_select_info[26];
  // The grid as it stands at start-up.
  static const ITEM_INFO kInitialItems[kItems];

  // Service menu rows.
  static const char* const sel_mem_view[18];
  static const char* const sel_F5_view[6];
  static const char* const sel_tdat_prog[10];
  static const char* const sel_tdat_view[6];
  static const char* const sel_mem_prog[11];
  static const char* const sel_F5_prog[9];
  static const char* const sel_tdat_group[11];
  static const char* const sel_tdat_prog1[15];
  static const char* const sel_tdat_prog2[15];
  static const char* const sel_tdat_prog3[15];
  static const char* const sel_tdat_prog4[16];
  static const char* const sel_tdat_prog5[16];
  static const char* const sel_tdat_prog6[16];
  static const char* const sel_tdat_prog7[16];
  static const char* const sel_tdat_prog8[16];
  static const char* const sel_tdat_prog9[10];
  static const char* const sel_tdat_prog10[15];

  // Module state.
  ITEM_INFO item_info[kItems];
  float rssi_data = 1.0f;  // dBm; 1.0 or more: no measurement
  char check_sum[6] = "    ";
  int csum_data = -1;      // 1 when check_sum is valid
  int sim_status = -1;     // 0 no SIM, 1 detected, else unknown
  int k_no = 0;            // current grid item
  int o_k_no = 0;          // item highlighted last
  char field[10] = {};     // digit buffer of a numeric item

  // Handset identity shown in the header.
  char nd_version[23] = {};
  char nd_imei[17] = {};
  char nd_prodct_1[17] = {};
  char nd_prodct_2[17] = {};
  char nd_stinfo[34] = {};

  int power_mode = 0;  // 1 while a handset is powered and in test mode
  int ev_save = 0;     // 1 once trim data were programmed since the last save

 private:
  // The label of the item's current value, or the command sent for it.
  static const char* option_label(const ITEM_INFO& info);
  static const char* option_command(const ITEM_INFO& info, long value);
  // Up to n characters of the last reply from byte `from`, ending early at a
  // NUL or at the end of that frame (bytes past it are left from older frames).
  std::string reply_text(int from, int n) const;
  void draw_screen();
  void power_up();
  void power_off();
  // No handset any more: the grid back at its start and a blank identity, drawn.
  void show_no_unit();
  // Opens a menu box, lets the operator choose, closes it: the row or -1.
  int menu(int x, int y, int dx, int dy, const char* const* rows, int n, const char* title = nullptr);
  void service_key(unsigned int key);
  void trim_prog_menu();
  void measure_rssi_continuously(ITEM_INFO& info);
  void pane_line(const char* s);

  Cons& cons_;
  Sfa& sfa_;
  LogFile& log_;
  Clock& clock_;
  Speaker& speaker_;
  const int& port232_;
};

}  // namespace kr7q
