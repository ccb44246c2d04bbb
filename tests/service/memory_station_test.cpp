// The memory menus through the whole station on the simulated handset: the
// operator powers up with F10, programs the clock under Shift-F4 and reads it
// back under F4, then powers down.
#include <gtest/gtest.h>

#include "platform/keys.h"
#include "service_rig.h"
#include "support/station_fixture.h"

namespace kr7q::testing {
namespace {

class MemoryStation : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    profile_.status_ms = 0;
    build();
  }
  void menu_row(uint16_t menu_key, int row) {
    keys_.press(menu_key);
    for (int i = 0; i < row; ++i) keys_.press(key::kDown);
    keys_.press(key::kEnter);
  }
  void type(const char* text) {
    keys_.type(text);
    keys_.press(key::kEnter);
  }
};

TEST_F(MemoryStation, ClockProgrammedUnderShiftF4ReadsBackUnderF4) {
  KeyShots shots(clock_, keys_, screen_);
  keys_.press(key::F(10));
  menu_row(key::ShiftF(4), 7);
  type("20240315");
  type("101500");
  menu_row(key::F(4), 10);
  keys_.press(key::kSpace);
  keys_.at(FakeClock::kStartMs + 60000, key::F(9));
  keys_.at(FakeClock::kStartMs + 65000, key::F(1));
  station_->cons.text_init();
  station_->zambro.zambro();

  const Screen* date = shots.showing(21, "DATE [YYYY/MM/DD][");
  ASSERT_NE(date, nullptr);
  EXPECT_NE(pane_text(*date).find("CLOCK TIME DATE"), std::string::npos) << "the entry's label in the pane";
  const Screen* shown = shots.showing(24, "HIT ANY KEY");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(21, 47, 63), "DATE = 2024/03/15");
  EXPECT_EQ(shown->text(22, 47, 60), "TIME = 10:15:0");
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
  EXPECT_FALSE(sim_->powered());
}

}  // namespace
}  // namespace kr7q::testing
