#pragma once
// Test-set mode: the 25-item grid, its editing keys and commands, power-up with
// the handset identity, and the main loop with status display and menu keys.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/cons.h"
#include "log/log_file.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "service/custom_menus.h"
#include "service/memory_menus.h"
#include "service/mobile_variant.h"
#include "trim/trim_data.h"
#include "unit/bench.h"
#include "unit/unit.h"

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

  // unit: the handset session on the screen, shared with the keypad modes;
  // drive_root: what a DOS drive letter stands for (media record files).
  Zambro(Cons& cons, LogFile& log, Clock& clock, Speaker& speaker, Unit& unit, const std::string& drive_root);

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

  // The grid's measured values (RSSI, SIM status, checksum) back to none.
  void clear_measurements();
  // Writes the status report `frame` (a whole frame) to the pane.
  void show_status_report(std::span<const uint8_t> frame);

  // Option lists, indexed by an item's type (record 0 belongs to no item).
  static const SELECT_INFO select_info[26];
  static const SELECT_INFO nd_select_info[26];
  // The grid as it stands at start-up.
  static const ITEM_INFO kInitialItems[kItems];

  // One service key: the menu box it opens, its rows and title, the routine
  // run with the chosen row (it returns whether an entry ran), and whether an
  // entry that ran leaves trim data to be saved at power-off.
  struct Services;
  struct ServiceKey {
    unsigned int key;
    int x, y, dx, dy;
    const char* const* rows;
    int n;
    const char* title;  // null: none
    bool (*run)(Services& s, int wret);
    bool sets_ev_save;
  };
  static const ServiceKey service_keys[7];

  // Module state.
  ITEM_INFO item_info[kItems];
  float rssi_data = 1.0f;  // dBm; 1.0 or more: no measurement
  char check_sum[6] = "    ";
  int csum_data = -1;      // 1 when check_sum is valid
  int sim_status = -1;     // 0 no SIM, 1 detected, else unknown
  int k_no = 0;            // current grid item
  int o_k_no = 0;          // item highlighted last
  char field[10] = {};     // digit buffer of a numeric item

  int ev_save = 0;     // 1 once trim data were programmed since the last save
  int64_t records_warned = 0;  // the records' losses the technician was told of
  // Lines for standard error once the program has ended (a power-off that
  // threw programmed trim data away).
  std::vector<std::string> exit_notes;
  // What is said when a second F9 switches off during the save's wait.
  static constexpr const char* kNotSavedByF9 = "TRIM DATA NOT SAVED: SWITCHED OFF BY F9";
  // How long after the countdown shows a second F9 counts (a held or
  // bouncing key does not).
  static constexpr int64_t kSecondF9AfterMs = 1000;

 private:
  // The label of the item's current value, or the command sent for it.
  static const char* option_label(const ITEM_INFO& info);
  static const char* option_command(const ITEM_INFO& info, long value);
  void draw_screen();
  // The F10 power-up shown on the screen. Returns true when it was given up
  // with F9 (that key stays queued to act as itself).
  bool power_up();
  // The F9 power-off: trim data saved first when ev_save is set, then the
  // handset off and the unpowered screen. A refused save with the operator
  // here (operator_here) is shown in the result box, which any key closes;
  // the first time, the handset stays powered with the save still due and the
  // pane says " TRIM DATA NOT SAVED: F9 TRIES AGAIN "; the second time it is
  // switched off, the loss said in pane, log and record. Without the operator
  // (the program ending) one refused save is logged and the power-off goes on.
  // When the save must first wait for the late answer of a command F9 gave
  // up, the pane counts that wait down (" SAVING TRIM DATA IN n s ",
  // " F9 AGAIN: OFF, NOT SAVED "), and with the operator here an F9 typed
  // kSecondF9AfterMs or more after the countdown showed switches off at once
  // without the save (kNotSavedByF9 in the log, the record and exit_notes).
  void power_off(bool operator_here = true);
  // The save's wait for a late answer, shown and given up as power_off says.
  Session::SaveWait save_wait(bool operator_here, int64_t* shown_at, int* shown_s);
  // Once a write of the session record or the frame trace has failed (a full
  // disk): the reason into the log and a pane line, once per run.
  void warn_records_failed();
  // No handset any more: the grid back at its start and a blank identity, drawn.
  void show_no_unit();
  // Opens the menu of a service key and runs the chosen entry.
  void service_key(unsigned int key);
  void measure_rssi_continuously(ITEM_INFO& info);
  // Drops the keys typed while an item's command ran, all but the urgent one
  // (F1, F9, Ctrl-F9; F9 when it is among them): it is kept for the next
  // pass (held_key_), so F9
  // pressed during a continuous RSSI measurement ends it and switches the
  // handset off too.
  void drop_keys_but_urgent();
  // One pass of the main loop; returns 1 when the mode ends.
  int pass();
  // A pass ended by a key that acts as itself inside a wait or a long
  // routine (KeyStop): the console put back, then F9 powers off (with the
  // save when due) as at the grid; the routine's note follows in the pane.
  void pass_stopped(const KeyStop& stop);
  // A measuring item's value (RSSI, checksum, SIM status) into the session
  // record once its command succeeded.
  void record_measurement(const ITEM_INFO& info, int result);
  void pane_line(const char* s);

  unsigned int held_key_ = 0;  // a key the next pass takes before the keyboard's
  // SAVE_TRIM_DATA refused at F9 since the last power-up or save: 1 once the
  // handset was kept powered for a second try (the next refusal switches off).
  int save_refused_ = 0;

  Cons& cons_;
  Session& session_;  // the handset (the Unit's session): every exchange
  LogFile& log_;
  Clock& clock_;
  Speaker& speaker_;
  Unit& unit_;

 public:
  // The service and trim screens behind the menu keys, sharing one Bench.
  struct Services {
    Bench bench;
    MobileVariant variant{bench};
    MemoryMenus memory{bench, variant};
    CustomMenus custom{bench, variant};
    TrimData trim{bench};
  };
  Services services;
};

}  // namespace kr7q
