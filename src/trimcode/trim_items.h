#pragma once
// The trim (calibration) items the handset keeps and how their values travel:
// the one table of items (the F7 views' items, in view order, with their
// GET_TD_ and PRG_TD_ commands), the power-level group writes, and the coding
// of every kind of value into the data bytes of a PRG_TD_ frame and out of a
// GET_TD_ answer, in the handset's own form. Plain data and pure functions:
// no link, no screen.
//
// Two forms: a handset whose product type sorts after "KR7Q" keeps a power
// level as a 16-bit number (the one-byte value x 4, sent low byte first); an
// older one keeps one byte per level. Every other kind is the same in both.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kr7q {

// How the handset keeps its power-level values.
enum class TrimForm : uint8_t {
  kOneByte,  // one byte per level, 0..255
  kTwoByte,  // 16 bits per level, low byte first; the one-byte value x 4
};

// "one-byte" or "two-byte": the form's name in a backup header and in identify.
const char* trim_form_name(TrimForm form);
// The form a name stands for; nothing for any other text.
std::optional<TrimForm> trim_form_named(std::string_view name);
// The form of a handset whose GET_PRD_TYP answer carries the n data bytes
// text (its product type, left-justified in 15 blanks; a NUL ends it early,
// bytes past 15 do not count): two-byte when that field sorts after "KR7Q".
TrimForm trim_form_of_product_type(const uint8_t* text, int n);

// What kind of value an item holds.
enum class TrimKind : uint8_t {
  kPowerLevel,  // a transmit gain: one byte, or 16 bits on a two-byte handset
  kByte,        // one byte 0..255 as it is
  kWord,        // a signed 16-bit number, two's complement, low byte first
  kIqGain,      // one byte, a code 0..7 shown as a gain text (8..255: over)
};

// One trim value the handset keeps: plain data, walked by the F7 views, the
// trim backup and its restore.
struct TrimItem {
  char name[8];   // the command suffix: "MPL5_G", "IQG_D", "BATHI"
  char get[16];   // the command that reads it: "GET_TD_" + name
  char prg[16];   // the command that writes it: "PRG_TD_" + name
  TrimKind kind;
  int8_t col;     // where the view prints it (screen column and row)
  int8_t row;
  char label[20];  // the text before the number ("PL5   GSM = "); empty for a gain code
};

// Every trim item of the six F7 views, in view order: views 0 to 4 the power
// levels (M, H and L of GSM then DCS, then T and B of DCS), view 5 the others.
std::span<const TrimItem> trim_items();
// The item whose name ("MPL5_G") or whose GET_TD_ or PRG_TD_ command is
// `name` (exact case); null when none is.
const TrimItem* find_trim_item(std::string_view name);

// The power levels a PRG_TD_ command writes, one value each: 1 for a single
// level ("PRG_TD_MPL5_G"), 15 or 16 for a group of one band
// ("PRG_TD_MPL_G", "PRG_TD_BPL_D"), 45 and 80 for all groups of a band
// ("PRG_TD_APL_G", "PRG_TD_APL_D"); 0 for every other command. Names are
// compared without regard to case, as the dictionary compares them.
int power_levels_written(std::string_view command);

// The range of a value of this kind in this form, both ends included: a
// power level 0..255 (one-byte) or 0..65535 (two-byte), a byte or gain code
// 0..255, a word -32768..32767.
std::pair<int, int> trim_range(TrimKind kind, TrimForm form);

// The value a number typed at F6 (a signed 16-bit number) stands for, in
// the handset's form: a power level's low 8 bits (x 4 in the two-byte form),
// a byte's or gain code's low 8 bits, a word as it is.
int typed_trim_value(TrimKind kind, TrimForm form, int16_t typed);

// The data bytes of a PRG_TD_ frame that write value (in range for kind and
// form; bits beyond the range are dropped): one byte, or two, low byte
// first, for a word and for a power level in the two-byte form.
std::vector<uint8_t> encode_trim_value(TrimKind kind, TrimForm form, int value);

// The data bytes of a power-level group write (PRG_TD_APL_G and the like, or
// several single levels one after the other): each one-byte level value as it
// is, or x 4 as two bytes, low first, in the two-byte form.
std::vector<uint8_t> encode_levels(TrimForm form, std::span<const uint8_t> levels);

// The value of kind in a GET_TD_ answer (a whole frame: 00 80 count id data),
// in the form the answer carries it: a power level answered with one data
// byte is in the one-byte form, with two in the two-byte form. Returns
// nothing when the answer does not carry the bytes the value needs. The
// answer is not changed.
struct TrimValue {
  int value;       // in trim_range(kind, form)
  TrimForm form;   // the form of a power level; kOneByte for the other kinds
};
std::optional<TrimValue> decode_trim_answer(TrimKind kind, const unsigned char* answer);

// A value of kind moved from one form to the other by the trim conversion
// rules: one-byte v becomes v x 4; two-byte w becomes bits 2 to 9 of w, and
// *lost (when given) is set when w had any other bit set (w is not a one-byte
// value x 4). Kinds other than a power level are the same in both forms.
int convert_trim_value(TrimKind kind, int value, TrimForm from, TrimForm to, bool* lost = nullptr);

// The number the trim view shows for a value: a power level in the one-byte
// form (0..255), the others as they are.
int shown_trim_value(TrimKind kind, TrimValue v);

}  // namespace kr7q
