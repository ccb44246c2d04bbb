#pragma once
// The handset on the bench as the modes see it: whether it is powered, the
// power-on call that opens the link in a start-up mode and explains a failure in
// words, the reads of its identity and the identity header (rows 19 to 23).
// The test-set mode, the keypad modes and the service and trim screens share
// one Unit.
#include <functional>
#include <string>

#include "console/cons.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/clock.h"

namespace kr7q {

class Unit {
 public:
  // port232: the COM number chosen at start-up (read at every power-on).
  Unit(Cons& cons, Sfa& sfa, LogFile& log, const int& port232);

  // Identity texts back to blanks (19 for the version, 15 for IMEI and product
  // numbers, 31 for the station information).
  void init_ver();
  // The identity header at column 1 of rows 19 to 23, each line 32 characters,
  // white on blue while powered (power_mode 1), light grey on blue otherwise.
  void print_ver();
  // Unpowered: the emphasised prompt " PLEASE SET POWER ON [F10] "; powered:
  // the message pane cleared.
  void power_sw();
  // Powers the handset and opens the link in start-up mode `mode` (7 test set,
  // 8 normal, 9 soft SIM). Returns 1 when it is up in that mode; otherwise
  // closes the link, then shows why in the pane, and returns 0.
  // A port that cannot be opened shows " COM PORT OPEN FAIL " and, on the pane
  // line under it, why (" NO ACCESS: ADD USER TO dialout ").
  int sfa_power_on(int mode);
  // Called on every pass of a mode's loop, powered or not: while powered,
  // shows the emphasised pane line " ADAPTER GONE: F9, THEN RECONNECT " once
  // when the adapter's port went away (the handset has lost its supply
  // lines). From then on it watches for the same device (the by-id name when
  // the port was named by one): once it has been seen missing and is there
  // again, and the handset is switched off (F9), it shows
  // " ADAPTER BACK: F10 POWERS UP " once. Nothing is powered by it.
  void watch_port();
  // The pane text sfa_power_on shows for a failed sfa_open result.
  static std::string power_on_failure(int result);

  // How power_up_test_mode ended.
  struct PowerUp {
    bool up = false;       // powered in test mode with its identity read (power_mode 1)
    bool enable_failed = false;  // ENAB_TI_SCR not acknowledged (code holds its result)
    int code = Sfa::kDone;       // the failing result: sfa_open's, or ENAB_TI_SCR's
    int nak = -1;                // the code of ENAB_TI_SCR's NAK; -1: none
    std::string failure;   // what the pane says about the failure, one line per pane line
  };
  // The power-up of F10 into test mode: " POWERING UP UNIT ", sfa_power_on(7),
  // " PLEASE WAIT... ", ENAB_TI_SCR, the log line "POWERUP TIME: n" (seconds),
  // then the four identity reads, the header redrawn after each. A failed read
  // goes through unit_fail (with `reset_screen`); ENAB_TI_SCR not acknowledged
  // switches the handset off and shows " STATUS ENABLE FAIL: UNIT OFF ". On
  // success power_mode is 1 and the header redrawn; the caller shows the rest.
  // Whatever the outcome other than up, the link is closed.
  PowerUp power_up_test_mode(Clock& clock, const std::function<void()>& reset_screen = {});

  // The identity reads: 1 on success, 0 when the command failed (the first
  // three log why; the destination is then left as it was).
  int read_ver(char* s);
  int read_imei(char* s);
  int read_prodct(char* s1, char* s2);
  int read_stinfo(char* s);

  // The identity just read, for the session record; with a record being kept
  // the product type is asked for too (one GET_PRD_TYP) to name the trim form.
  IdentityRecord identity_record();

  // Abandons a power-up when the read of `name` failed: power_mode 0, the
  // link closed, then the emphasised pane line " <name> READ FAIL ", a blank
  // header and `reset_screen` (the mode's own unpowered state).
  void unit_fail(const char* name, const std::function<void()>& reset_screen = {});

  // Up to n characters of the last reply from byte `from`, ending early at a
  // NUL or at the end of that frame (bytes past it are left from older frames).
  std::string reply_text(int from, int n) const;

  // Module state.
  int power_mode = 0;            // 1 while a handset is powered and in its mode
  char nd_version[23] = {};      // software version, 19 characters
  char nd_imei[17] = {};         // IMEI, right-aligned in 15
  char nd_prodct_1[17] = {};     // product number 1, left-aligned in 15
  char nd_prodct_2[17] = {};     // product number 2, left-aligned in 15
  char nd_stinfo[34] = {};       // 13 station-information characters, then blanks
  int power_on_ret = Sfa::kDone;  // sfa_open's result at the last sfa_power_on

  // How far the watch for a returning adapter is.
  enum class AdapterWatch {
    kNone,   // the port works, or nothing is watched
    kGone,   // it went away; its device has not yet been seen missing
    kAway,   // its device was seen missing: its return is awaited
  };
  AdapterWatch adapter_watch = AdapterWatch::kNone;

 private:
  Cons& cons_;
  Sfa& sfa_;
  LogFile& log_;
  const int& port232_;
};

}  // namespace kr7q
