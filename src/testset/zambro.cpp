// The test-set mode: grid drawing and editing, the item commands, power-up with
// the handset identity, and the main loop.
#include "testset/zambro.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "console/key_codes.h"
#include "console/palette.h"
#include "platform/glyphs.h"
#include "platform/keys.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

// How a session ends when the station ends under it: the exception in flight.
std::string why_the_station_ends() {
  try {
    throw;
  } catch (const ExitRequest& e) {
    return std::string("station ended: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("station fatal error: ") + e.what();
  } catch (...) {
    return "station ended";
  }
}

// The module's version keyword; the banner shows it from "1.03" on.
constexpr char kRevNo[] = "$Revision: 1.03 $";

// The TX DATA item's option list: after its command the PA gate is switched on.
constexpr int kTxDataType = 5;

constexpr int kFrameRows = 17;  // screen rows 2 to 18

// Frame line i (screen row i + 2), exactly 80 characters of code page 437.
std::string frame_line(int i) {
  std::string line(80, ' ');
  char join = glyph::kDoubleV;  // column line
  if (i == 0) {
    line.assign(80, glyph::kDoubleH);
    join = glyph::kDoubleTeeDown;
  } else if (i == kFrameRows - 1) {
    line.assign(80, glyph::kDoubleH);
    join = glyph::kDoubleTeeUp;
  } else if (i == 14) {
    const char note[] = " NOTE: nf = no function";
    line.replace(0, sizeof note - 1, note);
  }
  for (int col : {25, 50, 75}) line[col - 1] = join;
  return line;
}

// Status text of a command result: 4 characters (atyp 0) or 8 (atyp 5).
struct AckText {
  int attr;
  std::string text4;
  std::string text8;
};

AckText ack_text(int ack) {
  if (ack == -1) return {palette::kNormal, "----", "--------"};
  const ResultWords w = words(Result::from_code(ack));
  return {Unit::tone_attr(w.tone), w.status, "    " + w.status};
}

// The level in a MEAS_RSSI answer, in dBm (half-dB steps up from -110). A
// refused or lost reading, or an answer without the level, shows as no
// measurement (1.0), not as a level.
float rssi_reading(const Exchange& ex) {
  return ex.ok() && ex.reply.size() > 4 ? ex.reply[4] * 0.5f - 110.0f : 1.0f;
}

}  // namespace

Zambro::Zambro(Cons& cons, LogFile& log, Clock& clock, Speaker& speaker, Unit& unit, const std::string& drive_root)
    : cons_(cons),
      session_(unit.session),
      log_(log),
      clock_(clock),
      speaker_(speaker),
      unit_(unit),
      services{Bench{cons, unit.session, log, unit, clock, speaker, drive_root}} {
  std::copy(std::begin(kInitialItems), std::end(kInitialItems), std::begin(item_info));
  clear_measurements();
}

// ---------------------------------------------------------------------------
// Grid model and drawing

const char* Zambro::option_label(const ITEM_INFO& info) {
  if (info.type < 1 || info.type > 25 || info.value < 0 || info.value > 24) return "???????";
  const char* s = select_info[info.type].select[info.value];
  return s ? s : "???????";
}

const char* Zambro::option_command(const ITEM_INFO& info, long value) {
  if (info.type < 1 || info.type > 25 || value < 0 || value > 24) return nullptr;
  return nd_select_info[info.type].select[value];
}

void Zambro::PrintItem(const ITEM_INFO* info) {
  Screen& s = cons_.screen();
  s.textattr(palette::kNormal);
  s.gotoxy(info->x, info->y + 2);
  s.cputs(info->koumoku);
  s.gotoxy(info->x + static_cast<int>(std::strlen(info->koumoku)), info->y + 2);
  if (info->type2 != 0) {
    s.cprintf("<%s>", option_label(*info));
  } else {
    s.cprintf("<%*ld>", info->width, info->value);
  }

  s.gotoxy(info->x + info->ax, info->y + info->ay + 2);
  switch (info->atyp) {
    case 0:
    case 5: {
      const AckText t = ack_text(info->ack);
      s.textattr(t.attr);
      s.cputs((info->atyp == 0 ? t.text4 : t.text8).c_str());
      break;
    }
    case 1:
      if (rssi_data < 1.0f) {
        s.textattr(palette::kBright);
        s.cprintf("%6.1f", static_cast<double>(rssi_data));
      } else {
        s.cputs("------");
      }
      break;
    case 2:
      if (csum_data == 1) {
        s.textattr(palette::kBright);
        s.cprintf("%4.4s  ", check_sum);
      } else {
        s.cputs("------");
      }
      break;
    case 3:
      if (sim_status == 0 || sim_status == 1) {
        s.textattr(palette::kBright);
        s.cputs(sim_status == 0 ? "NO SIM" : "DETECT");
      } else {
        s.cputs("------");
      }
      break;
    default:
      break;
  }
  s.textattr(palette::kNormal);
}

void Zambro::print_zambro() {
  for (const ITEM_INFO& info : item_info) PrintItem(&info);
}

void Zambro::data_check(ITEM_INFO* info) {
  if (info->value < info->imin) info->value = info->loop ? info->imax : info->imin;
  if (info->value > info->imax) info->value = info->loop ? info->imin : info->imax;
}

void Zambro::reset_grid() {
  for (int i = 0; i < kItems; ++i) {
    item_info[i].ack = -1;
    item_info[i].value = kInitialItems[i].initial_value;
  }
}

// ---------------------------------------------------------------------------
// Editing and navigation

void Zambro::zambro_mode(const unsigned int* k) {
  const unsigned key = *k;
  if (k_no < 0 || k_no >= kItems) k_no = 0;
  if (o_k_no < 0 || o_k_no >= kItems) o_k_no = k_no;
  if (o_k_no != k_no) {
    PrintItem(&item_info[o_k_no]);
    PrintItem(&item_info[k_no]);
    o_k_no = k_no;
  }
  InputItem(key, &item_info[k_no]);

  switch (key) {
    case kc::kTab:
    case kc::kDown:
      k_no = (k_no + 1) % kItems;
      break;
    case kc::kUp:
      k_no = (k_no + kItems - 1) % kItems;
      break;
    case kc::kEnter:
      PrintItem(&item_info[k_no]);
      zambro_command_send(k_no);
      // Keys typed while the command was on its way are not meant for the grid.
      drop_keys_but_urgent();
      PrintItem(&item_info[k_no]);
      break;
    default:
      break;
  }
}

void Zambro::InputItem(unsigned int key, ITEM_INFO* info) {
  Screen& s = cons_.screen();
  s.textattr(palette::kBright);
  s.gotoxy(info->x, info->y + 2);
  s.cputs(info->koumoku);
  s.textattr(palette::kHighlight);
  s.gotoxy(info->x + static_cast<int>(std::strlen(info->koumoku)), info->y + 2);
  if (info->type2 != 0) {
    s.cprintf("<%s>", option_label(*info));
  } else {
    s.cprintf("<%*ld>", info->width, info->value);
    std::snprintf(field, sizeof field, "%*ld", info->width, info->value);
  }
  s.textattr(palette::kNormal);

  if (info->type2 != 0) {
    if (key == kc::kLeft) --info->value;
    if (key == kc::kRight) ++info->value;
    data_check(info);
    return;
  }

  // Numeric item: digits enter from the right, Backspace/Del drop the rightmost.
  const int w = std::clamp(info->width, 1, static_cast<int>(sizeof field) - 1);
  if (key >= '0' && key <= '9') {
    std::memmove(field, field + 1, w - 1);
    field[w - 1] = static_cast<char>(key);
  } else if (key == kc::kBackspace || key == kc::kDel) {
    std::memmove(field + 1, field, w - 1);
    field[0] = ' ';
  }
  long typed = 0;
  if (std::sscanf(field, "%ld", &typed) == 1) info->value = typed;

  if (key == kc::kEnter) {
    data_check(info);
  } else if (key == kc::kLeft) {
    --info->value;
    data_check(info);
  } else if (key == kc::kRight) {
    ++info->value;
    data_check(info);
  }
}

// ---------------------------------------------------------------------------
// Item commands

void Zambro::pane_line(const char* s) {
  const std::string line = std::string(s) + "\n\r";
  cons_.win_disp_disp(line.c_str());
}

void Zambro::drop_keys_but_urgent() {
  // F9 outranks an F1 typed before it: F1 only asks for the power-off F9 does.
  const unsigned int urgent =
      cons_.keyboard().key_queued(key::F(9)) ? kc::F(9) : cons_.urgent_key();
  cons_.clear_key_buf();
  if (urgent != 0) held_key_ = urgent;
}

void Zambro::measure_rssi_continuously(ITEM_INFO& info) {
  Keyboard& kb = cons_.keyboard();
  // A key already waiting ends the measurement before it starts: nothing is
  // sent and the item keeps its last result and reading.
  if (kb.key_waiting()) return;
  int result = 0;
  // The readings go into the session record folded, a second an event.
  SessionRecord& rec = session_.records().session;
  rec.begin_series(trimmed(info.koumoku), "MEAS_RSSI", "dBm");
  do {
    const Exchange ex = session_.exchange("MEAS_RSSI");
    result = ex.result.link_code();
    rssi_data = rssi_reading(ex);
    if (result == 1) rec.series_value(rssi_data);
    PrintItem(&info);
    // A refused reading comes back at once; give the operator's key (or the
    // next second) a chance before asking again rather than hammering the link.
    if (result != 1) cons_.idle();
  } while (!kb.key_waiting());
  rec.end_series();
  info.ack = result;
}

void Zambro::zambro_command_send(int no) {
  if (no < 0 || no >= kItems) return;
  ITEM_INFO& info = item_info[no];
  Exchange ex;
  switch (info.id[0]) {
    case 'C': {
      // The channel goes out as a 16-bit little-endian number.
      const uint8_t channel[] = {static_cast<uint8_t>(info.value % 256), static_cast<uint8_t>(info.value / 256)};
      const char* cmd = option_command(info, 0);
      pane_line(cmd);
      ex = session_.exchange(cmd, channel);
      break;
    }
    case 'I': {
      const char* cmd = option_command(info, info.value);
      if (!cmd) return;
      pane_line(cmd);
      ex = session_.exchange(cmd);
      // A transmit pattern needs the PA gate open; its result is not the item's.
      if (info.type == kTxDataType) session_.exchange("CONTRL_PA_GATE_ON");
      break;
    }
    case 'R':
      if (std::strcmp(option_label(info), " CONT") == 0) {
        measure_rssi_continuously(info);
        return;
      }
      pane_line("MEAS_RSSI");
      ex = session_.exchange("MEAS_RSSI");
      break;
    case 'T': {
      const char* cmd = option_command(info, info.value);
      if (!cmd) return;
      ex = session_.exchange(cmd);
      session_.exchange("NORM_MODE_ACK_7Q", {}, 1);
      break;
    }
    default:
      return;
  }

  const int result = ex.result.link_code();
  info.ack = result;
  // The answer's bytes as the frame carried them; those past its end read as zero.
  const auto answer = [&ex](size_t i) -> unsigned { return i < ex.reply.size() ? ex.reply[i] : 0u; };
  switch (info.atyp) {
    case 1:
      rssi_data = rssi_reading(ex);
      break;
    case 2:
      if (result == 1) {
        std::snprintf(check_sum, sizeof check_sum, "%02X%02X", answer(4), answer(5));
        csum_data = 1;
      } else {
        csum_data = -1;
      }
      break;
    case 3:
      sim_status = result == 1 ? static_cast<int>(answer(4)) : -1;
      break;
    default:
      break;
  }
  record_measurement(info, result);
}

void Zambro::record_measurement(const ITEM_INFO& info, int result) {
  SessionRecord& rec = session_.records().session;
  if (result != 1 || !rec.in_session()) return;
  char value[16];
  switch (info.atyp) {
    case 1:
      std::snprintf(value, sizeof value, "%.1f", rssi_data);
      rec.measurement(trimmed(info.koumoku), value, "dBm", rssi_data);
      break;
    case 2:
      // The hex digits as shown, and their value as a number.
      rec.measurement(trimmed(info.koumoku), check_sum, "", static_cast<double>(std::strtol(check_sum, nullptr, 16)));
      break;
    case 3:
      rec.measurement(trimmed(info.koumoku), std::to_string(sim_status), "", sim_status);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Power-up and handset identity

void Zambro::clear_measurements() {
  rssi_data = 1.0f;
  sim_status = -1;
  csum_data = -1;
  std::snprintf(check_sum, sizeof check_sum, "%4s", "");
}

void Zambro::show_no_unit() {
  k_no = 0;
  reset_grid();
  clear_measurements();
  unit_.init_ver();
  unit_.print_ver();
  print_zambro();
}

// ---------------------------------------------------------------------------
// Main loop

void Zambro::draw_screen() {
  Screen& s = cons_.screen();
  s.window(1, 1, Screen::kCols, Screen::kRows);
  s.textattr(palette::kBright);
  s.gotoxy(1, 1);
  s.cprintf("<<<  KESTRALON KR7Q SERVICE BOX   VER:%-6.6s  >>>", kRevNo + 11);
  for (int i = 0; i < kFrameRows; ++i) {
    s.gotoxy(1, i + 2);
    s.cputs(frame_line(i).c_str());
  }
  s.textattr(palette::kNormal);
}

void Zambro::zambro() {
  o_k_no = k_no = 0;
  held_key_ = 0;
  int escape = 0;
  draw_screen();
  reset_grid();
  clear_measurements();
  unit_.init_ver();
  unit_.print_ver();
  print_zambro();
  cons_.fn_disp_all();
  cons_.win_232c_cls();
  cons_.clear_pane();
  unit_.session.power_off();  // a mode starts unpowered (no link is open here)
  save_refused_ = 0;
  unit_.power_sw();

  // F9 answers no prompt, menu or box of the mode: it ends the wait and
  // powers off (see pass_stopped).
  const Cons::StopKeys stop_keys(cons_, {kc::F(9)});

  try {
    while (escape == 0) {
      try {
        escape = pass();
      } catch (const KeyStop& stop) {
        pass_stopped(stop);
      }
    }
  } catch (...) {
    // A signal, Ctrl-C or a fatal error while the handset is powered: the same
    // power-off as F9, trim data saved first, before the program ends.
    if (unit_.power_mode == 1) {
      session_.note_end(why_the_station_ends());
      try {
        power_off(false);
      } catch (...) {
        // The shut-down still closes the link; the first cause is the one told.
      }
    }
    throw;
  }
  // The mode only ends unpowered; make sure no link outlives it.
  unit_.session.power_off();
}

int Zambro::pass() {
  cons_.timedate_print();
  cons_.show_notices();
  unsigned int key = held_key_ != 0 ? std::exchange(held_key_, 0u) : cons_.loop_key();

  if (key == kc::F(1) || key == kc::ShiftF(1) || key == kc::CtrlF(1)) {
    if (unit_.power_mode == 1) {
      cons_.win_disp_ext(" PLEASE POWER OFF ! ");
    } else {
      return 1;
    }
  } else if (key == kc::F(9) && unit_.power_mode == 1) {
    power_off();
    cons_.clear_key_buf();  // keys typed while it switched off are not acted on
  } else if (key == kc::F(10) && unit_.power_mode == 0) {
    // Nor those typed during a power-up that failed (a second F10); only an
    // F9 stays, to act as itself. A good power-up has cleared them already.
    if (!power_up() && unit_.power_mode == 0 && !cons_.keyboard().power_off_waiting()) cons_.clear_key_buf();
  }

  // Unpowered, only F1, F9 and F10 act; every other key is dropped.
  if (unit_.power_mode == 0) {
    unit_.watch_port();  // an adapter that went away may be back
    if (key == 0) cons_.idle();
    return 0;
  }

  // The status reports waiting, until a key comes (a line full of noise
  // must not keep F9 from being read) or for a second at most.
  bool heard = false;
  const int64_t drain_end = clock_.now_ms() + Session::kIdleDrainMs;  // the clock on screen goes on
  while (session_.frames_waiting() && !cons_.key_waiting() && clock_.now_ms() < drain_end) {
    heard = true;
    if (const std::vector<uint8_t> report = session_.receive_idle(5, drain_end); !report.empty())
      show_status_report(report);
  }
  unit_.watch_port();
  service_key(key);
  zambro_mode(&key);

  // Nothing to do this pass: sleep until a key or a byte from the handset
  // may be there, or the clock needs its next second.
  if (key == 0 && !heard) cons_.idle();
  return 0;
}

void Zambro::pass_stopped(const KeyStop& stop) {
  // Whatever the routine had open goes; the key then does what it does here.
  cons_.unwind();
  if (stop.key == kc::F(9) && unit_.power_mode == 1) {
    power_off();
    cons_.clear_key_buf();
  } else if (unit_.power_mode == 1) {
    cons_.clear_pane();
    unit_.print_ver();
    if (stop.key == kc::F(1) || stop.key == kc::ShiftF(1) || stop.key == kc::CtrlF(1))
      cons_.win_disp_ext(" PLEASE POWER OFF ! ");
  }
  // Unpowered (a power-up's result box), the pane keeps the reason it shows.
  if (!stop.note.empty()) cons_.win_disp_ext(stop.note.c_str());
}

bool Zambro::power_up() {
  cons_.clear_pane();
  k_no = 0;
  const Session::PowerUp r = unit_.power_up_test_mode([this] { show_no_unit(); });
  // ENAB_TI_SCR not acknowledged: the operator sees its result too.
  if (r.enable_failed) unit_.result_box(r.result);
  if (!r.up) return r.result.outcome == Outcome::kStopped;  // the reason is in the pane, the link closed

  // Keys typed during the power-up (a second F10) are dropped before the
  // screen says the handset is up: from then on every key counts. An F9
  // stays, to act as itself: one typed while the handset answered its last
  // reads.
  if (!cons_.keyboard().power_off_waiting()) cons_.clear_key_buf();
  unit_.power_sw();
  cons_.win_disp_ext(" MOBILE BOOT OK \n\r");
  warn_records_failed();
  speaker_.sound(2500);
  clock_.delay(9);
  speaker_.nosound();
  return false;
}

void Zambro::power_off(bool operator_here) {
  bool lost = false;  // trim data the handset held unsaved go with its power
  bool not_saved_by_f9 = false;  // a second F9 switched off during the save's wait
  if (ev_save == 1) {
    cons_.win_disp_ext(" SAVING EV TRIM DATA...");
    int64_t shown_at = -1;
    int shown_s = -1;
    const Exchange saved = unit_.session.save_trim_data(save_wait(operator_here, &shown_at, &shown_s));
    not_saved_by_f9 = saved.result.outcome == Outcome::kStopped;
    if (not_saved_by_f9) {
      log_.log_out(kNotSavedByF9);
      session_.note_end(kNotSavedByF9);
      exit_notes.emplace_back(kNotSavedByF9);
    } else {
      speaker_.sound(1000);
      clock_.delay(1000);
      speaker_.nosound();
    }
    if (!saved.ok() && !not_saved_by_f9) {
      const int ret = saved.result.link_code();
      if (!operator_here) {
        // Ending the program: nobody to press a key; the log keeps the result.
        log_.log_out("SAVE_TRIM_DATA FAILED AT EXIT : RESULT " + std::to_string(ret));
      } else {
        // Any key closes the box, F9 too: here it answers what F9 asked for.
        unit_.result_box(saved, Cons::kStopKeysAnswer);
        if (save_refused_ == 0) {
          // Switching off now would throw the new values away: the handset
          // stays powered with them, and the next F9 asks for the save again.
          save_refused_ = 1;
          log_.log_out("SAVE_TRIM_DATA REFUSED AT F9 : RESULT " + std::to_string(ret) + ", UNIT KEPT POWERED");
          cons_.clear_pane();
          // Ends its line: the status reports that go on must not run into it.
          cons_.win_disp_ext(" TRIM DATA NOT SAVED: F9 TRIES AGAIN \n\r");
          return;
        }
        log_.log_out("SAVE_TRIM_DATA REFUSED AGAIN AT F9 : RESULT " + std::to_string(ret) +
                     ", UNSAVED TRIM DATA LOST AT POWER-OFF");
        session_.note_end("power-off with trim data not saved (save refused twice)");
      }
      lost = true;
    }
    ev_save = 0;
  }
  save_refused_ = 0;
  cons_.clear_pane();
  // The handset off before the prompt to power it on shows: keys typed until
  // then are dropped, one pressed on reading the prompt is acted on.
  unit_.session.power_off();
  unit_.power_sw();
  if (lost && operator_here) cons_.win_disp_ext(" TRIM DATA LOST: SAVE REFUSED TWICE ");
  if (not_saved_by_f9) cons_.win_disp_ext((std::string(" ") + kNotSavedByF9 + " ").c_str());
  show_no_unit();
  warn_records_failed();
}

Session::SaveWait Zambro::save_wait(bool operator_here, int64_t* shown_at, int* shown_s) {
  Session::SaveWait w;
  // Without the operator (the program ending) the wait is made out.
  if (!operator_here) return w;
  w.counting = [this, shown_at, shown_s](int64_t ms_left) {
    if (ms_left == 0) {
      // The wait is over: the save goes out now.
      cons_.clear_pane();
      cons_.win_disp_ext(" SAVING EV TRIM DATA...");
      return;
    }
    if (*shown_at < 0) *shown_at = clock_.now_ms();
    const int s = static_cast<int>((ms_left + 999) / 1000);
    if (s == *shown_s) return;
    *shown_s = s;
    cons_.clear_pane();
    char line[48];
    std::snprintf(line, sizeof line, " SAVING TRIM DATA IN %d s ", s);
    cons_.win_disp_ext(line);
    cons_.win_disp_ext(" F9 AGAIN: OFF, NOT SAVED ");
  };
  w.give_up = [this, shown_at] {
    Keyboard& kb = cons_.keyboard();
    if (!kb.key_queued(key::F(9))) return false;
    if (*shown_at >= 0 && clock_.now_ms() - *shown_at >= kSecondF9AfterMs) return true;
    // Too soon after the countdown showed: the F9 that asked for the save,
    // held or bouncing. It goes, with the keys typed before it.
    while (kb.key_queued(key::F(9))) kb.read_urgent_key();
    return false;
  };
  return w;
}

void Zambro::warn_records_failed() {
  // Told for every session that lost something, not only the first.
  const int64_t losses = session_.records().losses();
  const std::string why = session_.records().problems();
  if (why.empty() || losses <= records_warned) return;
  records_warned = losses;
  log_.log_out("STATION RECORDS : " + why);
  cons_.win_disp_ext(" RECORDS INCOMPLETE: SEE THE LOG \n\r");
}

void Zambro::show_status_report(std::span<const uint8_t> frame) {
  // Bytes past the frame's end read as zero.
  uint8_t r[6] = {};
  std::copy_n(frame.begin(), std::min<size_t>(frame.size(), sizeof r), r);
  char line[64];
  cons_.screen().textattr(palette::kNormal);
  switch (r[4]) {
    case 0: cons_.win_disp_disp("NO SIM PRESENT \n\r"); break;
    case 5: cons_.win_disp_disp("SIM BLOCKED    \n\r"); break;
    case 6: cons_.win_disp_disp("NO SERVICE     \n\r"); break;
    case 7:
    case 9:
      cons_.win_disp_disp(r[4] == 7 ? "IDLE           \n\r" : "CONVERSATION   \n\r");
      std::snprintf(line, sizeof line, "RSSI LEVEL %02X\n\r", r[5]);
      cons_.win_disp_disp(line);
      break;
    case 8: cons_.win_disp_disp("INCOMING       \n\r"); break;
    case 10:
      std::snprintf(line, sizeof line, "ERROR CODE %02X\n\r", r[5]);
      cons_.win_disp_disp(line);
      break;
    default: cons_.win_disp_disp("BUFF RECV      \n\r"); break;
  }
}

// ---------------------------------------------------------------------------
// Service menus

const Zambro::ServiceKey Zambro::service_keys[7] = {
    {kc::F(4), 35, 2, 35, 20, MemoryMenus::sel_mem_view, 18, nullptr,
     [](Services& s, int w) { s.memory.exec_mem_view(w); return true; }, false},
    {kc::F(5), 35, 2, 35, 8, CustomMenus::sel_F5_view, 6, nullptr,
     [](Services& s, int w) { s.custom.exec_F5_view(w); return true; }, false},
    {kc::F(6), 41, 12, 24, 12, TrimData::sel_tdat_prog, TrimData::kProgMenus, nullptr,
     [](Services& s, int w) { return s.trim.exec_tdat_prog(w); }, true},
    {kc::F(7), 41, 18, 23, 8, TrimData::sel_tdat_view, 6, nullptr,
     [](Services& s, int w) { s.trim.exec_tdat_view(w); return true; }, false},
    {kc::ShiftF(4), 35, 2, 35, 13, MemoryMenus::sel_mem_prog, 11, nullptr,
     [](Services& s, int w) { s.memory.exec_mem_prog(w); return true; }, false},
    {kc::ShiftF(5), 35, 2, 35, 11, CustomMenus::sel_F5_prog, 9, nullptr,
     [](Services& s, int w) { s.custom.exec_F5_prog(w); return true; }, false},
    {kc::ShiftF(6), 41, 11, 25, 13, TrimData::sel_tdat_group, 11, nullptr,
     [](Services& s, int w) { return s.trim.exec_tdat_group(w); }, true},
};

void Zambro::service_key(unsigned int key) {
  for (const ServiceKey& k : service_keys) {
    if (k.key != key) continue;
    const int wret = cons_.win_menu(k.x, k.y, k.dx, k.dy, k.rows, k.n, k.title);
    if (wret < 0) return;
    bool ran = false;
    try {
      ran = k.run(services, wret);
    } catch (const KeyStop& stop) {
      // F9 inside the routine: what it programmed is saved by the power-off
      // it leads to, unless it stopped before it began.
      if (k.sets_ev_save && !stop.untouched) ev_save = 1;
      throw;
    } catch (...) {
      // The program ends inside the routine (a signal at one of its prompts):
      // what it programmed so far is saved by the power-off on the way out.
      if (k.sets_ev_save) ev_save = 1;
      throw;
    }
    if (ran && k.sets_ev_save) ev_save = 1;
    return;
  }
}

}  // namespace kr7q
