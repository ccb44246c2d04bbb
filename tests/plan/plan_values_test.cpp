// Readings taken from an answer's bytes, as shown and as held against the
// limits; the name a backup step's file gets.
#include "plan/plan_values.h"

#include <gtest/gtest.h>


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

}  // namespace
}  // namespace kr7q
