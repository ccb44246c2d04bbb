// The identity reads against a scripted handset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bench_rig.h"
#include "support/frames.h"

namespace kr7q {
namespace {

using testing::answer_frame;
using testing::Bytes;
using testing::command_frame;
using testing::nak_frame;

// Built from the string's whole range rather than up to the first NUL, so texts with NULs inside
// reach the reply complete.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class IdentityTest : public testing::BenchRig {
 protected:
  void SetUp() override { open_link(); }
  // The data bytes are part of the scripted command, which lets station info have a separate reply
  // for each character position.
  void answer(const char* command, const Bytes& reply, const Bytes& data = {}) {
    devices_.reply_to(command_frame(command, data), reply, 5);
  }
};

TEST_F(IdentityTest, VersionIsCutIntoItsFourParts) {
  // The parts are 6, 2, 2 and 6 characters wide, 19 with the three slashes. In the second case the
  // literal is split so that a \0 followed by 23 is not read as one octal escape, and the length
  // 15 keeps the string from ending at its first NUL. That answer is one byte short of the full
  // 16, and its last part is still padded to six.
  const struct {
    Bytes reply;
    const char* shown;
  } cases[] = {
      {answer_frame(text("KR7Q01" "23" "07" "R0150B")), "KR7Q01/23/07/R0150B"},
      // A NUL ends a part early; the part is right-aligned in its width.
      {answer_frame(text(std::string("KR7\0\0\0" "23" "07" "R01\0\0", 15))), "   KR7/23/07/   R01"},
  };
  for (const auto& c : cases) {
    answer("GET_SW_VER", c.reply);
    ASSERT_EQ(unit_.read_ver(unit_.nd_version), 1);
    EXPECT_STREQ(unit_.nd_version, c.shown);
  }
}

// Answers are read only as far as their own frame goes: a short product number
// after the longer IMEI answer does not pick up the IMEI's digits.
TEST_F(IdentityTest, TextsStopAtTheEndOfTheirAnswer) {
  answer("GET_IMEI", answer_frame(text("490154203237518")));
  answer("GET_PNUM1", answer_frame(text("AB")));
  answer("GET_PNUM2", answer_frame(text("HW 0105 B2 LONGER THAN 15")));
  ASSERT_EQ(unit_.read_imei(unit_.nd_imei), 1);
  ASSERT_EQ(unit_.read_prodct(unit_.nd_prodct_1, unit_.nd_prodct_2), 1);
  EXPECT_STREQ(unit_.nd_imei, "490154203237518");
  // Product numbers are left-aligned and filled or cut to 15 characters, while the IMEI is
  // right-aligned in the same width, as 12345 shows below.
  EXPECT_STREQ(unit_.nd_prodct_1, "AB             ");
  EXPECT_STREQ(unit_.nd_prodct_2, "HW 0105 B2 LONG");

  answer("GET_IMEI", answer_frame(text("12345")));
  ASSERT_EQ(unit_.read_imei(unit_.nd_imei), 1);
  EXPECT_STREQ(unit_.nd_imei, "          12345");
}

TEST_F(IdentityTest, FailedReadLeavesTheTextAsItWas) {
  // Fills the texts with spaces, which gives the failed reads a known content to leave alone.
  unit_.init_ver();
  answer("GET_SW_VER", nak_frame(0x02));
  answer("GET_IMEI", nak_frame(0x02));
  EXPECT_EQ(unit_.read_ver(unit_.nd_version), 0);
  EXPECT_EQ(unit_.read_imei(unit_.nd_imei), 0);
  EXPECT_STREQ(unit_.nd_version, std::string(19, ' ').c_str());
  EXPECT_STREQ(unit_.nd_imei, std::string(15, ' ').c_str());

  // The first product number is replaced before the second one fails.
  answer("GET_PNUM1", answer_frame(text("NSE-8")));
  // A result of 0 from the product read therefore does not mean that both texts are unchanged.
  answer("GET_PNUM2", nak_frame(0x02));
  EXPECT_EQ(unit_.read_prodct(unit_.nd_prodct_1, unit_.nd_prodct_2), 0);
  EXPECT_STREQ(unit_.nd_prodct_1, "NSE-8          ");
  EXPECT_STREQ(unit_.nd_prodct_2, std::string(15, ' ').c_str());
}

// Positions count from 1 and are sent as the command's data, so position i carries info[i - 1].
// The text is 31 characters wide. A refusal at position 7 ends the read with 0 but keeps the six
// characters already stored: 6 + 25 spaces.
TEST_F(IdentityTest, StationInfoIsReadOneCharacterAtATime) {
  unit_.init_ver();
  const std::string info = "BENCH-01 2026";
  for (uint8_t i = 1; i <= 6; ++i)
    answer("GET_ST_INFO", answer_frame({static_cast<uint8_t>(info[i - 1])}), {i});
  answer("GET_ST_INFO", nak_frame(0x01), {7});
  EXPECT_EQ(unit_.read_stinfo(unit_.nd_stinfo), 0);
  EXPECT_EQ(std::string(unit_.nd_stinfo), "BENCH-" + std::string(25, ' '));
  EXPECT_EQ(devices_.frames().size(), 7u) << "nothing asked after the failure";

  // Position 7 now has a character instead of the refusal. Only 13 positions are scripted here;
  // the read still succeeds and the other 18 stay spaces.
  for (uint8_t i = 1; i <= 13; ++i)
    answer("GET_ST_INFO", answer_frame({static_cast<uint8_t>(info[i - 1])}), {i});
  EXPECT_EQ(unit_.read_stinfo(unit_.nd_stinfo), 1);
  EXPECT_EQ(std::string(unit_.nd_stinfo), info + std::string(18, ' '));
}

// Each row is a label and a 19-character field in brackets, 32 columns in all. Shorter texts are
// filled on the right, so the 15-character IMEI gets four more spaces, and the longer station info
// is cut to 19.
TEST_F(IdentityTest, IdentityHeaderTextsAndColours) {
  unit_.init_ver();
  unit_.print_ver();
  EXPECT_EQ(screen_.text(19, 1, 33), "FW VER     [                   ] ");
  EXPECT_EQ(screen_.text(23, 1, 32), "ST IN      [                   ]");
  // Mind the argument order: cell takes the column first and then the row, while text takes the
  // row first.
  EXPECT_EQ(screen_.cell(1, 19).attr, 0x17);

  std::snprintf(unit_.nd_version, sizeof unit_.nd_version, "KR7Q01/23/07/R0150B");
  std::snprintf(unit_.nd_imei, sizeof unit_.nd_imei, "%15s", "4901542");
  std::snprintf(unit_.nd_prodct_1, sizeof unit_.nd_prodct_1, "%-15s", "NSE-8");
  // Copies 22 characters without a NUL, so the spaces and the terminator set by init_ver still
  // follow them.
  std::memcpy(unit_.nd_stinfo, "BENCH-01 2026-and-more", 22);
  ASSERT_EQ(power_up_scripted(), 1);
  unit_.print_ver();
  EXPECT_EQ(screen_.text(19, 1, 32), "FW VER     [KR7Q01/23/07/R0150B]");
  EXPECT_EQ(screen_.text(20, 1, 32), "IMEI       [        4901542    ]");
  EXPECT_EQ(screen_.text(21, 1, 32), "PRDCT1     [NSE-8              ]");
  EXPECT_EQ(screen_.text(22, 1, 32), "PRDCT2     [                   ]");
  EXPECT_EQ(screen_.text(23, 1, 32), "ST IN      [BENCH-01 2026-and-m]");
  // Row 22 is included although its text is blank: the colour does not depend on whether a row has
  // anything to show.
  for (int r = 19; r <= 23; ++r) EXPECT_EQ(screen_.cell(1, r).attr, 0x1F);
  EXPECT_EQ(screen_.cell(33, 19).ch, ' ') << "the header stops before the pane";
}

}  // namespace
}  // namespace kr7q
