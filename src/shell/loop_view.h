#pragma once
// What a line station shows between units: the verdict of the unit just
// tested in letters seen from across the bench (PASS green, FAIL red, ERROR
// and INTERRUPTED yellow; no colour with NO_COLOR or off a terminal), the same
// words as one plain line (for a log or a screen reader), the counts of the
// loop, and the prompt for the next handset. Only texts: the loop that runs
// the units writes them where it wants, so a view of several slots can grow
// beside this one.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kr7q {

// The prompt between units, exactly as shown.
inline constexpr const char* kNextHandsetPrompt = " NEXT HANDSET: Enter STARTS, q ENDS ";

// The counts of one loop, with the summary's definitions: a unit is a
// handset (an IMEI); its first run is the one whose unit_run is 1.
struct LoopCounts {
  int64_t runs = 0;          // units run in this loop, every run counted
  int64_t units = 0;         // distinct IMEIs tested in this loop
  int64_t passed = 0;        // units whose last run in this loop passed
  int64_t failed = 0;        // units whose last run did not pass (FAIL, ERROR, INTERRUPTED)
  int64_t first_pass = 0;    // units whose first run ever (unit_run 1) was in this loop and passed
  int64_t retests = 0;       // runs of a unit tested with this plan before (unit_run above 1)
  int64_t unidentified = 0;  // runs without an IMEI (the power-up failed): in no unit
  // first_pass / units, 0 to 1; NaN when units is 0.
  double first_pass_yield() const;
};

// Adds up the loop's runs.
class LoopTally {
 public:
  // One run: the handset's IMEI (empty: not read), its unit_run (1 first;
  // 0 when not known) and its verdict ("pass", "fail", "error", "interrupted").
  void add(const std::string& imei, int unit_run, const std::string& verdict);
  const LoopCounts& counts() const { return counts_; }

 private:
  struct Unit {
    bool first_passed = false;  // counted in first_pass
    bool last_passed = false;
  };
  std::map<std::string, Unit> units_;
  LoopCounts counts_;
};

// How the view may draw.
struct ViewStyle {
  bool colour = false;  // SGR colours and reverse video (a terminal, NO_COLOR unset or empty)
  bool blocks = false;  // the letters in full blocks (a UTF-8 locale), else '#'
};

// The style for output fd under the environment's NO_COLOR, LC_ALL, LC_CTYPE, LANG.
ViewStyle view_style(int fd);

// word in large letters, 7 rows; letters twice as wide when the word fits
// into width columns so, else single width. Only A, D, E, F, I, L, N, O, P,
// R, S, T, U and the blank have shapes; others are drawn as blanks.
std::vector<std::string> big_letters(const std::string& word, bool blocks, int width = 80);

// One unit as the view tells it.
struct UnitView {
  int64_t number = 0;    // the unit's place in the loop, from 1
  std::string verdict;   // "pass", "fail", "error", "interrupted"
  std::string imei;      // empty: not read
  int unit_run = 0;      // 1 first; 0 not known
  std::string scanned;   // what was scanned for it; empty: nothing
  std::string why;       // the first step that did not pass, or what stopped it; empty: nothing
};

// The counts in one line: "units 2  passed 1  failed 1  first-pass yield 50%  retests 1"
// (and "  without an IMEI N" when there were such runs).
std::string counts_line(const LoopCounts& c);
// The verdict as one plain line: "unit 2: FAIL (first failed: LCD pattern)  IMEI 490154203237518  run 2  scanned SN-1".
std::string plain_verdict_line(const UnitView& u);
// The whole view after a unit: a blank line, the big letters (coloured when
// the style says), the plain line, the counts line (bold), the prompt.
std::string verdict_view(const UnitView& u, const LoopCounts& c, const ViewStyle& style);
// The prompt line alone (reverse video when the style has colour).
std::string prompt_line(const ViewStyle& style);

}  // namespace kr7q
