// The powered handset: power-on with its failure texts, the identity reads and
// the identity header.
#include "unit/unit.h"

#include <algorithm>
#include <cstdio>

#include "console/palette.h"
#include "record/stamp.h"

namespace kr7q {

Unit::Unit(Cons& cons, Sfa& sfa, LogFile& log, const int& port232)
    : cons_(cons), sfa_(sfa), log_(log), port232_(port232) {
  init_ver();
}

void Unit::init_ver() {
  std::snprintf(nd_version, sizeof nd_version, "%19s", "");
  std::snprintf(nd_imei, sizeof nd_imei, "%15s", "");
  std::snprintf(nd_prodct_1, sizeof nd_prodct_1, "%15s", "");
  std::snprintf(nd_prodct_2, sizeof nd_prodct_2, "%15s", "");
  std::snprintf(nd_stinfo, sizeof nd_stinfo, "%31s", "");
}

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

std::string Unit::power_on_failure(int ret) {
  static const char* const kPowerOnErrors[] = {
      " OFF/ON 00 unknown error ",          " OFF/ON 01 EPROM sumcheck error ",
      " OFF/ON 02 EEPROM sumcheck error ",  " OFF/ON 03 IMEI No. error ",
      " OFF/ON 04 EEPROM R/W error ",       " OFF/ON 05 TIM error ",
      " OFF/ON 06 ANA error ",              " OFF/ON 07 CIE off-chip RAM error ",
      " OFF/ON 08 Software error ",
  };
  char msg[64];
  if (ret == 400) {
    std::snprintf(msg, sizeof msg, " SFA INITIAL ACK FAIL ");
  } else if (ret == 500) {
    std::snprintf(msg, sizeof msg, " SFA RESPONSE FAIL ");
  } else if (ret >= 3000 && ret <= 3008) {
    std::snprintf(msg, sizeof msg, "%s", kPowerOnErrors[ret - 3000]);
  } else if (ret > 3008 && ret <= 3255) {
    std::snprintf(msg, sizeof msg, " OFF/ON %02d UNKOWN COMMAND", ret - 3000);
  } else if (ret == -1) {
    // Port number refused or port not opened; the link logged the reason.
    std::snprintf(msg, sizeof msg, " COM PORT OPEN FAIL ");
  } else if (ret == 0) {
    std::snprintf(msg, sizeof msg, " SFA MODE SET FAIL (NACK) ");
  } else if (ret == 2) {
    std::snprintf(msg, sizeof msg, " SFA MODE SET TIME OUT ");
  } else {
    std::snprintf(msg, sizeof msg, " SFA OPEN FAIL (CODE %d) ", ret);
  }
  return msg;
}

int Unit::sfa_power_on(int mode) {
  adapter_watch = AdapterWatch::kNone;  // a new power-up: whatever port it gets is watched afresh
  const int ret = sfa_.sfa_open(0, port232_, 1, mode);
  power_on_ret = ret;
  if (ret == 1) return 1;
  // Off first, then the reason: a key pressed on reading it (F10 again) is
  // acted on, not dropped with those typed during the power-up. The session
  // record ends with the same reason.
  const std::string why = power_on_failure(ret);
  sfa_.records.session.note_end(trimmed(why));
  sfa_.sfa_close();
  cons_.win_disp_ext(why.c_str());
  // The port's reason goes to the log, which is often off: the technician sees
  // it here too.
  if (ret == -1 && !sfa_.port_failure().words.empty())
    cons_.win_disp_ext((" " + sfa_.port_failure().words + " ").c_str());
  return 0;
}

Unit::PowerUp Unit::power_up_test_mode(Clock& clock, const std::function<void()>& reset_screen) {
  PowerUp out;
  cons_.win_disp_ext(" POWERING UP UNIT \n\r");
  const long power_time = static_cast<long>(clock.time_s());

  if (sfa_power_on(7) != 1) {
    out.code = power_on_ret;
    out.failure = power_on_failure(power_on_ret);
    if (power_on_ret == Sfa::kFail && !sfa_.port_failure().words.empty())
      out.failure += "\n " + sfa_.port_failure().words + " ";
    return out;
  }

  cons_.win_disp_ext(" PLEASE WAIT... \n\r");
  char work[64];
  std::snprintf(work, sizeof work, "POWERUP TIME: %ld", static_cast<long>(clock.time_s()) - power_time);

  // From now on the handset sends its status reports unasked.
  const int ret = sfa_.sfa_send("ENAB_TI_SCR", 0);
  if (ret != Sfa::kDone) {
    // Not ready for test work: switch it off again before telling anyone. The
    // close clears the receive buffer: the NAK's code is kept first.
    const unsigned char* r = sfa_.sfa_r_param;
    if (ret == Sfa::kNak && r[1] == 0x80 && r[2] == 2 && r[3] == 0x1F) out.nak = r[4];
    sfa_.records.session.note_end("STATUS ENABLE FAIL");
    sfa_.sfa_close();
    out.enable_failed = true;
    out.code = ret;
    out.failure = " STATUS ENABLE FAIL: UNIT OFF ";
    cons_.win_disp_ext(out.failure.c_str());
    return out;
  }
  log_.log_out(work);

  // The header fills in as each read succeeds; the first failure abandons the
  // power-up with the header back in its unpowered state.
  const auto fail = [&](const char* name) {
    unit_fail(name, reset_screen);
    out.failure = std::string(" ") + name + " READ FAIL ";
    return out;
  };
  if (read_ver(nd_version) != 1) return fail("VERSION");
  print_ver();
  if (read_imei(nd_imei) != 1) return fail("IMEI");
  print_ver();
  if (read_prodct(nd_prodct_1, nd_prodct_2) != 1) return fail("PRODUCT");
  print_ver();
  if (read_stinfo(nd_stinfo) != 1) return fail("ST INFO");
  sfa_.records.session.identity(identity_record());

  power_mode = 1;
  print_ver();
  out.up = true;
  return out;
}

void Unit::watch_port() {
  if (power_mode == 1 && sfa_.port_lost()) {
    cons_.win_disp_ext(" ADAPTER GONE: F9, THEN RECONNECT ");
    adapter_watch = AdapterWatch::kGone;
  }
  // A device node can outlive the adapter for a moment: it counts as back
  // only once it was seen missing.
  if (adapter_watch == AdapterWatch::kGone && !sfa_.device_present(port232_)) {
    adapter_watch = AdapterWatch::kAway;
  } else if (adapter_watch == AdapterWatch::kAway && power_mode == 0 && sfa_.device_present(port232_)) {
    cons_.win_disp_ext(" ADAPTER BACK: F10 POWERS UP ");
    adapter_watch = AdapterWatch::kNone;
  }
}

std::string Unit::reply_text(int from, int n) const {
  const unsigned char* r = sfa_.sfa_r_param;
  const int end = std::min<int>(r[2] + 3, sizeof sfa_.sfa_r_param);
  std::string out;
  for (int i = from; i < end && static_cast<int>(out.size()) < n && r[i] != 0; ++i) {
    out.push_back(static_cast<char>(r[i]));
  }
  return out;
}

IdentityRecord Unit::identity_record() {
  IdentityRecord id{nd_imei, nd_version, nd_prodct_1, nd_prodct_2, nd_stinfo, "", ""};
  // The trim form follows from the product type; it is asked for only when a
  // record is being kept, so the wire carries nothing extra otherwise.
  if (sfa_.records.session.in_session() && sfa_.sfa_n_send("GET_PRD_TYP", 0, -1) == 1) {
    id.product_type = reply_text(4, 15);
    id.trim_form = sfa_.product_type_is_wide() ? "two-byte" : "one-byte";
  }
  return id;
}

int Unit::read_ver(char* s) {
  if (sfa_.sfa_send("GET_SW_VER", 0) != 1) {
    log_.log_out("GET VERSION ERROR");
    return 0;
  }
  std::snprintf(s, sizeof nd_version, "%6.6s/%2.2s/%2.2s/%6.6s", reply_text(4, 6).c_str(),
                reply_text(10, 2).c_str(), reply_text(12, 2).c_str(), reply_text(14, 6).c_str());
  return 1;
}

int Unit::read_imei(char* s) {
  if (sfa_.sfa_send("GET_IMEI", 0) != 1) {
    log_.log_out("GET IMEI ERROR");
    return 0;
  }
  std::snprintf(s, sizeof nd_imei, "%15.15s", reply_text(4, 15).c_str());
  return 1;
}

int Unit::read_prodct(char* s1, char* s2) {
  if (sfa_.sfa_send("GET_PNUM1", 0) != 1) {
    log_.log_out("GET PRODUCT NUMBER 1 ERROR");
    return 0;
  }
  std::snprintf(s1, sizeof nd_prodct_1, "%-15.15s", reply_text(4, 15).c_str());
  if (sfa_.sfa_send("GET_PNUM2", 0) != 1) {
    log_.log_out("GET PRODUCT NUMBER 2 ERROR");
    return 0;
  }
  std::snprintf(s2, sizeof nd_prodct_2, "%-15.15s", reply_text(4, 15).c_str());
  return 1;
}

int Unit::read_stinfo(char* s) {
  for (int i = 1; i <= 13; ++i) {
    sfa_.sfa_s_param[0] = static_cast<unsigned char>(i);
    if (sfa_.sfa_send("GET_ST_INFO", 0) != 1) return 0;
    const std::string c = reply_text(4, 1);
    s[i - 1] = c.empty() ? ' ' : c[0];
  }
  return 1;
}

void Unit::unit_fail(const char* name, const std::function<void()>& reset_screen) {
  power_mode = 0;
  // The handset off first: what the screen then says is true, and a key the
  // operator presses on reading it is not one typed during the power-up.
  sfa_.sfa_close();
  char msg[64];
  std::snprintf(msg, sizeof msg, " %s READ FAIL \n\r", name);
  cons_.win_disp_ext(msg);
  sfa_.records.session.note_end(std::string(name) + " READ FAIL");
  init_ver();
  print_ver();
  if (reset_screen) reset_screen();
}

}  // namespace kr7q
