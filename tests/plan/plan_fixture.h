#pragma once
// Test plans on the simulated handset and the test clock: a plan's text is
// checked as the program checks it, then run on a fresh handset with its
// output caught, in a directory of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/backup_file.h"
#include "jobs/jobs.h"
#include "plan/handset_adapter.h"
#include "plan/plan.h"
#include "plan/plan_runner.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "record/records.h"
#include "sim/sim_handset.h"
#include "support/test_dir.h"

namespace kr7q::testing {

// The program's reading of a restore step's file.
inline bool read_test_file(const std::string& path, std::string* text, std::string* error) {
  return read_small_file(path, 1 << 20, text, error);
}

// An operator who gives the answers scripted, then no answer at all.
class ScriptedOperator : public PlanOperator {
 public:
  explicit ScriptedOperator(std::vector<std::optional<bool>> answers) : answers_(std::move(answers)) {}
  std::optional<bool> ask(const std::string& question) override {
    questions.push_back(question);
    if (next_ >= answers_.size()) return std::nullopt;
    return answers_[next_++];
  }
  std::vector<std::string> questions;  // asked so far

 private:
  std::vector<std::optional<bool>> answers_;
  size_t next_ = 0;
};

// A fault of the simulated handset that goes away once it has seen `times`
// frames of one message id (looked at every millisecond of the test clock):
// a step that fails at first and passes when tried again.
class FaultFor : public TimedSource {
 public:
  FaultFor(Clock& clock, sim::SimDevices& dev, uint8_t id, int times, std::function<void()> heal)
      : clock_(clock), dev_(dev), id_(id), times_(times), heal_(std::move(heal)), next_(clock.now_ms()) {
    clock_.add_source(this);
  }
  ~FaultFor() override { clock_.remove_source(this); }
  int64_t next_due_ms() const override { return healed_ || times_ < 0 ? kNever : next_; }
  void run_due(int64_t now_ms) override {
    next_ = now_ms + 1;
    int seen = 0;
    for (const auto& f : dev_.frames_received())
      if (f.size() > 3 && f[1] == 0x80 && f[3] == id_) ++seen;
    if (healed_ || seen < times_) return;
    healed_ = true;
    heal_();
  }

 private:
  Clock& clock_;
  sim::SimDevices& dev_;
  uint8_t id_;
  int times_;  // -1: the fault stays
  std::function<void()> heal_;
  int64_t next_;  // the next look
  bool healed_ = false;
};

struct PlanRun {
  int status = -1;
  std::string out, err;
  // The step lines of out, without the verdict and the item lines.
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::string l; std::getline(in, l);)
      if (l.size() > 2 && (l[0] == ' ' || digit(l[0])) && digit(l[1])) v.push_back(l);
    return v;
  }
  // The last line of out.
  std::string verdict() const {
    const size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
    const size_t start = out.rfind('\n', end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
  }
};

class PlanFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fresh_test_dir("kr7q-plan"); }
  void TearDown() override {
    handsets_.clear();
    std::filesystem::remove_all(dir_);
  }

  sim::SimDevices& handset(const sim::Profile& p = {}) {
    handsets_.push_back(std::make_unique<sim::SimDevices>(clock_, p));
    return *handsets_.back();
  }

  // The problems the check finds in text (file plan.toml), one "file:line: what" each.
  std::vector<std::string> problems(const std::string& text, bool terminal = false) {
    Plan p;
    std::vector<std::string> errors;
    EXPECT_FALSE(check_plan("plan.toml", text, {terminal, read_test_file}, &p, &errors)) << "the plan passed";
    return errors;
  }
  // The checked plan; a problem fails the test.
  Plan plan(const std::string& text, bool terminal = false) {
    Plan p;
    std::vector<std::string> errors;
    EXPECT_TRUE(check_plan("plan.toml", text, {terminal, read_test_file}, &p, &errors))
        << (errors.empty() ? "" : errors.front());
    return p;
  }

  // Runs plan on dev as the program does; records: kept when given.
  PlanRun run(sim::SimDevices& dev, const Plan& p, PlanOperator* op = nullptr, Records* records = nullptr) {
    std::ostringstream out, err;
    JobPlatform platform{clock_, env_, dev, 1, dir_.string(), records};
    PlanHandset h(platform, out, err, false);
    PlanRun r;
    r.status = run_plan(p, h, op, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  PlanRun run(sim::SimDevices& dev, const std::string& text, PlanOperator* op = nullptr) {
    return run(dev, plan(text), op);
  }

  // Frames the handset received whose message id (byte 3) is id.
  static int frames_with_id(const sim::SimDevices& dev, uint8_t id) {
    int n = 0;
    for (const auto& f : dev.frames_received())
      if (f.size() > 3 && f[1] == 0x80 && f[3] == id) ++n;
    return n;
  }
  static void expect_off(const sim::SimDevices& dev) {
    EXPECT_FALSE(dev.dtr()) << "MAIN SUPPLY left on";
    EXPECT_FALSE(dev.rts()) << "IGNITION left on";
    EXPECT_FALSE(dev.port_open());
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  std::filesystem::path dir_;
  FakeClock clock_;
  MapEnv env_;
  std::vector<std::unique_ptr<sim::SimDevices>> handsets_;
};

}  // namespace kr7q::testing
