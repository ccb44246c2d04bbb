// The one blank trimmer: the handset's padded texts, screen texts, file lines.
#include <gtest/gtest.h>

#include <string>

#include "platform/excerpt.h"

namespace kr7q::testing {
namespace {

TEST(TrimBlanks, DropsBlanksAndPaddingAtBothEndsOnly) {
  const struct {
    std::string in;
    std::string out;
  } rows[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  490154203237518", "490154203237518"},                                 // right-aligned IMEI
      {std::string("KR7Q-12\0\0", 9), "KR7Q-12"},                               // NUL padding
      {" SFA RESPONSE FAIL \n\r", "SFA RESPONSE FAIL"},                         // a screen text
      {"key = a b\t\r", "key = a b"},                                           // a file line
      {std::string("\0 A  B \0", 8), "A  B"},                                   // inner blanks stay
  };
  for (const auto& r : rows) {
    EXPECT_EQ(trim_blanks(r.in), r.out) << excerpt(r.in);
    EXPECT_EQ(trimmed(r.in), r.out) << excerpt(r.in);
  }
}

}  // namespace
}  // namespace kr7q::testing
