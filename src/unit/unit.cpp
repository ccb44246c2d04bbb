// The identity header and the pane lines of a power-up, over the session.
#include "unit/unit.h"

#include "console/palette.h"
#include "record/stamp.h"

namespace kr7q {

Unit::Unit(Cons& cons, Session& s)
    : cons_(cons),
      session(s),
      power_mode(s.power_mode()),
      nd_version(s.id.nd_version),
      nd_imei(s.id.nd_imei),
      nd_prodct_1(s.id.nd_prodct_1),
      nd_prodct_2(s.id.nd_prodct_2),
      nd_stinfo(s.id.nd_stinfo) {}

void Unit::print_ver() {
  Screen& s = cons_.screen();
  cons_.window_save();
  s.textattr(power_mode == 1 ? palette::kBright : palette::kNormal);
  s.gotoxy(1, 19);
  s.cprintf("FW VER     [%-19.19s]", nd_version);
  s.gotoxy(1, 20);
  s.cprintf("IMEI       [%-19.19s]", nd_imei);
  s.gotoxy(1, 21);
  s.cprintf("PRDCT1     [%-19.19s]", nd_prodct_1);
  s.gotoxy(1, 22);
  s.cprintf("PRDCT2     [%-19.19s]", nd_prodct_2);
  s.gotoxy(1, 23);
  s.cprintf("ST IN      [%-19.19s]", nd_stinfo);
  s.textattr(palette::kNormal);
  cons_.window_load();
}

void Unit::power_sw() {
  if (power_mode == 0) {
    cons_.win_disp_ext(" PLEASE SET POWER ON [F10] ");
  } else {
    cons_.clear_pane();
  }
}

uint8_t Unit::tone_attr(BoxTone tone) {
  return tone == BoxTone::kGood ? palette::kGood : tone == BoxTone::kBad ? palette::kHighlight : palette::kNormal;
}

void Unit::result_box(const Result& r, int flg) {
  const ResultWords w = words(r);
  cons_.ack_nack_disp(w.box.c_str(), tone_attr(w.tone), flg);
}

std::string Unit::power_on_failure(int ret) { return words(Result::from_code(ret)).pane; }

int Unit::sfa_power_on(int mode) {
  adapter_watch = AdapterWatch::kNone;  // a new power-up: whatever port it gets is watched afresh
  const Result r = session.power_on(mode);
  if (r.ok()) return 1;
  // The link is closed already: what the pane says is true.
  cons_.win_disp_ext(words(r).pane.c_str());
  // The port's reason goes to the log, which is often off: the technician sees
  // it here too.
  if (r.outcome == Outcome::kPortFailure && !r.reason.empty()) cons_.win_disp_ext((" " + r.reason + " ").c_str());
  return 0;
}

Session::PowerUp Unit::power_up_test_mode(const std::function<void()>& reset_screen) {
  adapter_watch = AdapterWatch::kNone;  // a new power-up: whatever port it gets is watched afresh
  return session.power_up_test_mode([&](const PowerEvent& e) {
    switch (e.kind) {
      case PowerEvent::Kind::kPoweringUp:
        cons_.win_disp_ext(" POWERING UP UNIT \n\r");
        break;
      case PowerEvent::Kind::kPowerOnFailed:
        cons_.win_disp_ext(words(e.result).pane.c_str());
        if (e.result.outcome == Outcome::kPortFailure && !e.result.reason.empty())
          cons_.win_disp_ext((" " + e.result.reason + " ").c_str());
        break;
      case PowerEvent::Kind::kPleaseWait:
        cons_.win_disp_ext(" PLEASE WAIT... \n\r");
        break;
      case PowerEvent::Kind::kEnableFailed:
        cons_.win_disp_ext(" STATUS ENABLE FAIL: UNIT OFF ");
        break;
      case PowerEvent::Kind::kRead:
      case PowerEvent::Kind::kUp:
        print_ver();
        break;
      case PowerEvent::Kind::kReadFailed: {
        const std::string msg = std::string(" ") + e.name + " READ FAIL \n\r";
        cons_.win_disp_ext(msg.c_str());
        print_ver();
        if (reset_screen) reset_screen();
        break;
      }
      case PowerEvent::Kind::kStopped:
        cons_.win_disp_ext(words(e.result).pane.c_str());
        print_ver();
        if (reset_screen) reset_screen();
        break;
    }
  });
}

void Unit::watch_port() {
  if (power_mode == 1 && session.port_lost()) {
    cons_.win_disp_ext(" ADAPTER GONE: F9, THEN RECONNECT ");
    adapter_watch = AdapterWatch::kGone;
  }
  // A device node can outlive the adapter for a moment: it counts as back
  // only once it was seen missing.
  if (adapter_watch == AdapterWatch::kGone && !session.adapter_present()) {
    adapter_watch = AdapterWatch::kAway;
  } else if (adapter_watch == AdapterWatch::kAway && power_mode == 0 && session.adapter_present()) {
    cons_.win_disp_ext(" ADAPTER BACK: F10 POWERS UP ");
    adapter_watch = AdapterWatch::kNone;
  }
}

}  // namespace kr7q
