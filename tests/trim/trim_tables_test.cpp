// The trim tables against the command dictionary and the screen: every item
// is read and written at the same handset item with as many bytes as its kind
// takes, every entry's command carries the bytes the entry fills, and every
// view row lies inside its box.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "link/dictionary.h"
#include "sim/commands.h"
#include "trim/trim_data.h"

namespace kr7q {
namespace {

struct Prefix {
  int dlen = -1;
  uint8_t bytes[8] = {};
  int n = 0;
};

Prefix prefix_of(const char* command) {
  Prefix p;
  const int i = find_command(command);
  if (i < 0) return p;
  p.dlen = gsm_hh[i].dlen;
  p.n = prefix_bytes(gsm_hh[i].useri, p.bytes, sizeof p.bytes);
  return p;
}

TEST(TrimTables, EveryItemIsReadAndWrittenAtOneHandsetItem) {
  const sim::Commands handset;
  std::set<std::string> names;
  for (const TrimItem& t : TrimData::trim_items()) {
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
    EXPECT_EQ(prg.dlen, trim_value_bytes(t.kind));
    EXPECT_EQ(prg.bytes[2], 2 + trim_value_bytes(t.kind)) << "count byte";
    EXPECT_EQ(t.kind == TrimKind::kPowerLevel, prg.bytes[4] <= 0x7F) << "power levels are the items the link widens";
    EXPECT_TRUE(handset.knows(t.get));
    EXPECT_TRUE(handset.knows(t.prg));
  }
  EXPECT_EQ(names.size(), 3u * 31 + 2 * 16 + 26);
}

TEST(TrimTables, EveryEntryCommandCarriesTheBytesItsEntryFills) {
  const sim::Commands handset;
  int entries = 0;
  for (const TrimData::ProgMenu& m : TrimData::prog_menus) {
    for (int i = 0; i < m.n; ++i, ++entries) {
      const TrimEntry& e = m.entries[i];
      SCOPED_TRACE(e.command);
      const Prefix p = prefix_of(e.command);
      ASSERT_GE(p.dlen, 0) << "in the dictionary";
      EXPECT_EQ(p.dlen, e.bytes);
      EXPECT_EQ(p.n + p.dlen, p.bytes[2] + 3) << "the whole frame goes out";
      EXPECT_EQ(e.form == EntryForm::kImmediate, e.width == 0);
      EXPECT_TRUE(handset.knows(e.command));
    }
  }
  EXPECT_EQ(entries, 3 * 15 + 5 * 16 + 10 + 15);
}

TEST(TrimTables, EveryViewRowLiesInsideItsBoxAndHasAPlaceOfItsOwn) {
  const auto items = TrimData::trim_items();
  int next = 0;
  for (const TrimView& v : TrimData::trim_views) {
    SCOPED_TRACE(v.first);
    EXPECT_EQ(v.first, next) << "the views take the items in order";
    next = v.first + v.n;
    std::set<std::pair<int, int>> places;
    for (const TrimItem& t : items.subspan(static_cast<size_t>(v.first), static_cast<size_t>(v.n))) {
      SCOPED_TRACE(t.name);
      const int width = t.kind == TrimKind::kIqGain ? static_cast<int>(std::strlen(TrimData::iq_gain_text(false, 0)))
                                                     : static_cast<int>(std::strlen(t.label)) + 3;
      EXPECT_GT(t.col, v.x);
      EXPECT_LT(t.col + width - 1, v.x + v.dx - 1) << "a three-digit value ends inside the frame";
      EXPECT_GT(t.row, v.y);
      EXPECT_LT(t.row, v.y + v.dy - 1);
      EXPECT_TRUE(places.insert({t.col, t.row}).second);
    }
  }
  EXPECT_EQ(next, static_cast<int>(items.size()));
}

}  // namespace
}  // namespace kr7q
