// The prompted field editor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/cons.h"
#include "console_fixture.h"

namespace kr7q::testing {
namespace {

// Feeds scripted keys to the two field editors of Cons and checks the returned text, the screen
// and the keys left over. input_str2 draws a prompt and a bracketed field that starts blank, and
// hands the text over only on Enter, returning 1; input_str edits the caller's text in place. Both
// return 0 on Esc.
constexpr uint16_t kBs = key::kBackspace;
constexpr uint16_t kEnter = key::kEnter;

struct EditCase {
  const char* name;
  int width;
  std::vector<uint16_t> keys;
  int result;
  const char* text;  // what str holds afterwards
};

// Each case edits a fresh field "VAL:[....]" at column 40, row 21.
TEST(InputStr2, EditsAFixedWidthFieldInOverwriteMode) {
  // Backspace blanks the place under the cursor and the one to its left, then moves there. After 1
  // 0 2 3 in a field of 4 the cursor is still on the fourth place, so places 4 and 3 are cleared
  // and "10  " remains; at the first place only one is cleared. For the same reason c, d and e all
  // land on the third place of a field of 3.
  const EditCase cases[] = {
      {"untouched", 4, {kEnter}, 1, "    "},
      {"two digits", 4, {'1', '2', kEnter}, 1, "12  "},
      {"backspace at the end clears two", 4, {'1', '0', '2', '3', kBs, kEnter}, 1, "10  "},
      {"cursor left on the third place", 4, {'1', '0', '2', '3', kBs, 'X', kEnter}, 1, "10X "},
      {"delete acts as backspace", 4, {'1', '2', key::kDel, 'Q', kEnter}, 1, "1Q  "},
      {"backspace at the start clears one", 4, {'7', key::kLeft, kBs, kEnter}, 1, "    "},
      {"one wide: each key replaces", 1, {'a', 'b', 'c', kEnter}, 1, "c"},
      {"one wide: backspace clears", 1, {'a', kBs, kEnter}, 1, " "},
      {"left at the start", 4, {key::kLeft, 'a', kEnter}, 1, "a   "},
      {"right stops at the last place", 3, {key::kRight, key::kRight, key::kRight, key::kRight, 'z', kEnter}, 1, "  z"},
      {"typing at the last place overwrites it", 3, {'a', 'b', 'c', 'd', 'e', kEnter}, 1, "abe"},
      {"left then overwrite", 4, {'a', 'b', key::kLeft, key::kLeft, 'X', kEnter}, 1, "Xb  "},
      {"blank overwrites", 4, {'a', 'b', key::kLeft, ' ', kEnter}, 1, "a   "},
      {"keys without a character ignored", 4,
       {'a', key::F(1), key::kUp, key::kTab, key::Char(0xE9), key::Char(0x80), 0x1F, 'b', kEnter}, 1, "ab  "},
      {"printable range ends at 0x7F", 2, {'~', 0x7F, kEnter}, 1, "~\x7F"},
      {"esc keeps the old text", 4, {'1', '2', key::kEsc}, 0, "keep"},
  };
  for (const EditCase& k : cases) {
    Console c;
    for (uint16_t w : k.keys) c.keys.press(w);
    char str[100];
    // The old text is a marker: Enter must replace it even when nothing was typed, and Esc must
    // leave it as it was.
    std::strcpy(str, "keep");
    const int r = c.cons.input_str2("VAL:", str, k.width, 40, 21, Cons::kFieldText);
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.result, r);
    EXPECT_STREQ(k.text, str);
    EXPECT_EQ(0u, c.keys.pending());
    if (r == 1) {
      // "VAL:[" fills columns 40 to 44, so the field starts at 45 and the closing bracket is at 45
      // + width.
      EXPECT_EQ("VAL:[" + std::string(k.text) + "]", c.screen.text(21, 40, 45 + k.width));
    }
  }
}

TEST(InputStr2, OtherFieldClassesAcceptOnlyTheirCharacters) {
  struct Case {
    int type;
    const char* typed;
    const char* text;
  };
  // Characters outside the class are dropped without moving the cursor: "-1a2." in a digit field
  // leaves "-12 ", the minus sign being accepted. Hex letters keep the case they were typed in.
  const Case cases[] = {{Cons::kFieldDigits, "-1a2.", "-12 "},
                        {Cons::kFieldHex, "fG1Z", "f1  "},
                        {Cons::kFieldText, "a.Z!", "a.Z!"}};
  for (const Case& k : cases) {
    Console c;
    c.keys.type(k.typed).press(kEnter);
    char str[8] = {};
    ASSERT_EQ(1, c.cons.input_str2("", str, 4, 40, 20, k.type));
    EXPECT_STREQ(k.text, str) << k.type;
  }
}

// While the field is edited the cursor is shown on the edited place; afterwards
// it is hidden and the prompt with the typed text stays on the screen.
TEST(InputStr2, DrawsThePromptAndShowsTheCursorOnlyWhileEditing) {
  Console c;
  c.screen.textattr(0x1F);
  c.screen.window(35, 19, 80, 23);
  c.screen.gotoxy(2, 2);
  const text_info caller = c.state();
  c.keys.type("12").press(kEnter);
  // Starting at -1 and 0, these fail the checks below if the look never takes place.
  int shape = -1, col = 0, row = 0;
  std::string during;
  // The second key arrives at +200 and the Enter at +300.
  CallAt look(c.clock, c.clock.now_ms() + 250, [&] {
    shape = c.screen.cursor_type();
    col = c.screen.cursor_col();
    row = c.screen.cursor_row();
    during = c.screen.text(22, 40, 62);
  });
  char str[16];
  ASSERT_EQ(1, c.cons.input_str2("CHANNEL (1-124) :", str, 4, 40, 22, Cons::kFieldText));
  EXPECT_EQ(kNormalCursor, shape);
  EXPECT_EQ(40 + 17 + 1 + 2, col);  // title, "[", two places typed
  EXPECT_EQ(22, row);
  EXPECT_EQ("CHANNEL (1-124) :[12  ]", during);
  EXPECT_EQ(kNoCursor, c.screen.cursor_type());
  EXPECT_EQ("CHANNEL (1-124) :[12  ]", c.screen.text(22, 40, 62));
  EXPECT_EQ(0x1F, c.screen.cell(58, 22).attr);
  // Column 62 is the closing bracket: 40 + 17 for the title, 1 for the opening bracket and 4
  // places. Prompt and field use the caller's colour, and their position counts from the screen's
  // corner, not from the caller's window.
  EXPECT_EQ(0x1F, c.screen.cell(62, 22).attr);
  expect_same_state(caller, c.state());
  EXPECT_EQ(0, c.cons.ti_level);
}

// The field never grows past 95 places, and a field of no width offers no edit,
// so no buffer is written beyond its end.
TEST(InputStr2, WidthIsKeptWithinTheEditorsBuffer) {
  Console c;
  c.keys.press(kEnter);
  std::vector<char> str(300, '#');
  ASSERT_EQ(1, c.cons.input_str2("", str.data(), 200, 1, 20, Cons::kFieldText));
  // A width of 200 is cut to 95 blanks with the terminator at str[95], so str[96] must still hold
  // its filler.
  EXPECT_EQ(std::string(95, ' '), std::string(str.data()));
  EXPECT_EQ('#', str[96]);

  Console d;
  d.keys.press('a').press(kEnter);
  char one[2] = {'z', '\0'};
  EXPECT_EQ(0, d.cons.input_str2("", one, 0, 40, 20, Cons::kFieldText));
  EXPECT_EQ(0, d.cons.input_str2("", one, -3, 40, 20, Cons::kFieldText));
  EXPECT_STREQ("z", one);
  // Both calls return before reading a key, so the letter and the Enter are left for whoever reads
  // next.
  EXPECT_EQ(2u, d.keys.pending());
}

TEST(InputStr, EditsTheTextAlreadyThereFromTheFirstPlace) {
  Console c;
  char str[] = "abc ";
  // X replaces a and moves on to b, two steps right reach the fourth place, and Y replaces the
  // blank there.
  c.keys.press({'X', key::kRight, key::kRight, 'Y', key::kEsc});
  EXPECT_EQ(0, c.cons.input_str(str, 4, 10, 5, Cons::kFieldText));
  EXPECT_STREQ("XbcY", str);  // Esc leaves the edited text in place
  EXPECT_EQ("XbcY", c.screen.text(5, 10, 13));
}

TEST(InputStr, WaitsForKeysWithoutSpinning) {
  Console c;
  const int64_t t0 = c.clock.now_ms();
  c.keys.at(t0 + 8000, kEnter);
  char str[] = "  ";
  EXPECT_EQ(1, c.cons.input_str(str, 2, 40, 20, Cons::kFieldText));
  EXPECT_EQ(t0 + 8000, c.clock.now_ms());
  // Eight seconds may cost at most 12 waits; looking for a key every 10 ms would take 800.
  EXPECT_LE(c.clock.waits(), 12);
}

}  // namespace
}  // namespace kr7q::testing
