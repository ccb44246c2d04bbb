// The trim screens through the whole station: values programmed with F6 and
// Shift-F6 read back with F7, are saved at F9 and survive the power-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/keys.h"
#include "support/frames.h"
#include "support/station_fixture.h"
#include "testset/screen_at.h"

namespace kr7q {
namespace {

using testing::Bytes;
using testing::command_frame;
using testing::ScreenAt;

// Drives a whole station through one scripted session: keys and screen captures are all queued at
// absolute times on the fake clock, then a single zambro() call plays them out until the mode
// ends. Only afterwards are the captures, the received frames and the leftover keys checked. The
// scripting has to precede zambro(), and each capture has to fall between the key that opens a
// view and the one that closes it.
class TrimStationTest : public testing::StationFixture {
 protected:
  int64_t at(double s) const { return FakeClock::kStartMs + static_cast<int64_t>(s * 1000); }
  // Keys from time s on, 100 ms apart.
  void keys_from(double s, std::initializer_list<uint16_t> keys) {
    // Eight keys from 5 s run to about 5.7 s, so the next group must start later than that or the
    // two would interleave.
    for (uint16_t k : keys) {
      keys_.at(at(s), k);
      s += 0.1;
    }
  }
  // Each capture is held by pointer, so the reference returned here stays good when a later call
  // makes the vector grow.
  ScreenAt& shot_at(double s) { return *shots_.emplace_back(std::make_unique<ScreenAt>(clock_, screen_, at(s))); }

  std::vector<std::unique_ptr<ScreenAt>> shots_;
};

TEST_F(TrimStationTest, ProgrammedValuesReadBackAndAreSavedAtPowerOff) {
  profile_.status_ms = 0;
  build();
  const uint16_t E = key::kEnter, D = key::kDown, U = key::kUp, Sp = key::kSpace;
  keys_from(1, {key::F(10)});
  keys_from(5, {key::F(6), E, E, '1', '2', '3', E, key::kEsc});         // Mch PL5 GSM = 123
  keys_from(12, {key::F(6), D, D, D, D, D, D, E, E, '7', E, key::kEsc});  // Tch PL0 DCS = 7
  keys_from(19, {key::F(7), D, D, D, E});                                // view T ch
  ScreenAt& tch = shot_at(22);
  keys_from(23, {Sp});
  // The T group write comes after PL0 was seen as 7, so reading 159 later shows that the group
  // replaced the single value.
  keys_from(25, {key::ShiftF(6), U, U, U, E});  // row 8: group PL Tch DCS
  keys_from(27, {Sp});                          // confirms it
  keys_from(29, {key::F(7), E});                // view M ch
  ScreenAt& mch = shot_at(32);
  keys_from(33, {Sp});
  keys_from(35, {key::F(7), D, D, D, E});
  ScreenAt& tch_group = shot_at(38);
  keys_from(39, {Sp});
  keys_from(41, {key::F(9)});
  keys_from(45, {key::F(10)});
  keys_from(50, {key::F(7), E});
  ScreenAt& after_power_off = shot_at(53);
  keys_from(54, {Sp});
  keys_from(56, {key::F(9)});
  keys_from(60, {key::F(1)});
  station_->cons.text_init();
  station_->zambro.zambro();

  for (ScreenAt* s : {&tch, &mch, &tch_group, &after_power_off}) ASSERT_TRUE(s->taken());
  EXPECT_EQ(tch.text(4, 62, 76), "PL0   DCS =   7");
  EXPECT_EQ(tch.text(3, 67, 72), " T ch ");
  EXPECT_EQ(mch.text(4, 43, 57), "PL5   GSM = 123");
  EXPECT_EQ(mch.text(4, 62, 76), "PL0   DCS = 159") << "M ch DCS untouched";
  EXPECT_EQ(tch_group.text(4, 62, 76), "PL0   DCS = 159") << "the Tch group written with its built-in values";
  EXPECT_EQ(after_power_off.text(4, 43, 57), "PL5   GSM = 123") << "saved before the power-off";

  const auto& frames = sim_->frames_received();
  EXPECT_EQ(std::count(frames.begin(), frames.end(), command_frame("SAVE_TRIM_DATA")), 1)
      << "the second power-off had nothing to save";
  auto group_frames = [&frames](uint8_t id) {
    // The size test comes first because shorter frames have no fourth byte, where the command id
    // stands. The single write of 7 carries id A1 and is not counted as a group.
    return std::count_if(frames.begin(), frames.end(), [id](const Bytes& f) { return f.size() > 3 && f[3] == id; });
  };
  EXPECT_EQ(group_frames(0xA8), 1) << "one T group frame";
  EXPECT_EQ(group_frames(0xA7), 0) << "the B group never written";
  EXPECT_EQ(station_->zambro.ev_save, 0);
  EXPECT_FALSE(sim_->powered());
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u) << "the mode ended after the last key";
}

}  // namespace
}  // namespace kr7q
