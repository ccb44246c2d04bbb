// The trim item table and the coding of trim values.
#include "trimcode/trim_items.h"

#include <array>
#include <cstring>

#include "link/dictionary.h"
#include "trimcode/fixed_text.h"

namespace kr7q {

namespace {

// Power levels of a band: GSM PL5 to PL19, DCS PL0 to PL15.
constexpr int kGsmFirst = 5, kGsmLevels = 15;
constexpr int kDcsFirst = 0, kDcsLevels = 16;
constexpr int first_level(bool dcs) { return dcs ? kDcsFirst : kGsmFirst; }
constexpr int levels(bool dcs) { return dcs ? kDcsLevels : kGsmLevels; }

// One channel group of one band.
struct PlGroup {
  char letter;  // L, M, H, T, B
  bool dcs;
};

// An item by its command suffix, with both its commands.
constexpr TrimItem named_item(std::string_view name, TrimKind kind, int col, int row, std::string_view label) {
  TrimItem t{};
  FixedText(t.name) << name;
  FixedText(t.get) << "GET_TD_" << name;
  FixedText(t.prg) << "PRG_TD_" << name;
  t.kind = kind;
  t.col = static_cast<int8_t>(col);
  t.row = static_cast<int8_t>(row);
  FixedText(t.label) << label;
  return t;
}

// "MPL5_G" at column 43, row 4, "PL5   GSM = "; "MPL0_D" at column 62, row 4,
// "PL0   DCS = ".
constexpr TrimItem pl_item(PlGroup g, int level) {
  char name[8];
  FixedText(name) << g.letter << "PL" << kLevelText[level] << (g.dcs ? "_D" : "_G");
  char label[20];
  (FixedText(label) << "PL" << kLevelText[level]).pad_to(6) << (g.dcs ? "DCS = " : "GSM = ");
  return named_item(name, TrimKind::kPowerLevel, g.dcs ? 62 : 43, g.dcs ? level + 4 : level - 1, label);
}

using K = TrimKind;

// The other values, view 5, in reading order.
constexpr TrimItem kOtherItems[] = {
    named_item("IQG_G", K::kIqGain, 37, 4, ""),
    named_item("IQG_D", K::kIqGain, 37, 5, ""),
    named_item("IOFT_G", K::kByte, 37, 6, "ICH OFFSET GSM  = "),
    named_item("QOFT_G", K::kByte, 37, 7, "QCH OFFSET GSM  = "),
    named_item("IOFT_D", K::kByte, 37, 8, "ICH OFFSET DCS  = "),
    named_item("QOFT_D", K::kByte, 37, 9, "QCH OFFSET DCS  = "),
    named_item("BATT", K::kByte, 37, 10, "BAT TEMP        = "),
    named_item("BATHI", K::kWord, 37, 11, "BAT VOLT HI     = "),
    named_item("BATLO", K::kWord, 37, 12, "BAT VOLT LO     = "),
    named_item("DAREF", K::kWord, 37, 13, "DAC REF         = "),
    named_item("DELTAV", K::kByte, 37, 14, "DELTA V         = "),
    named_item("VIGNORE", K::kByte, 37, 15, "V INORE         = "),
    named_item("COMPO", K::kByte, 37, 16, "COMP OFFSET     = "),
    named_item("AFC", K::kByte, 37, 17, "AFC OFFSET      = "),
    named_item("RTC", K::kWord, 37, 18, "RTC COMP        = "),
    named_item("LCDC", K::kByte, 37, 19, "LCD CONTRAST    = "),
    named_item("RSSIL_G", K::kByte, 59, 10, "RSSI Lch GSM  = "),
    named_item("RSSIM_G", K::kByte, 59, 11, "RSSI Mch GSM  = "),
    named_item("RSSIH_G", K::kByte, 59, 12, "RSSI Hch GSM  = "),
    named_item("RSSIC_G", K::kByte, 59, 13, "RSSI Comp GSM = "),
    named_item("RSSIB_D", K::kByte, 59, 14, "RSSI Bch DCS  = "),
    named_item("RSSIL_D", K::kByte, 59, 15, "RSSI Lch DCS  = "),
    named_item("RSSIM_D", K::kByte, 59, 16, "RSSI Mch DCS  = "),
    named_item("RSSIH_D", K::kByte, 59, 17, "RSSI Hch DSC  = "),
    named_item("RSSIT_D", K::kByte, 59, 18, "RSSI Tch DCS  = "),
    named_item("RSSIC_D", K::kByte, 59, 19, "RSSI Comp DSC = "),
};
constexpr int kOthers = static_cast<int>(std::size(kOtherItems));

// The groups of the power-level views 0 to 4: M, H and L in both bands (GSM
// first), then T and B of DCS.
constexpr PlGroup kViewGroups[5][2] = {
    {{'M', false}, {'M', true}}, {{'H', false}, {'H', true}}, {{'L', false}, {'L', true}},
    {{'T', true}, {}},           {{'B', true}, {}},
};
constexpr int kViewPlItems = 3 * (kGsmLevels + kDcsLevels) + 2 * kDcsLevels;

constexpr std::array<TrimItem, kViewPlItems + kOthers> kTrimItems = [] {
  std::array<TrimItem, kViewPlItems + kOthers> a{};
  size_t i = 0;
  for (const auto& view : kViewGroups)
    for (const PlGroup& g : view)
      if (g.letter != 0)
        for (int l = first_level(g.dcs); l < first_level(g.dcs) + levels(g.dcs); ++l) a[i++] = pl_item(g, l);
  for (const TrimItem& t : kOtherItems) a[i++] = t;
  return a;
}();

// The group writes: every level of one channel group, or of every group of a band.
struct GroupWrite {
  const char* command;
  int levels;
};
constexpr GroupWrite kGroupWrites[] = {
    {"PRG_TD_APL_G", 3 * kGsmLevels}, {"PRG_TD_LPL_G", kGsmLevels}, {"PRG_TD_MPL_G", kGsmLevels},
    {"PRG_TD_HPL_G", kGsmLevels},     {"PRG_TD_APL_D", 5 * kDcsLevels}, {"PRG_TD_BPL_D", kDcsLevels},
    {"PRG_TD_LPL_D", kDcsLevels},     {"PRG_TD_MPL_D", kDcsLevels},     {"PRG_TD_HPL_D", kDcsLevels},
    {"PRG_TD_TPL_D", kDcsLevels},
};

// The one-byte value x 4, the two-byte form of a power level.
constexpr int kWideFactor = 4;

}  // namespace

const char* trim_form_name(TrimForm form) { return form == TrimForm::kTwoByte ? "two-byte" : "one-byte"; }

TrimForm trim_form_of_product_type(const uint8_t* text, int n) {
  constexpr int kProductTypeLen = 15;  // the field compared with "KR7Q"
  char field[kProductTypeLen + 1];
  std::memset(field, ' ', kProductTypeLen);
  field[kProductTypeLen] = '\0';
  if (n > kProductTypeLen) n = kProductTypeLen;
  for (int i = 0; i < n && text[i] != 0; ++i) field[i] = static_cast<char>(text[i]);
  return std::strcmp(field, "KR7Q") > 0 ? TrimForm::kTwoByte : TrimForm::kOneByte;
}

std::optional<TrimForm> trim_form_named(std::string_view name) {
  if (name == "one-byte") return TrimForm::kOneByte;
  if (name == "two-byte") return TrimForm::kTwoByte;
  return std::nullopt;
}

std::span<const TrimItem> trim_items() { return kTrimItems; }

const TrimItem* find_trim_item(std::string_view name) {
  for (const TrimItem& t : kTrimItems)
    if (name == t.name || name == t.get || name == t.prg) return &t;
  return nullptr;
}

int power_levels_written(std::string_view command) {
  for (const TrimItem& t : kTrimItems)
    if (t.kind == TrimKind::kPowerLevel && same_command_name(command, t.prg)) return 1;
  for (const GroupWrite& g : kGroupWrites)
    if (same_command_name(command, g.command)) return g.levels;
  return 0;
}

std::pair<int, int> trim_range(TrimKind kind, TrimForm form) {
  if (kind == TrimKind::kWord) return {-32768, 32767};
  if (kind == TrimKind::kPowerLevel && form == TrimForm::kTwoByte) return {0, 65535};
  return {0, 255};
}

int typed_trim_value(TrimKind kind, TrimForm form, int16_t typed) {
  if (kind == TrimKind::kWord) return typed;
  const int v = static_cast<uint8_t>(typed);  // the low 8 bits, a negative number included
  return kind == TrimKind::kPowerLevel && form == TrimForm::kTwoByte ? v * kWideFactor : v;
}

std::vector<uint8_t> encode_trim_value(TrimKind kind, TrimForm form, int value) {
  const auto lo = static_cast<uint8_t>(value & 0xFF);
  // Two's complement, low byte first: -1 is FF FF, -32768 is 00 80.
  const auto hi = static_cast<uint8_t>((value >> 8) & 0xFF);
  if (kind == TrimKind::kWord || (kind == TrimKind::kPowerLevel && form == TrimForm::kTwoByte)) return {lo, hi};
  return {lo};
}

std::vector<uint8_t> encode_levels(TrimForm form, std::span<const uint8_t> levels) {
  std::vector<uint8_t> out;
  out.reserve(levels.size() * 2);
  for (uint8_t v : levels) {
    const std::vector<uint8_t> b = encode_trim_value(TrimKind::kPowerLevel, form, typed_trim_value(TrimKind::kPowerLevel, form, v));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

std::optional<TrimValue> decode_trim_answer(TrimKind kind, const unsigned char* answer) {
  // Data bytes after the message id; bytes beyond them are left from older frames.
  const int carried = answer[2] - 1;
  const unsigned char* d = answer + 4;
  switch (kind) {
    case TrimKind::kWord:
      if (carried < 2) return std::nullopt;
      return TrimValue{static_cast<int16_t>(d[0] | d[1] << 8), TrimForm::kOneByte};
    case TrimKind::kPowerLevel:
      if (carried >= 2) return TrimValue{d[0] | d[1] << 8, TrimForm::kTwoByte};
      [[fallthrough]];
    case TrimKind::kByte:
    case TrimKind::kIqGain:
      if (carried < 1) return std::nullopt;
      return TrimValue{d[0], TrimForm::kOneByte};
  }
  return std::nullopt;
}

int convert_trim_value(TrimKind kind, int value, TrimForm from, TrimForm to, bool* lost) {
  if (lost) *lost = false;
  if (kind != TrimKind::kPowerLevel || from == to) return value;
  if (to == TrimForm::kTwoByte) return (value & 0xFF) * kWideFactor;
  // Bits 2 to 9 of the 16-bit value; the others have no place in one byte.
  const int w = value & 0xFFFF;
  const int v = (w >> 2) & 0xFF;
  if (lost) *lost = v * kWideFactor != w;
  return v;
}

int shown_trim_value(TrimKind kind, TrimValue v) {
  return convert_trim_value(kind, v.value, v.form, TrimForm::kOneByte);
}

}  // namespace kr7q
