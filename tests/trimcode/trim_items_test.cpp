// The trim item table and the coding of trim values: every item against the
// command dictionary and the simulated handset, and each kind of value coded
// for both forms and decoded from answers.
#include "trimcode/trim_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "link/dictionary.h"
#include "sim/commands.h"

namespace kr7q {
namespace {

// Pins down the trim item table and the value coding beneath the trim screens. The table test ties
// each item's name, read command and write command to one handset item id. The coding tests follow
// a number from typing through its stored value to frame bytes and, for answers, back to the
// number shown. Power levels are the kind whose coding differs between the forms: the two-byte
// form holds the level times 4, low byte first.
struct Prefix {
  int dlen = -1;
  uint8_t bytes[8] = {};
  int n = 0;
};

// A command that is not found gives n = 0, so the checks for a 5-byte prefix fail before bytes 3
// and 4 are looked at.
Prefix prefix_of(const char* command) {
  Prefix p;
  const int i = find_command(command);
  if (i < 0) return p;
  p.dlen = gsm_hh[i].dlen;
  p.n = prefix_bytes(gsm_hh[i].useri, p.bytes, sizeof p.bytes);
  return p;
}

TEST(TrimItems, EveryItemIsReadAndWrittenAtOneHandsetItem) {
  const sim::Commands handset;
  std::set<std::string> names;
  for (const TrimItem& t : trim_items()) {
    SCOPED_TRACE(t.name);
    EXPECT_TRUE(names.insert(t.name).second) << "listed once";
    EXPECT_EQ(std::string(t.get), std::string("GET_TD_") + t.name);
    EXPECT_EQ(std::string(t.prg), std::string("PRG_TD_") + t.name);
    const Prefix get = prefix_of(t.get), prg = prefix_of(t.prg);
    ASSERT_EQ(get.n, 5) << "in the dictionary with its item id";
    ASSERT_EQ(prg.n, 5);
    EXPECT_EQ(get.bytes[3], 0xA0);
    EXPECT_EQ(prg.bytes[3], 0xA1);
    EXPECT_EQ(get.bytes[4], prg.bytes[4]) << "read and written at the same item";
    const int bytes = static_cast<int>(encode_trim_value(t.kind, TrimForm::kOneByte, 0).size());
    EXPECT_EQ(prg.dlen, bytes);
    // The count covers the command id, the item id and the data: 3 for a byte item, 4 for a word.
    EXPECT_EQ(prg.bytes[2], 2 + bytes) << "count byte";
    // Compares two truths, so it fails both for a level outside the range and for another kind
    // inside it.
    EXPECT_EQ(t.kind == TrimKind::kPowerLevel, prg.bytes[4] <= 0x7F) << "power levels are items 00 to 7F";
    EXPECT_EQ(power_levels_written(t.prg), t.kind == TrimKind::kPowerLevel ? 1 : 0);
    // Compares addresses: the lookup must return the table's own entry, whether asked by bare name
    // or by write command.
    EXPECT_EQ(find_trim_item(t.name), &t);
    EXPECT_EQ(find_trim_item(t.prg), &t);
    EXPECT_TRUE(handset.knows(t.get));
    EXPECT_TRUE(handset.knows(t.prg));
  }
  // 31 is 15 GSM plus 16 DCS levels for each of M, H and L; T and B have 16 DCS levels each. With
  // the 26 other values that makes 151.
  EXPECT_EQ(names.size(), 3u * 31 + 2 * 16 + 26);
}


using Bytes = std::vector<uint8_t>;
constexpr TrimForm kOne = TrimForm::kOneByte;
constexpr TrimForm kTwo = TrimForm::kTwoByte;

// What F6 sends for a typed number: a power level's low 8 bits (x 4 on a
// two-byte handset), a word two's complement low byte first.
// The product type decides the form: its 15-blank field sorted against
// "KR7Q"; only the answer's own bytes, up to a NUL, count.
TEST(TrimForms, TheProductTypeSortedAgainstKR7QDecidesTheForm) {
  const struct {
    std::string answer;  // the answer's data bytes
    int n;               // how many of them count (-1: all)
    TrimForm form;
  } rows[] = {
      {"KR7P-9", -1, TrimForm::kOneByte},   {"KR7", -1, TrimForm::kOneByte},
      {"", -1, TrimForm::kOneByte},         {"KR7Q", -1, TrimForm::kTwoByte},  // blanks sort after the end
      {"KR7Q-B2", -1, TrimForm::kTwoByte},  {"KR8", -1, TrimForm::kTwoByte},
      {"KR8-B2", 2, TrimForm::kOneByte},                       // older bytes past the answer's end
      {std::string("KR\0" "8-B2", 7), -1, TrimForm::kOneByte},  // a NUL ends the text
      {"KR8", -4, TrimForm::kOneByte},                          // no data at all
  };
  for (const auto& r : rows) {
    const int n = r.n == -1 ? static_cast<int>(r.answer.size()) : r.n;  // below 0: a frame without data
    EXPECT_EQ(trim_form_of_product_type(reinterpret_cast<const uint8_t*>(r.answer.data()), n), r.form)
        << r.answer << " / " << n;
  }
}

// What F6 sends for a typed number: a power level's low 8 bits (x 4 on a
// two-byte handset), a word two's complement low byte first.
TEST(TrimCoding, TypedNumbersBecomeTheBytesOfTheirKindAndForm) {
  const struct {
    TrimKind kind;
    TrimForm form;
    int16_t typed;
    Bytes bytes;
  } cases[] = {
      {TrimKind::kPowerLevel, kOne, 300, {44}},
      {TrimKind::kPowerLevel, kOne, -1, {255}},
      {TrimKind::kPowerLevel, kOne, 0, {0}},
      {TrimKind::kPowerLevel, kTwo, 200, {0x20, 0x03}},
      {TrimKind::kPowerLevel, kTwo, 161, {0x84, 0x02}},
      {TrimKind::kPowerLevel, kTwo, -1, {0xFC, 0x03}},
      {TrimKind::kWord, kOne, 1234, {0xD2, 0x04}},
      {TrimKind::kWord, kTwo, 1234, {0xD2, 0x04}},
      {TrimKind::kWord, kOne, -1, {0xFF, 0xFF}},
      {TrimKind::kWord, kOne, -999, {0x19, 0xFC}},
      {TrimKind::kWord, kOne, -256, {0x00, 0xFF}},
      {TrimKind::kWord, kOne, -32768, {0x00, 0x80}},
      {TrimKind::kWord, kOne, 32767, {0xFF, 0x7F}},
      {TrimKind::kByte, kTwo, 300, {44}},
      {TrimKind::kByte, kOne, -1, {255}},
      {TrimKind::kIqGain, kTwo, 9, {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.typed) + " " + trim_form_name(c.form));
    // Runs both steps as one. 300 keeps its low 8 bits, 44; 200 on a two-byte handset becomes 800,
    // hex 0320, sent as 20 03; -1 becomes 255, then 1020, sent as FC 03.
    EXPECT_EQ(encode_trim_value(c.kind, c.form, typed_trim_value(c.kind, c.form, c.typed)), c.bytes);
  }
}

// The answer frame a handset gives for data bytes d.
Bytes answer(const Bytes& d) {
  // The filler is not zero, so a decoder that reads past the frame's count picks up EE and gives a
  // visibly wrong value instead of a plausible 0.
  Bytes f(260, 0xEE);  // the receive buffer: left-over bytes after the frame
  f[0] = 0x00;
  f[1] = 0x80;
  // Counts the byte at f[3] as well as the data, so an answer without a value has a count of 1.
  // The decoder has to tell one-byte from two-byte levels by this count.
  f[2] = static_cast<uint8_t>(d.size() + 1);
  f[3] = 0x1A;
  std::copy(d.begin(), d.end(), f.begin() + 4);
  return f;
}

// A word typed at F6 is what the view shows afterwards, for every number.
TEST(TrimCoding, EveryWordComesBackAsTyped) {
  // The counter is an int because an int16_t could never exceed 32767 and the loop would not end.
  for (int typed = -32768; typed <= 32767; ++typed) {
    const Bytes sent = encode_trim_value(TrimKind::kWord, kOne, typed_trim_value(TrimKind::kWord, kOne, static_cast<int16_t>(typed)));
    // The answer is a temporary that is gone after this statement, so the decoded result must not
    // point into it.
    const std::optional<TrimValue> back = decode_trim_answer(TrimKind::kWord, answer(sent).data());
    ASSERT_TRUE(back);
    ASSERT_EQ(shown_trim_value(TrimKind::kWord, *back), typed);
  }
}

TEST(TrimCoding, AnswersDecodeInTheFormTheyCarry) {
  // The decoded value keeps the bits as they came, while the shown one is the level on the 0 to
  // 255 scale. Bytes 85 02 decode to 645 and show 161, since 645 / 4 drops a remainder of 1. Words
  // and bytes report the one-byte form even when two bytes long, as the form matters only for
  // levels.
  const struct {
    const char* name;
    TrimKind kind;
    Bytes data;
    std::optional<int> value;  // nothing: the answer lacks the value
    TrimForm form;
    int shown;
  } cases[] = {
      {"one-byte level", TrimKind::kPowerLevel, {0xC8}, 200, kOne, 200},
      {"two-byte level", TrimKind::kPowerLevel, {0x20, 0x03}, 800, kTwo, 200},
      {"two-byte level, low bits set", TrimKind::kPowerLevel, {0x85, 0x02}, 645, kTwo, 161},
      {"bits 2 to 9 of FFFF", TrimKind::kPowerLevel, {0xFF, 0xFF}, 0xFFFF, kTwo, 255},
      {"03 00 shows 0", TrimKind::kPowerLevel, {0x03, 0x00}, 3, kTwo, 0},
      {"word 00 80", TrimKind::kWord, {0x00, 0x80}, -32768, kOne, -32768},
      {"word FC 19 is not -999", TrimKind::kWord, {0xFC, 0x19}, 0x19FC, kOne, 0x19FC},
      {"byte", TrimKind::kByte, {200}, 200, kOne, 200},
      {"gain code", TrimKind::kIqGain, {9}, 9, kOne, 9},
      {"word of one byte", TrimKind::kWord, {0x01}, std::nullopt, kOne, 0},
      {"level of no byte", TrimKind::kPowerLevel, {}, std::nullopt, kOne, 0},
      {"byte of no byte", TrimKind::kByte, {}, std::nullopt, kOne, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes a = answer(c.data);
    const std::optional<TrimValue> v = decode_trim_answer(c.kind, a.data());
    ASSERT_EQ(v.has_value(), c.value.has_value());
    // Compared with a freshly built answer, filler included, so a change anywhere in the buffer
    // would show.
    EXPECT_EQ(a, answer(c.data)) << "the answer is left as it is";
    // An answer that lacks its value has nothing more to compare, and reading through the empty
    // optional would be undefined.
    if (!v) continue;
    EXPECT_EQ(v->value, *c.value);
    EXPECT_EQ(v->form, c.form);
    EXPECT_EQ(shown_trim_value(c.kind, *v), c.shown);
  }
}

// The trim conversion rules between the forms, and which values lose bits.
TEST(TrimCoding, ConversionBetweenFormsSaysWhenBitsAreLost) {
  // Widening multiplies by 4 and loses nothing. Narrowing divides by 4 and keeps 8 bits, so 645
  // loses its lowest bit, and 1024 gives 256, which leaves 0. Equal forms and the other kinds pass
  // through unchanged.
  const struct {
    TrimKind kind;
    int value;
    TrimForm from, to;
    int result;
    bool lost;
  } cases[] = {
      {TrimKind::kPowerLevel, 161, kOne, kTwo, 644, false},
      {TrimKind::kPowerLevel, 255, kOne, kTwo, 1020, false},
      {TrimKind::kPowerLevel, 644, kTwo, kOne, 161, false},
      {TrimKind::kPowerLevel, 645, kTwo, kOne, 161, true},
      {TrimKind::kPowerLevel, 1023, kTwo, kOne, 255, true},
      {TrimKind::kPowerLevel, 1024, kTwo, kOne, 0, true},  // bit 10 has no place
      {TrimKind::kPowerLevel, 0, kTwo, kOne, 0, false},
      {TrimKind::kPowerLevel, 645, kTwo, kTwo, 645, false},
      {TrimKind::kWord, -1000, kOne, kTwo, -1000, false},
      {TrimKind::kByte, 200, kTwo, kOne, 200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " to " + trim_form_name(c.to));
    // Starts as the opposite of the expected answer, so the conversion must set the flag in both
    // cases and not only when bits are lost.
    bool lost = !c.lost;
    EXPECT_EQ(convert_trim_value(c.kind, c.value, c.from, c.to, &lost), c.result);
    EXPECT_EQ(lost, c.lost);
  }
}

TEST(TrimCoding, LevelGroupsWidenEveryValueInOrder) {
  const Bytes fifteen(15, 161);
  Bytes pairs;
  for (int i = 0; i < 15; ++i) pairs.insert(pairs.end(), {0x84, 0x02});
  EXPECT_EQ(encode_levels(kOne, fifteen), fifteen);
  EXPECT_EQ(encode_levels(kTwo, fifteen), pairs);
  Bytes ramp;
  // The last step is 79 * 3 = 237, so the ramp stays within a byte and its neighbours differ,
  // which exposes swapped or repeated levels.
  for (int i = 0; i < 80; ++i) ramp.push_back(static_cast<uint8_t>(i * 3));
  const Bytes wide = encode_levels(kTwo, ramp);
  // Must hold before the loop below indexes pairs up to byte 159.
  ASSERT_EQ(wide.size(), 160u);
  for (size_t i = 0; i < ramp.size(); ++i) EXPECT_EQ(wide[2 * i] | wide[2 * i + 1] << 8, ramp[i] * 4) << i;
}

TEST(TrimCoding, PowerLevelWritesAreKnownByTheirCommand) {
  // The A commands cover several groups at once: 45 is 3 x 15 GSM levels, 80 is 5 x 16 DCS levels.
  // Lower case counts the same, while reads, other items and an empty command give 0.
  const struct {
    const char* command;
    int levels;
  } cases[] = {
      {"PRG_TD_APL_G", 45}, {"prg_td_apl_d", 80},  {"PRG_TD_MPL_G", 15}, {"PRG_TD_BPL_D", 16},
      {"PRG_TD_MPL5_G", 1}, {"prg_td_tpl15_d", 1}, {"PRG_TD_BATHI", 0},  {"PRG_TD_IQG", 0},
      {"GET_TD_MPL5_G", 0}, {"SET_PL5", 0},        {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(power_levels_written(c.command), c.levels) << c.command;
  EXPECT_EQ(trim_form_named("two-byte"), kTwo);
  EXPECT_EQ(trim_form_named("one-byte"), kOne);
  // Form names match by exact case, unlike the commands above.
  EXPECT_FALSE(trim_form_named("Two-byte"));
  // The range is the full 16 bits and not just 0 to 1020, so a stored value such as FFFF lies
  // within it.
  EXPECT_EQ(trim_range(TrimKind::kPowerLevel, kTwo), (std::pair{0, 65535}));
}

}  // namespace
}  // namespace kr7q
