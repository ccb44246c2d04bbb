#pragma once
// Jobs on the simulated handset and the test clock: each run builds a fresh
// Jobs on the handset given, with its output and errors caught, in a directory
// of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/jobs.h"
#include "platform/env.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "sim/sim_handset.h"
#include "support/test_dir.h"

namespace kr7q::testing {

struct JobRun {
  int status = -1;
  std::string out, err;
};

class JobsFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_test_dir("kr7q-jobs"); }
  void TearDown() override {
    handsets_.clear();
    std::filesystem::remove_all(dir_);
  }

  // A simulated handset with this profile; it keeps its memory across runs.
  sim::SimDevices& handset(const sim::Profile& p = {}) {
    handsets_.push_back(std::make_unique<sim::SimDevices>(clock_, p));
    return *handsets_.back();
  }

  // A handset whose profile is the default one changed by shape(profile).
  template <class Shape>
  sim::SimDevices& handset_with(Shape shape) {
    sim::Profile p;
    shape(p);
    return handset(p);
  }

  // Runs one job on the handset, as the program does for one command line.
  // bar: progress as a bar (standard error a terminal), else plain lines.
  // records: session records and trace to keep; none: neither. level: as
  // --quiet and --verbose set it.
  template <class F>
  JobRun run(sim::SimDevices& dev, F job, bool bar = false, Records* records = nullptr,
             Jobs::Progress level = Jobs::Progress::kNormal) {
    std::ostringstream out, err;
    JobPlatform platform{clock_, env_, dev, 1, dir_.string(), records};
    Jobs jobs(platform, out, err, bar);
    jobs.set_progress(level);
    JobRun r;
    r.status = job(jobs);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // Frames the handset received whose message id (byte 3) is id.
  static int frames_with_id(const sim::SimDevices& dev, uint8_t id) {
    int n = 0;
    for (const auto& f : dev.frames_received())
      if (f.size() > 3 && f[1] == 0x80 && f[3] == id) ++n;
    return n;
  }
  // The handset unpowered and its port closed: how every job must end.
  static void expect_off(const sim::SimDevices& dev) {
    EXPECT_FALSE(dev.dtr()) << "MAIN SUPPLY left on";
    EXPECT_FALSE(dev.rts()) << "IGNITION left on";
    EXPECT_FALSE(dev.port_open());
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  FakeClock clock_;
  MapEnv env_;
  std::vector<std::unique_ptr<sim::SimDevices>> handsets_;
};

}  // namespace kr7q::testing
