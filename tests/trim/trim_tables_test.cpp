// The trim screens' tables against the command dictionary and the screen:
// every entry's command carries the bytes the entry fills, and every view row
// lies inside its box.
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

// Checks the trim screens' static tables without running a screen. One test looks up each menu
// entry's command in the dictionary and compares the frame length with the bytes the entry's value
// encodes to. The other walks the views over the shared item list, checking that they cover it
// without gaps and that the rows fit their boxes.
struct Prefix {
  int dlen = -1;
  uint8_t bytes[8] = {};
  int n = 0;
};

// An unknown command leaves dlen at -1 and n at 0, which the caller's check on dlen catches before
// the other fields are compared.
Prefix prefix_of(const char* command) {
  Prefix p;
  const int i = find_command(command);
  if (i < 0) return p;
  p.dlen = gsm_hh[i].dlen;
  p.n = prefix_bytes(gsm_hh[i].useri, p.bytes, sizeof p.bytes);
  return p;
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
      // The encoded length depends on the kind and not on the number, so encoding 0 is enough to
      // learn it. Immediate entries take no typed value and add no bytes.
      const int bytes = e.form == EntryForm::kImmediate
                            ? 0
                            : static_cast<int>(encode_trim_value(e.kind, TrimForm::kOneByte, 0).size());
      EXPECT_EQ(p.dlen, bytes);
      EXPECT_EQ(power_levels_written(e.command), e.kind == TrimKind::kPowerLevel && bytes ? 1 : 0)
          << "a power level is coded for the handset's form";
      // The count byte leaves out the three bytes up to and including itself. A word item has a
      // 5-byte prefix, 2 data bytes and a count of 4, and 5 + 2 = 4 + 3.
      EXPECT_EQ(p.n + p.dlen, p.bytes[2] + 3) << "the whole frame goes out";
      EXPECT_EQ(e.form == EntryForm::kImmediate, e.width == 0);
      EXPECT_TRUE(handset.knows(e.command));
    }
  }
  // The total of 150 keeps the loops from passing on menus that have lost entries.
  EXPECT_EQ(entries, 3 * 15 + 5 * 16 + 10 + 15);
}

TEST(TrimTables, EveryViewRowLiesInsideItsBoxAndHasAPlaceOfItsOwn) {
  const auto items = trim_items();
  int next = 0;
  for (const TrimView& v : TrimData::trim_views) {
    SCOPED_TRACE(v.first);
    EXPECT_EQ(v.first, next) << "the views take the items in order";
    next = v.first + v.n;
    // Made anew for each view, since different views may use the same cells.
    std::set<std::pair<int, int>> places;
    for (const TrimItem& t : items.subspan(static_cast<size_t>(v.first), static_cast<size_t>(v.n))) {
      SCOPED_TRACE(t.name);
      const int width = t.kind == TrimKind::kIqGain ? static_cast<int>(std::strlen(TrimData::iq_gain_text(false, 0)))
                                                     : static_cast<int>(std::strlen(t.label)) + 3;
      EXPECT_GT(t.col, v.x);
      // A 15-character row at column 62 ends at 76, left of the border at 79 in a box that starts
      // at 60 and is 20 wide.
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
