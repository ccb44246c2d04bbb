// Readings taken from an answer's bytes, as shown and as held against the
// limits; the name a backup step's file gets.
#include "plan/plan_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>


namespace kr7q {
namespace {

TEST(PlanValuesTest, ReadingsFromAnswerBytes) {
  struct Case {
    ValueField f;
    std::vector<uint8_t> data;
    std::optional<double> reading;
    const char* shown;
  };
  const ValueField rssi{0, 1, false, false, 0.5, -110, false, "dBm"};
  const ValueField le16{1, 2, false, false, 1, 0, false, ""};
  const ValueField s16{0, 2, true, false, 1, 0, false, ""};
  const ValueField volts{0, 2, false, false, 0.001, 0, false, "V"};
  const ValueField sum{0, 2, false, true, 1, 0, true, ""};
  const ValueField s24{0, 3, true, false, 1, 0, false, ""};
  const Case cases[] = {
      {rssi, {0x2C}, -88.0, "-88.0"},
      {rssi, {0}, -110.0, "-110.0"},
      {rssi, {221}, 0.5, "0.5"},
      {le16, {0xFF, 0x34, 0x12}, 0x1234, "4660"},  // from byte 1, low byte first
      {s16, {0x18, 0xFC}, -1000, "-1000"},
      {s16, {0xFF, 0x7F}, 32767, "32767"},
      {volts, {0x8A, 0x0E}, 3.722, "3.722"},  // 3722 mV, no 3.7220000000000004
      {sum, {0x1F, 0xA0}, 0x1FA0, "1FA0"},   // high byte first, four digits
      {sum, {0x00, 0x0A}, 0x000A, "000A"},
      {s24, {0x00, 0x00, 0x80}, -8388608, "-8388608"},
      {le16, {0x01, 0x02}, std::nullopt, ""},  // the answer ends before the field does
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::optional<double> r = take_reading(c.f, c.data);
    ASSERT_EQ(r.has_value(), c.reading.has_value());
    if (!r) continue;
    EXPECT_EQ(*r, *c.reading);
    EXPECT_EQ(format_reading(c.f, *r), c.shown);
  }
}

TEST(PlanValuesTest, TheRangeAFieldCanGive) {
  const std::pair<ValueField, std::pair<double, double>> cases[] = {
      {{0, 1, false, false, 0.5, -110, false, ""}, {-110.0, 17.5}},
      {{0, 2, true, false, 1, 0, false, ""}, {-32768, 32767}},
      {{0, 1, false, false, -2, 10, false, ""}, {-500, 10}},  // a negative scale turns it round
      {{0, 4, false, false, 1, 0, false, ""}, {0, 4294967295.0}},
  };
  for (const auto& [f, range] : cases) EXPECT_EQ(reading_range(f), range);
}

TEST(PlanValuesTest, LimitsAsShown) {
  PlanStep s;
  s.field = {0, 1, false, false, 0.5, -110, false, "dBm"};
  s.min = -95;
  s.max = -80;
  EXPECT_EQ(format_limits(s), "-95.0 .. -80.0 dBm");
  s.max.reset();
  EXPECT_EQ(format_limits(s), ">= -95.0 dBm");
  s.field = {0, 2, false, true, 1, 0, true, ""};
  s.min = s.max = 0x3C21;
  EXPECT_EQ(format_limits(s), "= 3C21");
  s.min.reset();
  EXPECT_EQ(format_limits(s), "<= 3C21");
}

// The fields a backup name may hold; the name itself is the job's (tested
// with the job).
TEST(PlanValuesTest, BackupNameFields) {
  const std::pair<const char*, const char*> refused[] = {
      {"a{imei", "a '{' without its '}'"},
      {"a}.trim", "a '}' without its '{'"},
      {"{IMEI}.trim", "unknown field {IMEI} (a backup name may hold {imei} and {time})"},
      {"", "an empty file name"},
  };
  for (const auto& [pattern, why] : refused) {
    std::string got;
    EXPECT_FALSE(backup_name_ok(pattern, &got)) << pattern;
    EXPECT_EQ(got, why);
  }
  std::string why;
  EXPECT_TRUE(backup_name_ok("{time}/{imei}.trim", &why));
}

// Every format at its extremes: the lowest and highest reading each field can
// give, shown as a reading and as limits, with nothing cut or wrapped.
TEST(PlanValuesTest, EveryFormatShownAtItsExtremes) {
  struct Case {
    ValueField f;
    const char* lo;  // the lowest reading as shown
    const char* hi;  // the highest
  };
  const Case cases[] = {
      {{0, 1, false, false, 1, 0, true, ""}, "00", "FF"},
      {{0, 2, false, true, 1, 0, true, ""}, "0000", "FFFF"},
      {{0, 3, false, false, 1, 0, true, ""}, "000000", "FFFFFF"},
      {{0, 4, false, false, 1, 0, true, ""}, "00000000", "FFFFFFFF"},
      {{0, 1, true, false, 1, 0, false, ""}, "-128", "127"},
      {{0, 2, true, false, 1, 0, false, ""}, "-32768", "32767"},
      {{0, 4, true, false, 1, 0, false, ""}, "-2147483648", "2147483647"},
      {{0, 4, false, false, 1, 0, false, ""}, "0", "4294967295"},
      {{0, 1, false, false, 0.5, -110, false, "dBm"}, "-110.0", "17.5"},
      {{0, 4, true, false, 0.000001, 0, false, ""}, "-2147.483648", "2147.483647"},
      {{0, 4, false, false, 2097152, 0, false, ""}, "0", "9007199252643840"},  // just under 2^53
      {{0, 2, false, false, -0.25, 1000, false, ""}, "-15383.75", "1000.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hi);
    const auto [lo, hi] = reading_range(c.f);
    EXPECT_LE(std::fabs(lo), largest_shown_exactly(c.f));
    EXPECT_LE(std::fabs(hi), largest_shown_exactly(c.f));
    EXPECT_EQ(format_reading(c.f, lo), c.lo);
    EXPECT_EQ(format_reading(c.f, hi), c.hi);
    // The raw bytes at their extremes read back as those values.
    const std::vector<uint8_t> zeros(4, 0x00), ones(4, 0xFF);
    std::vector<uint8_t> low(4, 0x00), high(4, 0xFF);
    if (c.f.is_signed) {
      low[static_cast<size_t>(c.f.big_endian ? 0 : c.f.width - 1)] = 0x80;
      high[static_cast<size_t>(c.f.big_endian ? 0 : c.f.width - 1)] = 0x7F;
    }
    const std::optional<double> a = take_reading(c.f, c.f.is_signed ? low : zeros);
    const std::optional<double> b = take_reading(c.f, c.f.is_signed ? high : ones);
    ASSERT_TRUE(a && b);
    const std::string shown_a = format_reading(c.f, *a), shown_b = format_reading(c.f, *b);
    EXPECT_TRUE((shown_a == c.lo && shown_b == c.hi) || (shown_a == c.hi && shown_b == c.lo)) << shown_a << " " << shown_b;
    PlanStep s;
    s.field = c.f;
    s.min = lo;
    s.max = hi;
    const std::string unit = c.f.unit.empty() ? "" : " " + c.f.unit;
    EXPECT_EQ(format_limits(s), std::string(c.lo) + " .. " + c.hi + unit);
  }
}

}  // namespace
}  // namespace kr7q
