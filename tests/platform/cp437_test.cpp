// Code page 437 on the terminal: Unicode forms and the ASCII stand-ins.
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace kr7q {
namespace {

// Pins the code page tables in both directions: chosen characters against their exact Unicode and
// ASCII forms, then a sweep that checks the round trip and the printable range.
TEST(Cp437, BoxAndSpecialCharactersHaveTheirUnicodeFormAndAsciiStandIn) {
  struct Row {
    uint8_t c;
    char32_t unicode;
    char ascii;
  } rows[] = {
      {0xC9, U'╔', '+'}, {0xBA, U'║', '|'}, {0xCD, U'═', '='}, {0xB3, U'│', '|'},
      {0xC4, U'─', '-'}, {0xBB, U'╗', '+'}, {0xD9, U'┘', '+'}, {0xDB, U'█', '#'},
      {0xB0, U'░', '#'}, {0x82, U'é', 'e'}, {0xE1, U'ß', 'B'}, {0x10, U'►', '>'},
      {0x00, U' ', ' '}, {'A', U'A', 'A'},  {0x7F, U'⌂', '^'}, {0xFF, U'\u00A0', ' '},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(cp437_to_unicode(r.c), r.unicode) << int(r.c);
    EXPECT_EQ(cp437_to_ascii(r.c), r.ascii) << int(r.c);
  }
}

TEST(Cp437, EveryCharacterComesBackFromItsUnicodeFormAndHasAPrintableStandIn) {
  // Starts at 1 because 0x00 is shown as a blank, the same as the space, and one Unicode character
  // can lead back to just one code.
  for (int c = 1; c < 256; ++c) {
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(c))), c) << c;
    const char a = cp437_to_ascii(static_cast<uint8_t>(c));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << c;
  }
  // -1 lies outside 0 to 255, so a character without a code cannot be confused with a real one.
  EXPECT_EQ(unicode_to_cp437(U'€'), -1);
}

}  // namespace
}  // namespace kr7q
