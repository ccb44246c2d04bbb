#pragma once
// A week on a line, made the way a line makes it: a bench check run by the
// station's own plan runner on simulated handsets under the test clock, the
// clock set over five days, each session recorded by the station's record
// writer. Two benches, each with one simulated adapter that the units come
// through in turn (the profile's IMEI changed for each): the RSSI of both
// creeps up a quarter dB at every power-up toward its upper limit (the
// profile's rssi_drift: a coupler going bad), bench-B's cable loses the SIM status answer of two
// units (time-outs: ERROR), and every tenth unit reads a low battery and
// passes on a retest twenty minutes later.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/jobs.h"
#include "plan/handset_adapter.h"
#include "plan/plan.h"
#include "plan/plan_runner.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "record/records.h"
#include "sim/sim_handset.h"
#include "support/report_fixture.h"

namespace kr7q::testing {

constexpr const char* kLinePlan = R"(name = "KR7Q bench check"

[[step]]
type = "identify"
name = "identity"
imei = { regex = "^[0-9]{15}$" }

[[step]]
type = "measure"
name = "RSSI"
measure = "rssi"
min = -100.0
max = -70.0

[[step]]
type = "measure"
name = "battery voltage"
measure = "adc-battery-voltage"
min = 3600
max = 3800

[[step]]
type = "measure"
name = "SIM status"
measure = "sim-status"
equals = 1
)";

struct LineWeek {
  int runs = 0, units = 0, first_pass = 0, final_pass = 0, retests = 0;
  int battery_fails = 0, sim_errors = 0;
};

// Runs the week into dir (which must exist). Every figure the tests expect
// is counted here as the runs come out.
inline LineWeek run_line_week(const std::filesystem::path& dir) {
  LineWeek w;
  FakeClock clock(FakeClock::kStartMs, kWeekStartMs);
  clock.set_limit_ms(7 * 86400000LL);  // the week, not the default hours
  MapEnv env;
  Plan plan;
  std::vector<std::string> problems;
  const bool checked = check_plan("bench-check.toml", kLinePlan, {false, nullptr}, &plan, &problems);
  EXPECT_TRUE(checked) << (problems.empty() ? "" : problems.front());
  if (!checked) return w;

  struct Bench {
    std::unique_ptr<Records> records;
    std::unique_ptr<sim::SimDevices> adapter;
  };
  Bench benches[2];
  for (int b = 0; b < 2; ++b) {
    benches[b].records = std::make_unique<Records>(clock);
    RecordSettings rs;
    rs.records_dir = dir.string();
    rs.station = {"1.0.0", b == 0 ? "bench-A" : "bench-B", "simulated", b == 0 ? "anna" : "ben"};
    std::string error;
    EXPECT_TRUE(benches[b].records->open(rs, &error)) << error;
    sim::Profile p;
    p.rssi = {b == 0 ? -88.0 : -88.5, 0.3, 0.25};
    p.battery = {3710.0, 6.0, 0.0};
    p.reading_seed = static_cast<uint32_t>(b + 1);
    benches[b].adapter = std::make_unique<sim::SimDevices>(clock, p);
    benches[b].adapter->keep_frames(false);
  }

  const auto run = [&](Bench& bench) {
    std::ostringstream out, err;
    JobPlatform platform{clock, env, *bench.adapter, 1, dir.string(), bench.records.get()};
    PlanHandset handset(platform, out, err, false);
    const int status = run_plan(plan, handset, nullptr, out, err);
    ++w.runs;
    return status;
  };
  for (int u = 0; u < WeekFixture::kUnits; ++u) {
    // Twelve units a day from 08:00 UTC, one every half hour, the benches in turn.
    const int64_t at = kWeekStartMs + (u / 12) * 86400000LL + (u % 12) * 1800000LL;
    clock.advance(at - clock.wall_ms());
    Bench& bench = benches[u % 2];
    sim::Profile& p = bench.adapter->profile();
    p.imei = fixture_imei(u);
    const bool low_battery = u % 10 == 9;
    const bool cable = u == 17 || u == 41;
    p.battery.level = low_battery ? 3560.0 : 3710.0;
    if (cable) p.no_answer.insert("GET_SIM_STAT");
    const int first = run(bench);
    p.no_answer.clear();
    ++w.units;
    if (low_battery) ++w.battery_fails;
    if (cable) ++w.sim_errors;
    int last = first;
    if (low_battery) {
      clock.advance(20 * 60000);
      p.battery.level = 3710.0;
      last = run(bench);
      ++w.retests;
    }
    w.first_pass += first == 0 ? 1 : 0;
    w.final_pass += last == 0 ? 1 : 0;
  }
  return w;
}

}  // namespace kr7q::testing
