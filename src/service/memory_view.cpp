// Memory view (F4): each entry reads one item from the handset and shows the
// decoded reply in a window until a key.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "service/memory_menus.h"

namespace kr7q {

using service::le16;
using service::strf;
using service::Win;

namespace {

using Lines = std::vector<std::string>;

// What one reply shows: the lines written from byte 4 of the answer's frame r
// on (ex gives the texts, cut at a zero byte or the end of the frame).
using Decode = Lines (*)(const Exchange& ex, const unsigned char* r);

// One entry of the menu that sends its command and shows the reply: the
// command, how many answer bytes its lines read (texts stop at the end of the
// answer by themselves), its window, and where its first line stands (later
// lines follow on the rows below).
struct View {
  const char* command;
  int bytes;
  Win win;
  int col, row;
  Decode decode;
};

const char* connected(unsigned char b) { return b == 1 ? "CONNECTED    " : "NOT CONNECTED"; }
const char* present(unsigned char b) { return b == 1 ? "PRESENT    " : "NOT PRESENT"; }

Lines mobile_status(const Exchange&, const unsigned char* r) {
  return {
      strf("CHANNEL     = %04d", le16(r, 4)),
      r[6] == 0xFF ? std::string("POWER LEVEL = OFF") : strf("POWER LEVEL = %d", r[6]),
      strf("AGC LEVEL   = %d", r[7]),
      strf("AGC LNA     = %s", r[8] == 1 ? "ON " : "OFF"),
      strf("HANDS FREE  = %s", connected(r[9])),
      strf("DATA ADAPT  = %s", connected(r[10])),
      strf("HOOK COND   = %s", connected(r[11])),
      strf("IGNITION    = %s", present(r[12])),
      strf("EXT POWER   = %s", present(r[13])),
  };
}

Lines lock_condition(const Exchange&, const unsigned char* r) {
  return {(r[4] & 1) ? "LOCK = ENABLED" : "LOCK = DISABLED", strf("CODE = %d%d%d%d", r[5], r[6], r[7], r[8])};
}

Lines chipset_version(const Exchange&, const unsigned char* r) {
  static constexpr const char* kLabels[3] = {"CHIPSET VERSION = ", "LAYER1 VERSION  = ", "DSP VERSION     = "};
  Lines out;
  for (int l = 0; l < 3; ++l) {
    std::string s = kLabels[l];
    for (int i = 0; i < 8; ++i) s += strf("%02X", r[4 + 8 * l + i]);
    out.push_back(s);
  }
  return out;
}

// BCD bytes; a month above 0x12 carries the 19xx marker, which adding 0x80 takes off.
Lines clock_time_date(const Exchange&, const unsigned char* r) {
  const unsigned month = r[5];
  const bool nineteen = month > 0x12;
  return {strf("DATE = %s%02X/%02X/%02X", nineteen ? "19" : "20", r[4], nineteen ? (month + 0x80) & 0xFF : month,
               r[6]),
          strf("TIME = %02X:%02X:%02X", r[7], r[8], r[9])};
}

Lines gauging(const Exchange&, const unsigned char* r) {
  return {r[4] == 1 ? strf("passed %d failed %d", r[5], r[6]) : std::string("Test Failed !! ")};
}

// The programmed and occurred counts come as characters, bytes 5 and 6 and
// bytes 7 and 8; a count that cannot be read shows 0.
Lines wakeup(const Exchange&, const unsigned char* r) {
  const char counts[6] = {static_cast<char>(r[5]), static_cast<char>(r[6]), ' ', static_cast<char>(r[7]),
                          static_cast<char>(r[8]), '\0'};
  int programmed = 0, occurred = 0;
  std::sscanf(counts, "%d %d", &programmed, &occurred);
  return {r[4] == 1 ? std::string("Scheduled wake up") : strf("Un scheduled wake up %d programed %d", r[5], r[6]),
          strf("Programed %d ", programmed), strf("Occured   %d ", occurred)};
}

Lines translation(const Exchange&, const unsigned char* r) {
  return {strf("ID        = %c", r[4]), strf("TRANS DAT = %c%c%c%c%c", r[5], r[6], r[7], r[8], r[9]),
          strf("LANG LIST = %X%X%X", r[10], r[11], r[12]), strf("TEGIC DAT = %X%X%X", r[13], r[14], r[15])};
}

constexpr Win kSmall{45, 20, 25, 3};

// The second pane line of an answer too short to show.
constexpr const char* kNotShown = " NOTHING SHOWN ";

// By menu row; entries 0 (ADC lines) and 4 (languages) have dialogues of
// their own and only name their command here.
const View kViews[18] = {
    {"GET_ADC", 2, {30, 11, 30, 5}, 32, 12, nullptr},
    {"STATUS", 10, {30, 11, 31, 11}, 32, 12, mobile_status},
    {"GET_LOCK_CON", 5, {45, 20, 25, 4}, 47, 21, lock_condition},
    {"GET_ERR", 1, kSmall, 47, 21,
     [](const Exchange&, const unsigned char* r) -> Lines { return {(r[4] & 1) ? "FLAG = ENABLED" : "FLAG = DISABLED"}; }},
    {"GET_MOBILE_VAR_7Q", 8, {25, 3, 16, 2}, 26, 4, nullptr},
    {"GET_DSP_VER", 24, {30, 17, 38, 5}, 32, 18, chipset_version},
    {"GET_EEPROM", 1, kSmall, 47, 21,
     [](const Exchange&, const unsigned char* r) -> Lines {
       return {(r[4] & 1) ? "STATE = LOCKED" : "STATE = NOT LOCKED"};
     }},
    {"GET_CALL_LIMIT", 1, kSmall, 47, 21,
     [](const Exchange&, const unsigned char* r) -> Lines { return {strf("CALLS LEFT = %d", r[4])}; }},
    {"GET_PROD_TYPE", 0, kSmall, 47, 21,
     [](const Exchange& ex, const unsigned char*) -> Lines {
       return {strf(" AT = %-5.5s ", ex.reply_text(4, 5).c_str())};
     }},
    {"GET_CONFIG", 5, kSmall, 47, 21,
     [](const Exchange&, const unsigned char* r) -> Lines {
       return {strf("CONFIG = [%X%X%X%X%X]", r[4], r[5], r[6], r[7], r[8])};
     }},
    {"GET_CLOCK_TIME7Q", 6, {45, 20, 21, 4}, 47, 21, clock_time_date},
    {"GET_SIM_ID", 0, {45, 20, 29, 3}, 47, 21,
     [](const Exchange& ex, const unsigned char*) -> Lines {
       return {strf("ID = %-20.20s", ex.reply_text(4, 20).c_str())};
     }},
    {"GET_ULPD_STATUS", 1, kSmall, 47, 21,
     [](const Exchange&, const unsigned char* r) -> Lines {
       return {r[4] == 0 ? "Status = disabled" : r[4] == 1 ? "Status = enabled" : "Status = error undefined"};
     }},
    {"ULPD_GAUGING_TST", 3, {40, 20, 30, 3}, 45, 21, gauging},
    {"ULPD_WAKE_TST", 5, {40, 17, 30, 5}, 45, 18, wakeup},
    {"GET_CHARGE_MODE", 1, kSmall, 47, 21,
     [](const Exchange&, const unsigned char* r) -> Lines {
       return {r[4] == 0 ? "CONST VOLTAGE  " : r[4] == 1 ? "CONST CURRENT  " : "UN-DEFINED  "};
     }},
    {"GET_HW_REV", 0, kSmall, 47, 21,
     [](const Exchange& ex, const unsigned char*) -> Lines { return {strf("ID = %-5.5s", ex.reply_text(4, 5).c_str())}; }},
    {"GET_TRAN_DATA", 12, {45, 18, 26, 6}, 47, 19, translation},
};

// The three inputs of the ADC lines: input number, row and line.
struct AdcLine {
  unsigned char input;
  int row;
  const char* format;
};
constexpr AdcLine kAdcLines[3] = {
    {0, 12, "ADIN1 BAT VOLT    = [%04d]"},
    {2, 13, "ADIN3 BAT TEMP    = [%04d]"},
    {4, 14, "ADIN5 CRG CURRENT = [%04d]"},
};

// The language bits of reply bytes 9, 10 and 11, bit 0 first; null: unused bit.
constexpr const char* kLanguages[24] = {
    "Chinese Trad", "Chinese Simp", "English",   "Czech",     "Danish",    "Dutch",  "Finnish",    "French",
    "German",       "Greek",        "Hungarian", "Italian",   "Norwegian", "Polish", "Portuguese", "Russian",
    "Slovac",       "Spanish",      "Swedish",   "Turkish",   nullptr,     nullptr,  nullptr,      nullptr,
};

// The answer bytes the lines of v read from the answer in r. A gauging test
// that did not pass has only its result byte: the counts are read on a pass.
int bytes_read(const View& v, const unsigned char* r) {
  if (v.decode == gauging) return r[2] >= 2 && r[4] == 1 ? v.bytes : 1;
  return v.bytes;
}

// Sends v's command with `data`; the exchange, when it was answered with
// every byte v reads. A failure is shown in the result box, a short answer
// in the pane.
std::optional<Exchange> answered(Bench& bench, const View& v, std::span<const uint8_t> data = {}) {
  Exchange ex = service::send_shown(bench, v.command, data);
  if (!ex.ok() || !service::answer_has(bench, ex, bytes_read(v, service::frame_of(ex).data()), kNotShown))
    return std::nullopt;
  return ex;
}

}  // namespace

void MemoryMenus::exec_mem_view(int wret) {
  if (wret < 0 || wret >= static_cast<int>(std::size(kViews))) return;
  const View& v = kViews[wret];
  service::entry_frame(bench_, nullptr, [&] {
    switch (wret) {
      case 0:
        return adc_lines();
      case 4:
        if (const std::optional<Exchange> ex = answered(bench_, v)) DisplayLanguages(*ex);
        return;
    }
    std::vector<uint8_t> data;
    if (wret == 13) data = {static_cast<uint8_t>(ask_gauging_tests())};
    if (wret == 14) data = {0};
    if (const std::optional<Exchange> ex = answered(bench_, v, data)) {
      service::show_lines(bench_, v.win, v.col, v.row, v.decode(*ex, service::frame_of(*ex).data()));
    }
  });
}

// The three readings in one window, again while the answer to REPEAT is
// neither N nor Esc. A failed reading closes the window before its report.
void MemoryMenus::adc_lines() {
  Cons& cons = bench_.cons;
  const View& v = kViews[0];
  cons.win_open(v.win.x, v.win.y, v.win.dx, v.win.dy);
  for (;;) {
    for (const AdcLine& l : kAdcLines) {
      // F1, F9 and Ctrl-F9 stop the readings between two of them.
      if (const unsigned int k = cons.urgent_key()) cons.stop_for(k, "");
      const uint8_t input[] = {l.input};
      const Exchange ex = bench_.session.exchange(v.command, input);
      if (!ex.ok() || service::answer_bytes(ex) < v.bytes) {
        cons.win_close();
        if (!ex.ok()) bench_.unit.result_box(Result::from_code(ex.result.link_code()));
        else service::answer_has(bench_, ex, v.bytes, kNotShown);
        return;
      }
      // Cut at the border: only readings below -9999 are longer than the window.
      const std::string text = strf(l.format, le16(service::frame_of(ex).data(), 4));
      service::put_at(cons, v.col, l.row, text.substr(0, static_cast<size_t>(v.win.x + v.win.dx - 1 - v.col)));
    }
    char field[Cons::kMaxField + 1] = {};
    if (!service::ask(bench_, kRepeatPrompt, field) || field[0] == 'N' || field[0] == 'n') break;
  }
  cons.win_close();
}

int MemoryMenus::ask_gauging_tests() {
  int tests = 0;
  while (tests < 16 || tests > 255) {
    char field[Cons::kMaxField + 1] = {};
    int n = 0;
    // Only a field that is one number counts ("20x" is asked again, not sent as 20).
    if (service::ask(bench_, kGaugingPrompt, field) && Cons::whole_number(field) &&
        std::sscanf(field, "%d", &n) == 1) {
      tests = n;
    }
  }
  return tests;
}

void MemoryMenus::DisplayLanguages(const Exchange& read) {
  const service::Frame r = service::frame_of(read);
  int n = 0;
  for (int bit = 0; bit < 24; ++bit) {
    if (kLanguages[bit] == nullptr || !(r[9 + bit / 8] >> (bit % 8) & 1)) continue;
    std::snprintf(LanguagesSelected[n], sizeof LanguagesSelected[n], "%13.13s", kLanguages[bit]);
    ++n;
  }
  Lines names(LanguagesSelected, LanguagesSelected + n);
  const View& v = kViews[4];
  service::show_lines(bench_, {v.win.x, v.win.y, v.win.dx, n + 2}, v.col, v.row, names);
}

}  // namespace kr7q
