// The status reports as the pane shows them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testset/zambro_rig.h"

namespace kr7q {
namespace {

using testing::Bytes;

using StatusReportTest = testing::ZambroRig;

TEST_F(StatusReportTest, StatusReportsInThePane) {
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
    z_.show_status_report(report);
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
