#pragma once
// A fresh station for every test: in-memory screen, scripted keys, the test
// clock, a recording speaker, an environment of its own and the simulated
// handset. Tests drive it by keys and read the screen, the frames the handset
// received, and the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/env.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "platform/fake_keyboard.h"
#include "platform/fake_speaker.h"
#include "platform/screen.h"
#include "record/records.h"
#include "shell/station.h"
#include "sim/sim_handset.h"
#include "support/test_dir.h"

namespace kr7q::testing {

class StationFixture : public ::testing::Test {
 protected:
  // Builds the station; call after adjusting profile or env in SetUp overrides.
  void build() {
    sim_ = std::make_unique<sim::SimDevices>(clock_, profile_);
    platform_ = std::make_unique<Platform>(Platform{screen_, keys_, clock_, speaker_, env_, *sim_,
                                                    nullptr, dir_.string(), &records_});
    platform_->record_notice = record_notice_;
    station_ = std::make_unique<Station>(*platform_);
  }

  void SetUp() override {
    dir_ = fresh_test_dir("kr7q-test");
  }
  void TearDown() override {
    station_.reset();
    sim_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Turns on a log in the test's directory (LOG = "64, TRACE.TXT").
  void enable_log() { env_.set("LOG", "64, C:\\TRACE.TXT"); }
  std::string log_text() const { return file_text(dir_ / "TRACE.TXT"); }
  // Turns on the session records (in records/) and the frame trace
  // (frames.trace) in the test's directory.
  void enable_records() {
    std::filesystem::create_directories(dir_ / "records");
    RecordSettings rs;
    rs.records_dir = (dir_ / "records").string();
    rs.trace_path = (dir_ / "frames.trace").string();
    rs.station = {"test", "bench-1", "simulated", ""};
    std::string error;
    ASSERT_TRUE(records_.open(rs, &error)) << error;
  }

  std::string row(int r, int from = 1, int to = 80) const { return screen_.text(r, from, to); }
  uint8_t attr(int col, int r) const { return screen_.cell(col, r).attr; }

  std::filesystem::path dir_;
  FakeClock clock_;
  Screen screen_;
  FakeKeyboard keys_{clock_};
  FakeSpeaker speaker_{clock_};
  MapEnv env_;
  Records records_{clock_};
  sim::Profile profile_;
  std::function<std::string(LogFile&)> record_notice_;  // what the records' upload tells; none by default
  std::unique_ptr<sim::SimDevices> sim_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Station> station_;
};

}  // namespace kr7q::testing
