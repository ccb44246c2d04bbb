// The readings a profile shapes: level, spread from the seeded generator and
// drift per power-up, as MEAS_RSSI and GET_ADC's battery line give them.
#include <cmath>

#include "report/stats.h"
#include "wire.h"

namespace kr7q::sim::testing {
namespace {

class Readings : public Wire {
 protected:
  // One MEAS_RSSI in dBm.
  double rssi() {
    const Bytes got = exchange({0x00, 0x80, 0x01, 0x71});
    EXPECT_EQ(got.size(), 5u);
    return got.empty() ? 0 : -110.0 + got.back() / 2.0;
  }
  // GET_ADC channel 0, the battery voltage in mV.
  double battery() {
    const Bytes got = exchange({0x00, 0x80, 0x02, 0xC3, 0x00});
    EXPECT_EQ(got.size(), 6u);
    return got.size() < 6 ? 0 : got[4] | got[5] << 8;
  }
  void power_cycle() {
    port_->set_dtr(false);
    port_->set_rts(false);
    read_for(100);
    start(7);
  }
};

TEST_F(Readings, LevelAndDriftPerPowerUp) {
  profile_.rssi = {-80.0, 0.0, 0.5};
  profile_.battery = {3650.0, 0.0, -10.0};
  build();
  start(7);
  const struct {
    double rssi, battery;
  } expected[] = {{-80.0, 3650}, {-79.5, 3640}, {-79.0, 3630}, {-78.5, 3620}};
  for (const auto& e : expected) {
    EXPECT_EQ(rssi(), e.rssi);
    EXPECT_EQ(rssi(), e.rssi) << "no drift within one power-up";
    EXPECT_EQ(battery(), e.battery);
    power_cycle();
  }
  // Leaving test mode restarts the handset but is no power-up.
  ASSERT_EQ(exchange({0x00, 0x80, 0x01, 0x23}, profile_.boot_ms + 50), kStartup);
  send({0x00, 0x80, 0x01, 0x5C});
  EXPECT_EQ(rssi(), -78.0);
}

TEST_F(Readings, SpreadFromTheSeededGenerator) {
  profile_.battery = {3700.0, 8.0, 0.0};
  profile_.reading_seed = 7;
  build();
  start(7);
  kr7q::report::Welford w;
  for (int i = 0; i < 400; ++i) w.add(battery());
  EXPECT_NEAR(w.mean(), 3700.0, 1.5);
  EXPECT_NEAR(w.sd(), 8.0, 1.0);
  EXPECT_GT(w.max() - w.min(), 30);

  // The same seed gives the same readings, another seed others.
  const auto readings = [this](uint32_t seed) {
    profile_.reading_seed = seed;
    build();
    start(7);
    std::vector<double> v;
    for (int i = 0; i < 10; ++i) v.push_back(battery());
    return v;
  };
  EXPECT_EQ(readings(7), readings(7));
  EXPECT_NE(readings(7), readings(8));
}

}  // namespace
}  // namespace kr7q::sim::testing
