#pragma once
// The handset on the bench as the screens see it: the identity header (rows
// 19 to 23), the power prompt, and the pane lines that show how a power-up
// went, over the handset session that owns the power state, the identity and
// every exchange. The test-set mode, the keypad modes and the service and trim
// screens share one Unit.
#include <functional>
#include <string>

#include "console/cons.h"
#include "handset/session.h"
#include "log/log_file.h"
#include "platform/clock.h"

namespace kr7q {

class Unit {
 public:
  // The view over `session`, drawing with `cons`.
  Unit(Cons& cons, Session& session);

  // Identity texts back to blanks (19 for the version, 15 for IMEI and product
  // numbers, 31 for the station information).
  void init_ver() { session.init_ver(); }
  // The identity header at column 1 of rows 19 to 23, each line 32 characters,
  // white on blue while powered (power_mode 1), light grey on blue otherwise.
  void print_ver();
  // Unpowered: the emphasised prompt " PLEASE SET POWER ON [F10] "; powered:
  // the message pane cleared.
  void power_sw();
  // Powers the handset and opens the link in start-up mode `mode` (7 test set,
  // 8 normal, 9 soft SIM). Returns 1 when it is up in that mode (power_mode
  // 1); otherwise the link is closed, the pane says why, and the result is 0.
  // A port that cannot be opened shows " COM PORT OPEN FAIL " and, on the pane
  // line under it, why (" NO ACCESS: ADD USER TO dialout "); a power-up given
  // up with F9 shows " POWER-UP STOPPED ".
  int sfa_power_on(int mode);
  // Called on every pass of a mode's loop, powered or not: while powered,
  // shows the emphasised pane line " ADAPTER GONE: F9, THEN RECONNECT " once
  // when the adapter's port went away (the handset has lost its supply
  // lines). From then on it watches for the same device (the by-id name when
  // the port was named by one): once it has been seen missing and is there
  // again, and the handset is switched off (F9), it shows
  // " ADAPTER BACK: F10 POWERS UP " once. Nothing is powered by it.
  void watch_port();
  // Shows a result in the result box until a key (" NACK receive ",
  // " Time Out. " ...); a wait given up with F9 shows no box. flg as
  // Cons::err_disp's.
  void result_box(const Result& r, int flg = 0);
  void result_box(const Exchange& ex, int flg = 0) { result_box(ex.result, flg); }
  // The screen attribute of a result's tone: white on blue for a good one,
  // black on grey for a failure, light grey on blue otherwise.
  static uint8_t tone_attr(BoxTone tone);

  // The pane text for the link result code of a failed power-on.
  static std::string power_on_failure(int result);

  // The power-up of F10 into test mode (Session::power_up_test_mode) shown in
  // the pane: " POWERING UP UNIT ", " PLEASE WAIT... ", the header redrawn
  // after each identity read; a failed read shows " <name> READ FAIL " then
  // `reset_screen` (the mode's own unpowered state); ENAB_TI_SCR not
  // acknowledged shows " STATUS ENABLE FAIL: UNIT OFF "; a power-up given up
  // with F9 shows " POWER-UP STOPPED ". On success power_mode is 1 and the
  // header redrawn; the caller shows the rest.
  Session::PowerUp power_up_test_mode(const std::function<void()>& reset_screen = {});

  // The identity reads (Session): 1 on success, 0 when the command failed.
  int read_ver(char* s) { return session.read_ver(s); }
  int read_imei(char* s) { return session.read_imei(s); }
  int read_prodct(char* s1, char* s2) { return session.read_prodct(s1, s2); }
  int read_stinfo(char* s) { return session.read_stinfo(s); }

  // How far the watch for a returning adapter is.
  enum class AdapterWatch {
    kNone,   // the port works, or nothing is watched
    kGone,   // it went away; its device has not yet been seen missing
    kAway,   // its device was seen missing: its return is awaited
  };
  AdapterWatch adapter_watch = AdapterWatch::kNone;

 private:
  Cons& cons_;

 public:
  Session& session;           // the handset session shown
  const int& power_mode;      // the session's power_mode: 1 while powered and in its mode
  char (&nd_version)[23];     // the session's identity texts (see Identity)
  char (&nd_imei)[17];
  char (&nd_prodct_1)[17];
  char (&nd_prodct_2)[17];
  char (&nd_stinfo)[34];
};

}  // namespace kr7q
