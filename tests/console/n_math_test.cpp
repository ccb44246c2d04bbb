// Number parsing of operator input.
#include <gtest/gtest.h>

#include <cstdint>

#include "console/cons.h"

namespace kr7q {
namespace {

// Tables of operator input check two static parsers of Cons: get_num_int reads the number a text
// begins with, and whole_number tells whether a field is blank or holds just one number.
TEST(GetNumInt, ReadsALeadingDecimalNumber) {
  struct Case {
    const char* s;
    int16_t value;
    int result;
  };
  const Case cases[] = {
      {"    ", 0, 0},        {"", 0, 0},          {"12  ", 12, 1},       {" -5", -5, 1},
      {"7a", 7, 1},          {"a7", 0, 0},        {"+42", 42, 1},        {"-", 0, 0},
      {"- 5", 0, 0},         {"007", 7, 1},       {"\t3", 3, 1},         {"32767", 32767, 1},
      {"-32768", -32768, 1}, {"32768", 0, 0},     {"-32769", 0, 0},      {"99999999999999999999", 0, 0},
      {"1 2", 1, 1},         {"0", 0, 1},
  };
  for (const Case& k : cases) {
    // The start value 99 is in no case, so a failed parse must store 0 itself: "32768" exceeds
    // int16_t and gives 0 with result 0, while "0" gives 0 with result 1.
    int16_t v = 99;
    EXPECT_EQ(k.result, Cons::get_num_int(k.s, &v)) << '"' << k.s << '"';
    EXPECT_EQ(k.value, v) << '"' << k.s << '"';
  }
}

TEST(WholeNumber, TakesOnlyAFieldThatIsOneNumber) {
  struct Case {
    const char* s;
    bool whole;
  };
  // "7a" fails here although get_num_int reads 7 from it.
  const Case cases[] = {
      {"    ", true},  {"", true},     {"12  ", true},  {" -5 ", true}, {"+42", true},
      {"1023", true},  {"7a", false},  {"a7", false},   {"ab  ", false}, {"1O0", false},
      {"12x4", false}, {"1 2", false}, {"-", false},    {"- 5", false},  {"1-2", false},
      {"5.", false},
  };
  for (const Case& k : cases) EXPECT_EQ(k.whole, Cons::whole_number(k.s)) << '"' << k.s << '"';
}

}  // namespace
}  // namespace kr7q
