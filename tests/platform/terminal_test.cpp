// How attribute bytes look on the terminal (the rest of the terminal needs a
// real one: the tmux smoke test of the program covers it).
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <map>

namespace kr7q {
namespace {

// curses colour numbers
constexpr int kBlack = 0, kRed = 1, kYellow = 3, kBlue = 4, kWhite = 7;

TEST(TerminalLook, DosColoursMapToTheTerminalsOnEveryPalette) {
  struct Row {
    uint8_t attr;
    int colours, pairs;
    int fg, bg;
    bool bold, blink;
  } rows[] = {
      {0x17, 256, 65536, kWhite, kBlue, false, false},      // the normal text
      {0x1F, 256, 65536, kWhite + 8, kBlue, false, false},  // bright white: the bright colour
      {0x1F, 8, 64, kWhite, kBlue, true, false},            // ... or bold with 8 colours
      {0x70, 8, 64, kBlack, kWhite, false, false},
      {0xF0, 256, 65536, kBlack, kWhite, false, true},      // the blinking prompt
      {0x4E, 16, 256, kYellow + 8, kRed, false, false},     // yellow on red
      {0x06, 8, 64, kYellow, kBlack, false, false},         // brown
  };
  for (const Row& r : rows) {
    const CellLook lk = look_for(r.attr, r.colours, r.pairs);
    EXPECT_EQ(lk.fg, r.fg) << std::hex << int(r.attr) << " on " << std::dec << r.colours;
    EXPECT_EQ(lk.bg, r.bg) << std::hex << int(r.attr);
    EXPECT_EQ(lk.bold, r.bold) << std::hex << int(r.attr);
    EXPECT_EQ(lk.blink, r.blink) << std::hex << int(r.attr);
  }
}

TEST(TerminalLook, EachColourCombinationHasItsOwnPairWithinThePalette) {
  for (const auto& [colours, pairs] : {std::pair{256, 65536}, std::pair{8, 64}}) {
    std::map<int, std::pair<int, int>> used;
    for (int a = 0; a < 256; ++a) {
      const CellLook lk = look_for(static_cast<uint8_t>(a), colours, pairs);
      ASSERT_GE(lk.pair, 0);
      ASSERT_LT(lk.pair, pairs);
      const auto [it, fresh] = used.emplace(lk.pair, std::pair{lk.fg, lk.bg});
      EXPECT_EQ(it->second, std::pair(lk.fg, lk.bg)) << "pair " << lk.pair << " shared by two looks";
    }
  }
  // Pair 0 is the terminal's default colours: light grey on black takes it.
  EXPECT_EQ(look_for(0x07, 8, 64).pair, 0);
}

TEST(TerminalLook, WithoutColoursLightBackgroundsShowReversed) {
  EXPECT_TRUE(look_for(0x70, 0, 0).reverse);
  EXPECT_FALSE(look_for(0x07, 0, 0).reverse);
  EXPECT_TRUE(look_for(0x0F, 0, 0).bold);
}

TEST(TerminalNotice, TextIsWrappedAtBlanksToTheWidth) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    int width;
    Lines lines;
  };
  const Case cases[] = {
      {"keys are ignored", 80, {"keys are ignored"}},
      {"keys are ignored", 16, {"keys are ignored"}},
      {"keys are ignored", 15, {"keys are", "ignored"}},
      {"keys are ignored", 8, {"keys are", "ignored"}},
      {"terminal  too small", 9, {"terminal", "too small"}},
      {"(70x20):enlarge", 6, {"(70x20", "):enla", "rge"}},  // a word wider than a line is cut
      {"a (70x20):enlarge", 6, {"a", "(70x20", "):enla", "rge"}},
      {"", 10, {}},
      {"any", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.width));
    EXPECT_EQ(wrap_text(c.text, c.width), c.lines);
  }
}

}  // namespace
}  // namespace kr7q
