// Trim data view and programming.
#include "trim/trim_data.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "console/key_codes.h"
#include "record/stamp.h"
#include "trimcode/fixed_text.h"

namespace kr7q {

namespace {

constexpr const char* kHitAnyKey = "                    HIT ANY KEY";

// What the key after a Shift-F6 choice does, in the pane while it is awaited.
constexpr const char* kGroupConfirm = " ANY KEY WRITES THE BUILT-IN TABLE ";
// Shown for row 10 alone. There the key leads to the EV prompt and nothing is sent yet, whereas on
// rows 0 to 9 the same key starts the write.
constexpr const char* kGroupEvConfirm = " ANY KEY ASKS FOR THE EV ";
constexpr const char* kGroupCancel = " Esc CANCELS, F9 POWERS OFF ";

// Power levels of a band: GSM PL5 to PL19, DCS PL0 to PL15.
constexpr int kGsmFirst = 5, kGsmLevels = 15;
constexpr int kDcsFirst = 0, kDcsLevels = 16;
// The level behind row 0 of a band's lists. A row converts to its level by adding this, so GSM row
// 3 is PL8 and DCS row 3 is PL3.
constexpr int first_level(bool dcs) { return dcs ? kDcsFirst : kGsmFirst; }
constexpr int levels(bool dcs) { return dcs ? kDcsLevels : kGsmLevels; }

// The power levels of views 0 to 4 come first in trim_items(), the other
// values after them.
constexpr int kViewPlItems = 3 * (kGsmLevels + kDcsLevels) + 2 * kDcsLevels;
// Must agree with the layout of trim_items(): the power levels take 3 * 31 + 2 * 16 = 125 items,
// so the last view runs from item 125 to item 150. read_view_rows cuts the span without a bounds
// check, so trim_items() needs at least 151 items.
constexpr int kOthers = 26;

// One channel group of one band, as the sub-menus list them.
struct PlGroup {
  char letter;  // L, M, H, T, B
  bool dcs;
};

// Builds an entry at compile time. The texts are copied into the entry's own arrays, so the views
// passed in need not outlive the call. Prompts must fit 28 chars and commands 16, terminator
// included.
constexpr TrimEntry entry(std::string_view prompt, std::string_view command, EntryForm form, int width,
                          TrimKind kind) {
  TrimEntry e{};
  FixedText(e.prompt) << prompt;
  FixedText(e.command) << command;
  e.form = form;
  e.width = static_cast<int8_t>(width);
  e.kind = kind;
  return e;
}

// "Mch PL5 GSM GAIN [0-255]" with "PRG_TD_MPL5_G": a repeated entry, 4 wide.
constexpr TrimEntry pl_entry(PlGroup g, int level) {
  // Scratch buffers of the same sizes as the TrimEntry fields. A two-digit level such as
  // "PRG_TD_MPL10_G" takes 14 characters plus the terminator, so the command has one char to
  // spare.
  char prompt[28];
  FixedText(prompt) << g.letter << "ch PL" << kLevelText[level] << (g.dcs ? " DCS" : " GSM") << " GAIN [0-255]";
  char command[16];
  FixedText(command) << "PRG_TD_" << g.letter << "PL" << kLevelText[level] << (g.dcs ? "_D" : "_G");
  return entry(prompt, command, EntryForm::kRepeated, 4, TrimKind::kPowerLevel);
}

using F = EntryForm;
using K = TrimKind;

// Paired with sel_rssi by index: prog_menus uses one row number for both the label and the entry.
// Reordering one list without the other would send a command that does not match its label.
constexpr TrimEntry kRssiEntries[] = {
    entry("RSSI Lch GSM [0-255]", "PRG_TD_RSSIL_G", F::kSingle, 3, K::kByte),
    entry("RSSI Mch GSM [0-255]", "PRG_TD_RSSIM_G", F::kSingle, 3, K::kByte),
    entry("RSSI Hch GSM [0-255]", "PRG_TD_RSSIH_G", F::kSingle, 3, K::kByte),
    entry("RSSI Comp GSM [0-255]", "PRG_TD_RSSIC_G", F::kSingle, 3, K::kByte),
    entry("RSSI Lch DCS [0-255]", "PRG_TD_RSSIL_D", F::kSingle, 3, K::kByte),
    entry("RSSI Mch DCS [0-255]", "PRG_TD_RSSIM_D", F::kSingle, 3, K::kByte),
    entry("RSSI Hch DCS [0-255]", "PRG_TD_RSSIH_D", F::kSingle, 3, K::kByte),
    entry("RSSI Tch DCS [0-255]", "PRG_TD_RSSIT_D", F::kSingle, 3, K::kByte),
    entry("RSSI Bch DCS [0-255]", "PRG_TD_RSSIB_D", F::kSingle, 3, K::kByte),
    entry("RSSI Comp DCS [0-255]", "PRG_TD_RSSIC_D", F::kSingle, 3, K::kByte),
};

// Paired by index with sel_other. Row 0 has no prompt and width 0 because run_entry sends an
// immediate entry without opening a field. The IQ gain and the two offsets after it repeat, so
// they can be adjusted step by step; the rows below take one value.
constexpr TrimEntry kOtherEntries[] = {
    entry("", "PRG_TD_DEF", F::kImmediate, 0, K::kByte),
    entry("IQCH GAIN [0-7]", "PRG_TD_IQG", F::kRepeated, 1, K::kIqGain),
    entry("ICH OFFSET [0-255]", "PRG_TD_IOFT", F::kRepeated, 3, K::kByte),
    entry("QCH OFFSET [0-255]", "PRG_TD_QOFT", F::kRepeated, 3, K::kByte),
    entry("BAT TEMP [0-255]", "PRG_TD_BATT", F::kSingle, 3, K::kByte),
    entry("VBAT HI [0-9999]", "PRG_TD_BATHI", F::kSingle, 4, K::kWord),
    entry("VBAT LO [0-9999]", "PRG_TD_BATLO", F::kSingle, 4, K::kWord),
    entry("DAC Ref [0-9999]", "PRG_TD_DAREF", F::kSingle, 4, K::kWord),
    entry("DELTA V [0-255]", "PRG_TD_DELTAV", F::kSingle, 3, K::kByte),
    entry("V IGNORE [0-255]", "PRG_TD_VIGNORE", F::kSingle, 3, K::kByte),
    entry("TIMER OFFSET [0-255]", "PRG_TD_TIMEO", F::kSingle, 3, K::kByte),
    entry("COMP OFFSET [0-255]", "PRG_TD_COMPO", F::kSingle, 3, K::kByte),
    entry("AFC OFFSET [0-255]", "PRG_TD_AFC", F::kSingle, 3, K::kByte),
    entry("RTC COMP [0-9999]", "PRG_TD_RTC", F::kSingle, 4, K::kWord),
    entry("LCD CONTRAST [0-255]", "PRG_TD_LCDC", F::kSingle, 3, K::kByte),
};

// The groups of the power-level sub-menus 0 to 7, in sel_tdat_prog order.
constexpr PlGroup kProgGroups[8] = {{'M', false}, {'H', false}, {'L', false}, {'M', true},
                                    {'H', true},  {'L', true},  {'T', true},  {'B', true}};
// 3 * 15 + 5 * 16 = 125 entries. The factors 3 and 5 are the GSM and DCS groups in kProgGroups.
constexpr int kProgPlEntries = 3 * kGsmLevels + 5 * kDcsLevels;

// Lays the entries of the eight groups end to end, levels rising within a group. It is evaluated
// at compile time, so a count in kProgPlEntries too small for the groups stops the build instead
// of writing past the array.
constexpr std::array<TrimEntry, kProgPlEntries> kPlEntries = [] {
  std::array<TrimEntry, kProgPlEntries> a{};
  size_t i = 0;
  for (const PlGroup& g : kProgGroups)
    for (int l = first_level(g.dcs); l < first_level(g.dcs) + levels(g.dcs); ++l) a[i++] = pl_entry(g, l);
  return a;
}();

// Where sub-menu k's entries start in kPlEntries (k < 8).
constexpr const TrimEntry* pl_entries(int k) {
  // Relies on the three GSM groups standing first in kProgGroups. Sub-menu 1 starts at 15,
  // sub-menu 3 at 45, and sub-menu 7 at 45 + 4 * 16 = 109, whose 16 entries end at 124, the last
  // one.
  return kPlEntries.data() + (k < 3 ? k * kGsmLevels : 3 * kGsmLevels + (k - 3) * kDcsLevels);
}

// The IQ gain texts by code 0 to 8 (8: every code from 8 up).
constexpr const char* kIqGain[2][9] = {
    {"IQCH GAIN GSM   =  0.00dB", "ICH GAIN GSM    = -0.25dB", "ICH GAIN GSM    = -0.50dB",
     "ICH GAIN GSM    = -0.75dB", "IQCH GAIN GSM   =  0.00dB", "QCH GAIN GSM    = -0.25dB",
     "QCH GAIN GSM    = -0.50dB", "QCH GAIN GSM    = -0.75dB", "IQCH GAIN GSM   =    OVER"},
    {"IQCH GAIN DCS   =  0.00dB", "ICH GAIN DCS    = -0.25dB", "ICH GAIN DCS    = -0.50dB",
     "ICH GAIN DCS    = -0.75dB", "IQCH GAIN DCS   =  0.00dB", "QCH GAIN DCS    = -0.25dB",
     "QCH GAIN DCS    = -0.50dB", "QCH GAIN DCS    = -0.75dB", "IQCH GAIN DCS   =    OVER"},
};

// A table of `rows` copies of one row.
template <size_t rows, size_t n>
constexpr std::array<std::array<int16_t, n>, rows> same_rows(const std::array<int16_t, n>& row) {
  std::array<std::array<int16_t, n>, rows> a{};
  for (auto& r : a) r = row;
  return a;
}

// Rows of the built-in tables by channel-group letter.
constexpr const char* kGsmTableOrder = "LHM";
// A letter's position here is its row in apc_pl_d, as kGsmTableOrder gives the row in apc_pl_g. H
// is row 3 for DCS but row 1 for GSM, so the string must match the band.
constexpr const char* kDcsTableOrder = "BLMHT";

}  // namespace

// The row chosen here is the index into trim_views, so both must keep the same order.
const char* const TrimData::sel_tdat_view[6] = {
    " VIEW TRIM PL Mch", "      TRIM PL Hch", "      TRIM PL Lch",
    "      TRIM PL Tch", "      TRIM PL Bch", "      TRIM Other ",
};

// Row k selects prog_menus[k]. Rows 0 to 7 also follow kProgGroups, from which the entries behind
// them are generated.
const char* const TrimData::sel_tdat_prog[kProgMenus] = {
    " PROG TRIM PL Mch GSM", "      TRIM PL Hch GSM", "      TRIM PL Lch GSM", "      TRIM PL Mch DCS",
    "      TRIM PL Hch DCS", "      TRIM PL Lch DCS", "      TRIM PL Tch DCS", "      TRIM PL Bch DCS",
    "      TRIM RSSI      ", "      TRIM Other     ",
};

// Row 0 is PL5, matching the first entry that kPlEntries holds for a GSM group.
const char* const TrimData::sel_pl_gain_gsm[15] = {
    " PL5  GAIN GSM", " PL6  GAIN GSM", " PL7  GAIN GSM", " PL8  GAIN GSM", " PL9  GAIN GSM",
    " PL10 GAIN GSM", " PL11 GAIN GSM", " PL12 GAIN GSM", " PL13 GAIN GSM", " PL14 GAIN GSM",
    " PL15 GAIN GSM", " PL16 GAIN GSM", " PL17 GAIN GSM", " PL18 GAIN GSM", " PL19 GAIN GSM",
};

const char* const TrimData::sel_pl_gain_lch_gsm[15] = {
    " PL5  GAIN Lch GSM", " PL6  GAIN Lch GSM", " PL7  GAIN Lch GSM", " PL8  GAIN Lch GSM",
    " PL9  GAIN Lch GSM", " PL10 GAIN Lch GSM", " PL11 GAIN Lch GSM", " PL12 GAIN Lch GSM",
    " PL13 GAIN Lch GSM", " PL14 GAIN Lch GSM", " PL15 GAIN Lch GSM", " PL16 GAIN Lch GSM",
    " PL17 GAIN Lch GSM", " PL18 GAIN Lch GSM", " PL19 GAIN Lch GSM",
};

const char* const TrimData::sel_pl_gain_dcs[16] = {
    " PL0  GAIN DCS", " PL1  GAIN DCS", " PL2  GAIN DCS", " PL3  GAIN DCS",
    " PL4  GAIN DCS", " PL5  GAIN DCS", " PL6  GAIN DCS", " PL7  GAIN DCS",
    " PL8  GAIN DCS", " PL9  GAIN DCS", " PL10 GAIN DCS", " PL11 GAIN DCS",
    " PL12 GAIN DCS", " PL13 GAIN DCS", " PL14 GAIN DCS", " PL15 GAIN DCS",
};

const char* const TrimData::sel_rssi[10] = {
    " RSSI Lch  GSM   ", " RSSI Mch  GSM   ", " RSSI Hch  GSM   ", " RSSI Comp GSM   ", " RSSI Lch  DCS   ",
    " RSSI Mch  DCS   ", " RSSI Hch  DCS   ", " RSSI Tch  DCS   ", " RSSI Bch  DCS   ", " RSSI Comp DCS   ",
};

const char* const TrimData::sel_other[15] = {
    " FACTORY DEFAULT ", " IQCH GAIN       ", " ICH  OFFSET     ", " QCH  OFFSET     ", " BAT TEMP        ",
    " BAT VOLT HIGH   ", " BAT VOLT LOW    ", " DAC REFENCE     ", " DELTA V         ", " V IGNORE        ",
    " TIMER OFFSET    ", " COMPLETE OFFSET ", " AFC OFFSET      ", " RTC COMP        ", " LCD CONTRAST    ",
};

// Rows 0 to 9 match group_actions by index. Row 10 has no element there and is handled separately
// by exec_tdat_group.
const char* const TrimData::sel_tdat_group[11] = {
    " PROG GROUP PL Ach GSM", "      GROUP PL Mch GSM", "      GROUP PL Hch GSM", "      GROUP PL Lch GSM",
    "      GROUP PL Ach DCS", "      GROUP PL Mch DCS", "      GROUP PL Hch DCS", "      GROUP PL Lch DCS",
    "      GROUP PL Tch DCS", "      GROUP PL Bch DCS", "      GROUP PL I/P DCS",
};

// The runs of items join without gaps: M, H and L start at 0, 31 and 62 with both bands in one
// box, T and B at 93 and 109 with the 16 DCS levels, and the other values at 125. The T and B
// boxes are about half as wide because they hold one band.
const TrimView TrimData::trim_views[6] = {
    {41, 3, 39, 18, " M ch ", 58, 0, kGsmLevels + kDcsLevels},
    {41, 3, 39, 18, " H ch ", 58, kGsmLevels + kDcsLevels, kGsmLevels + kDcsLevels},
    {41, 3, 39, 18, " L ch ", 58, 2 * (kGsmLevels + kDcsLevels), kGsmLevels + kDcsLevels},
    {60, 3, 20, 18, " T ch ", 67, 3 * (kGsmLevels + kDcsLevels), kDcsLevels},
    {60, 3, 20, 18, " Bch ", 67, 3 * (kGsmLevels + kDcsLevels) + kDcsLevels, kDcsLevels},
    {35, 3, 45, 18, nullptr, 0, kViewPlItems, kOthers},
};

// Ties the labels to the entries behind them: n counts both arrays, so they must be equally long.
// The box height grows with the rows, 17 for 15 rows and 18 for 16, so adding a row means raising
// n and the height together.
const TrimData::ProgMenu TrimData::prog_menus[kProgMenus] = {
    {sel_pl_gain_gsm, 15, 17, " M ch ", pl_entries(0)},     {sel_pl_gain_gsm, 15, 17, " H ch ", pl_entries(1)},
    {sel_pl_gain_lch_gsm, 15, 17, " L ch ", pl_entries(2)}, {sel_pl_gain_dcs, 16, 18, " M ch ", pl_entries(3)},
    {sel_pl_gain_dcs, 16, 18, " H ch ", pl_entries(4)},     {sel_pl_gain_dcs, 16, 18, " L ch ", pl_entries(5)},
    {sel_pl_gain_dcs, 16, 18, " T ch ", pl_entries(6)},     {sel_pl_gain_dcs, 16, 18, " B ch ", pl_entries(7)},
    {sel_rssi, 10, 13, nullptr, kRssiEntries},              {sel_other, 15, 17, nullptr, kOtherEntries},
};

// Rows 8 and 9 write the group their labels name (Tch, then Bch).
const TrimData::GroupAction TrimData::group_actions[10] = {
    {" PROG PL ALL CH GSM", false, "LMH", "PRG_TD_APL_G"},
    {" PROG PL Mch GSM", false, "M", "PRG_TD_MPL_G"},
    {" PROG PL Hch GSM", false, "H", "PRG_TD_HPL_G"},
    {" PROG PL Lch GSM", false, "L", "PRG_TD_LPL_G"},
    {" PROG PL ALL CH DCS", true, "BLMHT", "PRG_TD_APL_D"},
    {" PROG PL Mch DCS", true, "M", "PRG_TD_MPL_D"},
    {" PROG PL Hch DCS", true, "H", "PRG_TD_HPL_D"},
    {" PROG PL Lch DCS", true, "L", "PRG_TD_LPL_D"},
    {" PROG PL Tch DCS", true, "T", "PRG_TD_TPL_D"},
    {" PROG PL Bch DCS", true, "B", "PRG_TD_BPL_D"},
};

// Index 0 is PL5 (161) and index 14 is PL19 (81). The values are stored as int16_t but
// group_action sends them as single bytes, so they must stay within 0 to 255.
const std::array<std::array<int16_t, 15>, 3> TrimData::apc_pl_g =
    same_rows<3>(std::array<int16_t, 15>{161, 155, 147, 141, 135, 127, 121, 115, 109, 103, 98, 94, 89, 85, 81});
// Index and level are the same here: PL0 is 159 and PL15 is 69. The one-byte limit of the GSM
// table applies too.
const std::array<std::array<int16_t, 16>, 5> TrimData::apc_pl_d =
    same_rows<5>(std::array<int16_t, 16>{159, 152, 145, 139, 132, 126, 120, 113, 107, 101, 97, 92, 86, 80, 74, 69});

// Keeps a reference, so the bench must outlive this object.
TrimData::TrimData(Bench& bench) : bench_(bench) {}

// Codes from 8 up share the last text, so code 200 reads as OVER and the index stays inside the
// table's nine columns.
const char* TrimData::iq_gain_text(bool dcs, uint8_t code) { return kIqGain[dcs ? 1 : 0][code < 8 ? code : 8]; }

// ---------------------------------------------------------------------------
// Shared steps

void TrimData::put_at(int col, int row, const char* s) {
  // The current window is saved around the write and restored after it, so a row can be placed by
  // screen position while a view's box is open, without disturbing that window for later output.
  bench_.cons.window_save();
  bench_.cons.screen().gotoxy(col, row);
  bench_.cons.screen().cputs(s);
  bench_.cons.window_load();
}

unsigned int TrimData::getch() { return bench_.cons.wait_key(); }

Exchange TrimData::shown(Exchange ex) {
  if (!ex.ok()) bench_.unit.result_box(ex);
  return ex;
}

void TrimData::record_write(const char* command, const std::string& typed, const Exchange& ex) {
  bench_.session.record_trim_write(command, typed, ex);
}

void TrimData::close_screen() {
  bench_.cons.clear_pane();
  bench_.unit.print_ver();
}

// ---------------------------------------------------------------------------
// Trim view (F7)

bool TrimData::row_text(const TrimItem& item, const unsigned char* r, char* out, int size) {
  // The value is decoded before anything is printed, so on false the out buffer is unchanged and
  // the caller must not use it.
  const std::optional<TrimValue> answer = decode_trim_answer(item.kind, r);
  if (!answer) return false;
  const int v = shown_trim_value(item.kind, *answer);
  // A kind without a case here would return true with out unwritten, so a new TrimKind needs its
  // own case.
  switch (item.kind) {
    case TrimKind::kPowerLevel:
      // Padded to three places so that the levels line up in a column: 81 prints as " 81" beneath
      // 161.
      std::snprintf(out, static_cast<size_t>(size), "%s%3d", item.label, v);
      break;
    case TrimKind::kByte:
    case TrimKind::kWord:
      std::snprintf(out, static_cast<size_t>(size), "%s%d", item.label, v);
      break;
    case TrimKind::kIqGain:
      // The band is the item's last letter: IQG_G or IQG_D.
      std::snprintf(out, static_cast<size_t>(size), "%s",
                    iq_gain_text(item.name[std::strlen(item.name) - 1] == 'D', static_cast<uint8_t>(v)));
      break;
  }
  return true;
}

int TrimData::read_view_rows(int wret) {
  if (wret < 0 || wret >= static_cast<int>(std::size(trim_views))) return 0;
  const TrimView& v = trim_views[wret];
  int shown = 0;
  for (const TrimItem& item : trim_items().subspan(static_cast<size_t>(v.first), static_cast<size_t>(v.n))) {
    const Exchange ex = bench_.session.exchange_buffered(item.get);
    if (!ex.ok()) break;
    char text[48];
    if (ex.reply.empty() || !row_text(item, ex.reply.data(), text, sizeof text)) {
      // An answer without the value is no value: the list ends as on a failed read.
      char line[64];
      std::snprintf(line, sizeof line, "TRIM VIEW: %s ANSWER WITHOUT VALUE", item.get);
      bench_.log.log_out(line);
      break;
    }
    put_at(item.col, item.row, text);
    ++shown;
  }
  return shown;
}

void TrimData::exec_tdat_view(int wret) {
  if (wret < 0 || wret >= static_cast<int>(std::size(trim_views))) return;
  const TrimView& v = trim_views[wret];
  bench_.cons.clear_pane();
  bench_.cons.win_open(v.x, v.y, v.dx, v.dy);
  if (v.title) put_at(v.title_x, v.y, v.title);
  read_view_rows(wret);
  // The count from read_view_rows is not needed: a partial or empty list ends with the same
  // prompt. The box is closed after this call, so the values are still displayed with the message.
  bench_.cons.err_disp(kHitAnyKey, 0);
  bench_.cons.win_close();
  bench_.unit.print_ver();
}

// ---------------------------------------------------------------------------
// Single-value programming (F6)

bool TrimData::exec_tdat_prog(int k) {
  if (k < 0 || k >= kProgMenus) return false;
  const ProgMenu& sub = prog_menus[k];
  int wret = -1;
  try {
    wret = bench_.cons.win_menu(55, 3, 22, sub.dy, sub.rows, sub.n, sub.title);
  } catch (KeyStop& stop) {
    stop.untouched = true;  // F9 in the sub-menu: nothing chosen, as with Esc
    // Rethrows the same object, caught by reference, so the mark set above reaches the outer
    // handler.
    throw;
  }
  if (wret < 0) return false;
  exec_tdat_prog_entry(k, wret);
  // True means that an entry was chosen, not that a write succeeded: exec_tdat_prog_entry reports
  // failures on the screen and returns nothing.
  return true;
}

void TrimData::exec_tdat_prog_entry(int menu, int wret) {
  // The menu is checked first because the last test reads prog_menus[menu].
  if (menu < 0 || menu >= kProgMenus || wret < 0 || wret >= prog_menus[menu].n) return;
  bench_.cons.clear_pane();
  bench_.cons.win_disp_ext(prog_menus[menu].rows[wret]);
  run_entry(prog_menus[menu].entries[wret]);
  close_screen();
}

void TrimData::run_entry(const TrimEntry& e) {
  if (e.form == EntryForm::kImmediate) {
    record_write(e.command, "", shown(bench_.session.exchange_buffered(e.command)));
    return;
  }
  do {
    char dmy[64] = {};
    if (bench_.cons.input_str2(e.prompt, dmy, e.width, 40, 21, Cons::kFieldText) != 1) return;
    int16_t value = 0;
    // A value that is not a number is not sent and ends the entry, as a
    // refused write does.
    if (!bench_.cons.number_field(dmy, &value)) return;
    // Coded for the handset's form: a word two's complement, low byte first,
    // so what F7 shows afterwards is what was typed.
    const Exchange ex = shown(bench_.session.program_trim(e.command, e.kind, value));
    record_write(e.command, trimmed(dmy), ex);
    if (!ex.ok()) return;
  } while (e.form == EntryForm::kRepeated);
}

// ---------------------------------------------------------------------------
// Group power-level programming (Shift-F6)

void TrimData::group_action(const GroupAction& a) {
  bench_.cons.win_disp_ext(a.pane);
  std::vector<uint8_t> table;
  for (const char* g = a.groups; *g; ++g) {
    const char* order = a.dcs ? kDcsTableOrder : kGsmTableOrder;
    const int row = static_cast<int>(std::strchr(order, *g) - order);
    const int16_t* values = a.dcs ? apc_pl_d[row].data() : apc_pl_g[row].data();
    for (int i = 0; i < levels(a.dcs); ++i) table.push_back(static_cast<uint8_t>(values[i]));
  }
  record_write(a.command, "built-in values",
               shown(bench_.session.program_levels(a.command, table)));
}

void TrimData::ev_action_and_close() {
  char dmy[64] = {};
  // Esc leaves the prompt where it is and skips the closing step.
  if (bench_.cons.input_str2(" INPUT EV [0-255]", dmy, 3, 40, 22, Cons::kFieldText) != 1) return;
  int16_t ev = 0;
  if (!bench_.cons.number_field(dmy, &ev)) {
    close_screen();
    return;
  }
  bench_.cons.win_disp_ext(" PROG PL Mch Lch Hch ");
  // Every level of both frames (45 GSM, 80 DCS) carries the EV's low 8 bits.
  const std::vector<uint8_t> gsm_levels(3 * kGsmLevels, static_cast<uint8_t>(ev));
  const std::vector<uint8_t> dcs_levels(5 * kDcsLevels, static_cast<uint8_t>(ev));
  const std::string typed = "EV " + trimmed(dmy);
  const Exchange gsm = shown(bench_.session.program_levels("PRG_TD_APL_G", gsm_levels));
  record_write("PRG_TD_APL_G", typed, gsm);
  if (gsm.ok())
    record_write("PRG_TD_APL_D", typed,
                 shown(bench_.session.program_levels("PRG_TD_APL_D", dcs_levels)));
  close_screen();
}

bool TrimData::exec_tdat_group(int wret) {
  // The test is > and not >=, because the row equal to the table's size, 10, is valid: it is the
  // EV entry.
  if (wret < 0 || wret > static_cast<int>(std::size(group_actions))) return false;
  bench_.cons.clear_pane();
  // The choice is confirmed by one more key; nothing is sent before it. Esc
  // there cancels, so the built-in values never overwrite a handset's own
  // calibration when the technician meant to back out; F9 powers off and
  // writes nothing either.
  bench_.cons.win_disp_ext(wret == static_cast<int>(std::size(group_actions)) ? kGroupEvConfirm : kGroupConfirm);
  bench_.cons.win_disp_ext(kGroupCancel);
  unsigned int key = 0;
  try {
    key = getch();
  } catch (KeyStop& stop) {
    // Marks the stop as having changed nothing, which holds because no frame has been sent at this
    // point.
    stop.untouched = true;
    throw;
  }
  // Removes the confirmation text before either path goes on, so that it does not stay beside the
  // action's own text or the EV prompt.
  bench_.cons.clear_pane();
  if (key == kc::kEsc) {
    close_screen();
    return false;
  }
  // Must come before group_actions[wret] is used, since index 10 lies past the end of that table.
  if (wret == static_cast<int>(std::size(group_actions))) {
    ev_action_and_close();
    // Also returned when the operator leaves the EV prompt with Esc or a frame fails. False is
    // kept for a bad row or a cancel at the confirming key.
    return true;
  }
  group_action(group_actions[wret]);
  close_screen();
  return true;
}

}  // namespace kr7q
