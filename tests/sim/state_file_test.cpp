// The simulated handset's memory as a state file's text: every part comes back
// as it was written, and a text that is no whole state file is refused.
#include "sim/state_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fake_clock.h"

namespace kr7q::sim {
namespace {

// The factory memory of a handset of the default profile.
Eeprom factory() {
  // All three parts have to be reset, since a plain Eeprom is all zero and not in the factory
  // state. Only the first part depends on the profile.
  Eeprom e;
  e.memory.reset(Profile{});
  e.custom.reset();
  e.trim.reset();
  return e;
}

// The text with the line that starts with key replaced by replacement (or
// removed when replacement is empty).
std::string with_line(std::string text, const std::string& key, const std::string& replacement) {
  // The newline in front and the " = " behind make the key match whole: "lock" does not find the
  // line of "clock". The very first line of a text cannot be found this way.
  const size_t at = text.find("\n" + key + " = ");
  EXPECT_NE(at, std::string::npos) << key;
  const size_t end = text.find('\n', at + 1);
  // The range starts after the newline before the key and takes in the newline that ends the line.
  // A replacement therefore needs its own newline, and an empty one leaves no blank line behind.
  text.replace(at + 1, end - at, replacement.empty() ? "" : replacement + "\n");
  return text;
}

TEST(StateFile, EveryPartOfTheMemoryComesBack) {
  struct Case {
    const char* what;
    std::function<void(Eeprom&)> change;
  };
  // The longest product type holds a zero byte, so its length of 15 is given explicitly. 14 of the
  // bytes are written out, and the 15th is the zero that ends the literal. The literal is split
  // after \xFF because the digits that follow would otherwise be read as part of the escape.
  const Case cases[] = {
      {"factory state", [](Eeprom&) {}},
      {"product type with any byte, at its longest",
       [](Eeprom& e) { e.memory.product_type = std::string("KR7Q\0-\xFF" "1234567", 15); }},
      {"product type empty", [](Eeprom& e) { e.memory.product_type.clear(); }},
      {"greeting, lock and variant",
       [](Eeprom& e) {
         e.memory.greeting.fill(0xFF);
         e.memory.greeting[0] = 'H';
         e.memory.lock = {9, 8, 7, 6, 0};
         e.memory.mobile_var = {2, 1, 0, 0, 0, 0x07, 0x03, 0x01, 4, 0xFF};
       }},
      {"numbers at their limits",
       [](Eeprom& e) {
         e.memory.aux_dac = 0xFFFF;
         e.memory.charge_dac = 0;
         e.memory.err_flag = true;
         e.memory.call_limit = 255;
         e.memory.ulpd = 0;
         e.memory.charge_mode = 255;
       }},
      {"custom tables at both ends",
       [](Eeprom& e) {
         // These are the first and last places of each table: actions 0 and 9, phone book
         // locations 0 and 6, the latter at its last byte, 37, and rate locations 0 and 49.
         e.custom.hkd[0] = {1, 2, 3};
         e.custom.hkd[9] = {0xFF, 0xFE, 0xFD};
         e.custom.phb[0].fill(0x00);
         e.custom.phb[6][37] = 0x5A;
         e.custom.rate[0] = {{'2', '6', '2', '0', '1'}, 7};
         e.custom.rate[49].speech = 0xFF;
       }},
      {"a media block being loaded",
       [](Eeprom& e) {
         e.custom.media_sum = 0xFFFF;
         e.custom.media_bytes = 0xFFFFFFFF;
         e.custom.media_id = "PACK0001";
         e.custom.media_complete = false;
       }},
      {"no media block", [](Eeprom& e) { e.custom.blank_media(); }},
      {"trim values of the first and last ids",
       [](Eeprom& e) {
         // Trim values are written 16 to a line, so 0x0F and 0x10 are the end of one line and the
         // start of the next. A value put on the wrong side of that border would show here.
         e.trim.values[0x00] = 0xFFFF;
         e.trim.values[0x0F] = 1;
         e.trim.values[0x10] = 0x8000;
         e.trim.values[0xFF] = 0x1234;
       }},
  };
  FakeClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Eeprom written = factory();
    c.change(written);
    Eeprom read;  // all zero: nothing of it may show through
    std::string error;
    // One clock serves both the writing and the reading. No time passes between them, so the clock
    // fields can be compared along with the rest.
    ASSERT_TRUE(read_state_text(state_text(written, clock), clock, &read, &error)) << error;
    EXPECT_EQ(read, written);
  }
}

// The handset's clock runs on between runs: it is kept as its lead on the
// PC's calendar time, not as a time of the station's own clock.
TEST(StateFile, TheHandsetsClockGoesOnBetweenRuns) {
  FakeClock first;
  Eeprom written = factory();
  written.memory.clock_set = true;
  written.memory.clock_base_s = first.wall_ms() / 1000 + 3600;  // set one hour ahead
  written.memory.clock_set_at_ms = first.now_ms();
  // Both the calendar and the handset's clock move on by 100 seconds, so the lead that is written
  // must still be 3600 and not 3500 or 3700.
  first.advance(100 * 1000);
  const std::string text = state_text(written, first);
  EXPECT_NE(text.find("\nclock = 3600\n"), std::string::npos) << text;

  // The next run: a day later by the calendar, its own clock started anew.
  FakeClock next(5000, first.wall_ms() + 24 * 3600 * 1000LL);
  Eeprom read;
  std::string error;
  ASSERT_TRUE(read_state_text(text, next, &read, &error)) << error;
  ASSERT_TRUE(read.memory.clock_set);
  next.advance(10 * 1000);
  // The handset's time is the base plus the seconds since it was set. After ten more seconds it
  // must still be one hour ahead of the calendar.
  const int64_t handset_s = read.memory.clock_base_s + (next.now_ms() - read.memory.clock_set_at_ms) / 1000;
  EXPECT_EQ(handset_s, next.wall_ms() / 1000 + 3600);

  // read still holds a clock that is set from the step before, so this also shows that an unset
  // clock in the text clears it.
  written.memory.clock_set = false;
  ASSERT_TRUE(read_state_text(state_text(written, first), next, &read, &error)) << error;
  EXPECT_FALSE(read.memory.clock_set);
}

TEST(StateFile, AnythingButAWholeStateFileIsRefusedAndChangesNothing) {
  FakeClock clock;
  const std::string good = state_text(factory(), clock);
  // n trim values, each after a blank; the state with the first trim row holding n.
  const auto trim_values = [](int n) {
    std::string values;
    // The blank goes before each value, so the first one also separates the values from the '='.
    // trim_row(16) would give a valid line; 15 and 17 miss the right number by one on either side.
    for (int i = 0; i < n; ++i) values += " 0000";
    return values;
  };
  const auto trim_row = [&](int n) { return with_line(good, "trim.00", "trim.00 =" + trim_values(n)); };
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"an empty file", "", "no 'kr7q-sim-state = 1' line: not a state file of this station"},
      {"some other file", "KR7Q TRIM BACKUP 1\nimei: 1\n", "line 1: expected 'kr7q-sim-state = 1', found 'KR7Q TRIM"},
      {"a later format", std::string(good).replace(good.find(kStateFormatLine), 18, "kr7q-sim-state = 2"),
       "line 4: expected 'kr7q-sim-state = 1', found 'kr7q-sim-state = 2'"},
      {"cut inside the last value", good.substr(0, good.size() - 3),
       "the last line does not end with a newline: the file is cut short"},
      {"cut at a line's end", good.substr(0, good.find("\nhkd.0 = ") + 1), "no hkd.0 line: the file is cut short"},
      {"a line left out", with_line(good, "trim.F0", ""), "no trim.F0 line"},
      {"a key given twice", good + "lock = 0001020304\n", "lock is given again (first on line 7)"},
      {"an unknown key", with_line(good, "lock", "locks = 0001020304"), "line 7: unknown key 'locks'"},
      {"no '='", with_line(good, "lock", "lock 0001020304"), "line 7: expected 'key = value'"},
      {"bytes too few", with_line(good, "lock", "lock = 00010203"),
       "line 7: lock must be 5 bytes in hexadecimal (two digits a byte, run together)"},
      {"not hexadecimal", with_line(good, "lock", "lock = 00010203GG"), "line 7: lock must be 5 bytes"},
      {"blanks between bytes", with_line(good, "lock", "lock = 00 01 02 03 04"), "line 7: lock must be 5 bytes"},
      {"a text too long", with_line(good, "media_id", "media_id = 414243444546474849"),
       "media_id must be 0 to 8 bytes in hexadecimal"},
      {"a number too large", with_line(good, "call_limit", "call_limit = 256"),
       "call_limit must be a whole number from 0 to 255, not '256'"},
      {"a negative number", with_line(good, "aux_dac", "aux_dac = -1"), "aux_dac must be a whole number from 0 to 65535"},
      {"a flag that is no flag", with_line(good, "err_flag", "err_flag = yes"), "err_flag must be a whole number from 0 to 1"},
      {"a clock that is no number", with_line(good, "clock", "clock = soon"),
       "clock must be unset or the seconds the handset's clock runs ahead of the PC's"},
      {"a trim row short of a value", trim_row(15), "trim.00 must be 16 values of four hexadecimal digits, one blank between"},
      {"a trim row with a value too many", trim_row(17), "trim.00 must be 16 values"},
      {"a trim value of five digits", with_line(good, "trim.00", "trim.00 = 00000" + trim_values(15)),
       "trim.00 must be 16 values"},
      {"an overlong line", good + "# " + std::string(500, 'x') + "\n", "the line is 502 characters long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Eeprom kept = factory();
    // 77 is neither the factory value nor the one in the good text, so a reader that took over
    // some lines before it met the mistake would be caught by the comparison at the end.
    kept.memory.call_limit = 77;
    const Eeprom before = kept;
    std::string error;
    EXPECT_FALSE(read_state_text(c.text, clock, &kept, &error));
    // Each case names only the part of the message that matters, which may stand anywhere in it.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(kept, before) << "a refused file changed the memory";
  }
}

}  // namespace
}  // namespace kr7q::sim
