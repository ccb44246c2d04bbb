#include "shell/station.h"

#include "platform/keys.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <exception>

namespace kr7q {

namespace {

// The mode menu, each row 24 characters with a blank at both ends.
constexpr const char* kSelMenu[3] = {
    " TEST-SET MODE (ZAMBRO) ",
    " NORMAL   MODE (Emulat) ",
    " SOFT-SIM MODE (Emulat) ",
};

}  // namespace

int parse_port(const Env& env) {
  const std::optional<std::string> v = env.get("PORT");
  if (!v) return 1;
  const char* s = v->c_str();
  while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
  // Only a sign and decimal digits count (strtol would also take "0x" etc. in
  // other bases; base 10 keeps it to what "%d" reads).
  const char* digits = s;
  if (*digits == '+' || *digits == '-') ++digits;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return 1;
  // A number too large for an int is pinned to the int range, not wrapped: a
  // wrapped value could land on a valid COM number the technician never gave.
  const long n = std::strtol(s, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

Station::Station(Platform& p)
    : platform(p),
      log(p.env, p.drive_root),
      cons(p.screen, p.keyboard, p.clock),
      sfa(p.clock, log, p.serial, p.records),
      session(sfa, log, p.clock, port232),
      unit(cons, session),
      zambro(cons, log, p.clock, p.speaker, unit, p.drive_root),
      zambro_k(cons, unit, p.clock, p.speaker) {
  // A waiting key cuts short the idle loops' reading of the line.
  sfa.set_key_waiting([&kb = p.keyboard] { return kb.key_waiting(); });
  // F9 (or Ctrl-F9) typed while the handset powers up or a command waits for
  // its answer gives the wait up; the key stays queued to act as itself.
  session.set_stop([&kb = p.keyboard] { return kb.power_off_waiting(); });
  if (p.record_notice) cons.set_notice_source([this] { return platform.record_notice(log); });
}

void Station::menu_loop() {
  Screen& scr = platform.screen;
  int ret = 0;
  while (ret >= 0) {
    cons.text_init();
    scr.gotoxy(30, 16);
    scr.cputs("[ESC] to END of PROGRAM");
    cons.win_open(25, 9, 30, 5);
    ret = cons.win_sel(kSelMenu, 3);
    cons.win_close();
    scr.clrscr();
    switch (ret) {
      case 0:
        zambro.zambro();
        break;
      case 1:
        zambro_k.zambro_k(8);
        break;
      case 2:
        zambro_k.zambro_k(9);
        break;
      default:
        break;
    }
  }
}

int Station::run() {
  // The log first, so that everything after it can be logged.
  log.log_file_open();
  exit_reason.clear();

  int status = 0;
  try {
    // Every COM port's DTR and RTS low: whatever port the adapter hangs on,
    // the handset is unpowered until a mode powers it up.
    if (platform.line_reset) {
      platform.line_reset->drop_all([this](const std::string& note) { log.log_out(note); });
    }
    port232 = parse_port(platform.env);
    menu_loop();
  } catch (const ExitRequest& e) {
    status = e.status();
    // The trace says why the run ended (Ctrl-F9, a signal).
    log.log_out("STATION END : " + std::string(e.what()));
    session.note_end("station ended: " + std::string(e.what()));
    if (status != 0) exit_reason = e.what();
  } catch (const std::exception& e) {
    status = 1;
    exit_reason = std::string("fatal error: ") + e.what();
    log.log_out("STATION FATAL ERROR : " + std::string(e.what()));
    session.note_end("station fatal error: " + std::string(e.what()));
  }
  shut_down();
  return status;
}

void Station::shut_down() {
  // Each step runs even when one before it fails (a second signal during the
  // power-off pauses, say): the handset off, the screen, the keys, the log.
  auto step = [this](auto&& action) {
    try {
      action();
    } catch (const std::exception& e) {
      log.log_out("STATION SHUT-DOWN ERROR : " + std::string(e.what()));
    }
  };
  step([this] { session.power_off(); });  // the handset is never left powered
  step([this] { cons.text_return(); });
  step([this] { cons.clear_key_buf(); });
  log.log_file_close();
}

}  // namespace kr7q
