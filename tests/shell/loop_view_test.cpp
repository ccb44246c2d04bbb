// A line station's view: the loop's counts, the big letters, the plain line.
#include "shell/loop_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kr7q {
namespace {

struct LoopRun {
  std::string imei;
  int unit_run;
  std::string verdict;
};

TEST(LoopTallyTest, CountsWorkedOutByHand) {
  const struct {
    std::vector<LoopRun> runs;
    LoopCounts want;  // runs, units, passed, failed, first_pass, retests, unidentified
    std::string line;
  } rows[] = {
      {{}, {0, 0, 0, 0, 0, 0, 0}, "units 0  passed 0  failed 0  first-pass yield -  retests 0"},
      {{{"A", 1, "pass"}, {"B", 1, "fail"}}, {2, 2, 1, 1, 1, 0, 0},
       "units 2  passed 1  failed 1  first-pass yield 50%  retests 0"},
      // B fails, is retested and passes: passed at last, not on its first pass.
      {{{"A", 1, "pass"}, {"B", 1, "fail"}, {"B", 2, "pass"}}, {3, 2, 2, 0, 1, 1, 0},
       "units 2  passed 2  failed 0  first-pass yield 50%  retests 1"},
      // A unit tested before this loop: its pass here is no first pass.
      {{{"C", 3, "pass"}, {"A", 1, "error"}}, {2, 2, 1, 1, 0, 1, 0},
       "units 2  passed 1  failed 1  first-pass yield 0%  retests 1"},
      // Passed, then failed on a retest: the last run decides.
      {{{"A", 1, "pass"}, {"A", 2, "interrupted"}}, {2, 1, 0, 1, 1, 1, 0},
       "units 1  passed 0  failed 1  first-pass yield 100%  retests 1"},
      {{{"", 0, "error"}, {"A", 1, "pass"}, {"B", 1, "pass"}, {"D", 1, "fail"}}, {4, 3, 2, 1, 2, 0, 1},
       "units 3  passed 2  failed 1  first-pass yield 67%  retests 0  without an IMEI 1"},
  };
  for (const auto& r : rows) {
    LoopTally t;
    for (const LoopRun& run : r.runs) t.add(run.imei, run.unit_run, run.verdict);
    const LoopCounts& c = t.counts();
    EXPECT_EQ(c.runs, r.want.runs) << r.line;
    EXPECT_EQ(c.units, r.want.units) << r.line;
    EXPECT_EQ(c.passed, r.want.passed) << r.line;
    EXPECT_EQ(c.failed, r.want.failed) << r.line;
    EXPECT_EQ(c.first_pass, r.want.first_pass) << r.line;
    EXPECT_EQ(c.retests, r.want.retests) << r.line;
    EXPECT_EQ(c.unidentified, r.want.unidentified) << r.line;
    EXPECT_EQ(counts_line(c), r.line);
  }
  EXPECT_TRUE(std::isnan(LoopCounts{}.first_pass_yield()));
}

TEST(BigLettersTest, SevenRowsTwiceAsWideWhenTheWordFits) {
  const std::vector<std::string> pass = big_letters("pass", false);
  ASSERT_EQ(pass.size(), 7u);
  EXPECT_EQ(pass[0], "########      ######      ########    ########");
  EXPECT_EQ(pass[3], "########    ##########    ######      ######");
  EXPECT_EQ(big_letters("FAIL", true)[6], "\u2588\u2588          \u2588\u2588      \u2588\u2588  "
                                         "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588  "
                                         "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588");
  // Eleven letters twice as wide are 130 columns: single width, 65.
  const std::vector<std::string> interrupted = big_letters("interrupted", false);
  size_t widest = 0;
  for (const std::string& row : interrupted) widest = std::max(widest, row.size());
  EXPECT_EQ(widest, 65u);
  EXPECT_EQ(interrupted[0].substr(0, 12), "##### #   # ");
}

TEST(VerdictViewTest, ColourOnlyWhereAllowedAndThePlainLineAlways) {
  LoopTally t;
  t.add("490154203237518", 1, "fail");
  const UnitView u{1, "fail", "490154203237518", 1, "SN-0042", "first failed: LCD pattern"};
  const std::string plain = "unit 1: FAIL (first failed: LCD pattern)  IMEI 490154203237518  run 1  scanned SN-0042";
  EXPECT_EQ(plain_verdict_line(u), plain);
  const struct {
    ViewStyle style;
    bool sgr;
  } rows[] = {{{false, false}, false}, {{true, false}, true}, {{true, true}, true}};
  for (const auto& r : rows) {
    const std::string view = verdict_view(u, t.counts(), r.style);
    EXPECT_EQ(view.find("\033[1;31m") != std::string::npos, r.sgr) << view;
    EXPECT_EQ(view.find('\033') != std::string::npos, r.sgr) << view;
    EXPECT_NE(view.find("\n" + plain + "\n"), std::string::npos) << view;
    EXPECT_NE(view.find(kNextHandsetPrompt), std::string::npos) << view;
    EXPECT_NE(view.find("units 1  passed 0  failed 1  first-pass yield 0%  retests 0"), std::string::npos) << view;
  }
  const UnitView pass{2, "pass", "", 0, "", ""};
  EXPECT_EQ(plain_verdict_line(pass), "unit 2: PASS  IMEI not read");
  EXPECT_NE(verdict_view(pass, t.counts(), {true, false}).find("\033[1;32m"), std::string::npos);
  EXPECT_NE(verdict_view({3, "error", "", 0, "", ""}, t.counts(), {true, false}).find("\033[1;33m"), std::string::npos);
}

}  // namespace
}  // namespace kr7q
