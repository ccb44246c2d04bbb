// The identity reads against a scripted handset, and the status reports as the
// pane shows them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testset/zambro_rig.h"

namespace kr7q {
namespace {

using testing::answer_frame;
using testing::Bytes;
using testing::command_frame;
using testing::nak_frame;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class IdentityTest : public testing::ZambroRig {
 protected:
  void SetUp() override { open_link(); }
  void answer(const char* command, const Bytes& reply, const Bytes& data = {}) {
    serial_.reply_to(command_frame(command, data), reply, 5);
  }
};

TEST_F(IdentityTest, VersionIsCutIntoItsFourParts) {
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
    ASSERT_EQ(z_.read_ver(z_.nd_version), 1);
    EXPECT_STREQ(z_.nd_version, c.shown);
  }
}

// Answers are read only as far as their own frame goes: a short product number
// after the longer IMEI answer does not pick up the IMEI's digits.
TEST_F(IdentityTest, TextsStopAtTheEndOfTheirAnswer) {
  answer("GET_IMEI", answer_frame(text("490154203237518")));
  answer("GET_PNUM1", answer_frame(text("AB")));
  answer("GET_PNUM2", answer_frame(text("HW 0105 B2 LONGER THAN 15")));
  ASSERT_EQ(z_.read_imei(z_.nd_imei), 1);
  ASSERT_EQ(z_.read_prodct(z_.nd_prodct_1, z_.nd_prodct_2), 1);
  EXPECT_STREQ(z_.nd_imei, "490154203237518");
  EXPECT_STREQ(z_.nd_prodct_1, "AB             ");
  EXPECT_STREQ(z_.nd_prodct_2, "HW 0105 B2 LONG");

  answer("GET_IMEI", answer_frame(text("12345")));
  ASSERT_EQ(z_.read_imei(z_.nd_imei), 1);
  EXPECT_STREQ(z_.nd_imei, "          12345");
}

TEST_F(IdentityTest, FailedReadLeavesTheTextAsItWas) {
  z_.init_ver();
  answer("GET_SW_VER", nak_frame(0x02));
  answer("GET_IMEI", nak_frame(0x02));
  EXPECT_EQ(z_.read_ver(z_.nd_version), 0);
  EXPECT_EQ(z_.read_imei(z_.nd_imei), 0);
  EXPECT_STREQ(z_.nd_version, std::string(19, ' ').c_str());
  EXPECT_STREQ(z_.nd_imei, std::string(15, ' ').c_str());

  // The first product number is replaced before the second one fails.
  answer("GET_PNUM1", answer_frame(text("NSE-8")));
  answer("GET_PNUM2", nak_frame(0x02));
  EXPECT_EQ(z_.read_prodct(z_.nd_prodct_1, z_.nd_prodct_2), 0);
  EXPECT_STREQ(z_.nd_prodct_1, "NSE-8          ");
  EXPECT_STREQ(z_.nd_prodct_2, std::string(15, ' ').c_str());
}

TEST_F(IdentityTest, StationInfoIsReadOneCharacterAtATime) {
  z_.init_ver();
  const std::string info = "BENCH-01 2026";
  for (uint8_t i = 1; i <= 6; ++i)
    answer("GET_ST_INFO", answer_frame({static_cast<uint8_t>(info[i - 1])}), {i});
  answer("GET_ST_INFO", nak_frame(0x01), {7});
  EXPECT_EQ(z_.read_stinfo(z_.nd_stinfo), 0);
  EXPECT_EQ(std::string(z_.nd_stinfo), "BENCH-" + std::string(25, ' '));
  EXPECT_EQ(serial_.frames().size(), 7u) << "nothing asked after the failure";

  for (uint8_t i = 1; i <= 13; ++i)
    answer("GET_ST_INFO", answer_frame({static_cast<uint8_t>(info[i - 1])}), {i});
  EXPECT_EQ(z_.read_stinfo(z_.nd_stinfo), 1);
  EXPECT_EQ(std::string(z_.nd_stinfo), info + std::string(18, ' '));
}

TEST_F(IdentityTest, StatusReportsInThePane) {
  const struct {
    uint8_t state, value;
    std::vector<std::string> lines;
  } cases[] = {
      {0, 0, {"NO SIM PRESENT"}},
      {5, 0, {"SIM BLOCKED"}},
      {6, 0, {"NO SERVICE"}},
      {7, 0x2C, {"IDLE", "RSSI LEVEL 2C"}},
      {8, 0, {"INCOMING"}},
      {9, 0x05, {"CONVERSATION", "RSSI LEVEL 05"}},
      {10, 0xE1, {"ERROR CODE E1"}},
      {3, 0, {"BUFF RECV"}},
      {8 + 0x40, 0, {"BUFF RECV"}},
  };
  for (const auto& c : cases) {
    cons_.window_save();
    cons_.win_disp_cls();
    cons_.window_load();
    const Bytes report = {0x00, 0x80, 0x03, 0x20, c.state, c.value};
    std::memcpy(sfa_.sfa_r_param, report.data(), report.size());
    z_.show_status_report();
    std::vector<std::string> expected = c.lines;
    expected.resize(5);
    EXPECT_EQ(pane(), expected) << "state " << int{c.state};
    EXPECT_EQ(screen_.cell(40, 19).attr, 0x17);
  }
  // The texts are padded to one width so a shorter one overwrites a longer one.
  EXPECT_EQ(screen_.text(19, 40, 54), "BUFF RECV      ");
}

}  // namespace
}  // namespace kr7q
