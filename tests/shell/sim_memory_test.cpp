// The simulated handset's memory kept in its state file between runs: the file
// on disk, and the bench procedure back up, change, restore, back up rehearsed
// over separate runs.
#include "shell/sim_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "jobs/jobs_fixture.h"
#include "sim/state_file.h"
#include "support/test_dir.h"

namespace kr7q::testing {
namespace {

namespace fs = std::filesystem;

class SimMemory : public JobsFixture {
 protected:
  std::string state() const { return path("bench.state"); }

  // One run of the station with the state file: a handset as the profile
  // makes it, its memory read from the file, one job, the memory written back.
  template <class Job>
  JobRun run_with_state(Job job) {
    sim::SimDevices& dev = handset();
    std::string error;
    EXPECT_TRUE(load_sim_memory(state(), clock_, dev.handset(), &error)) << error;
    const JobRun r = run(dev, job);
    EXPECT_TRUE(save_sim_memory(state(), clock_, dev.handset(), &error)) << error;
    return r;
  }

  // The item lines of a backup ("NAME = value"), without its header.
  std::string items(const std::string& backup) const {
    const std::string text = file_text(path(backup));
    return text.substr(text.find("\n\n") + 2);
  }
};

TEST_F(SimMemory, AFileNotThereYetLeavesTheFactoryStateAndIsMadeAtTheEnd) {
  sim::SimDevices& dev = handset();
  const sim::Eeprom factory = dev.handset().eeprom();
  std::string error;
  ASSERT_TRUE(load_sim_memory(state(), clock_, dev.handset(), &error)) << error;
  EXPECT_EQ(dev.handset().eeprom(), factory);
  ASSERT_TRUE(save_sim_memory(state(), clock_, dev.handset(), &error)) << error;
  // Written whole through a temporary file: nothing else is left beside it.
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(dir_)) names.push_back(f.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"bench.state"});
  struct stat st {};
  ASSERT_EQ(::stat(state().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  sim::SimDevices& next = handset();
  next.handset().restore_memory(sim::Eeprom{});
  ASSERT_TRUE(load_sim_memory(state(), clock_, next.handset(), &error)) << error;
  EXPECT_EQ(next.handset().eeprom(), factory);
}

// The rehearsal a technician makes before touching a real handset.
TEST_F(SimMemory, BackupChangeRestoreBackupOverSeparateRuns) {
  JobRun r = run_with_state([&](Jobs& j) { return j.trim_backup(path("before.trim")); });
  ASSERT_EQ(r.status, Jobs::kJobDone) << r.err;
  const std::string before = items("before.trim");
  ASSERT_NE(before.find("\nBATHI = "), std::string::npos) << before;

  // The change: another set of values restored (and saved) in a run of its own.
  // Changed by hand, the backup keeps no checksum line that would refuse it.
  std::string changed;
  std::istringstream lines(file_text(path("before.trim")));
  for (std::string line; std::getline(lines, line);)
    if (line.find("checksum") == std::string::npos && line.find("sha256") == std::string::npos) changed += line + "\n";
  const size_t at = changed.find("\nBATHI = ") + 9;
  changed.replace(at, changed.find('\n', at) - at, "-1234");
  std::ofstream(path("changed.trim")) << changed;
  r = run_with_state([&](Jobs& j) { return j.trim_restore(path("changed.trim"), {}); });
  ASSERT_EQ(r.status, Jobs::kJobDone) << r.err;

  // The next run finds the changed value in the handset.
  r = run_with_state([&](Jobs& j) { return j.trim_backup(path("changed-check.trim")); });
  ASSERT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_NE(items("changed-check.trim").find("\nBATHI = -1234\n"), std::string::npos);

  r = run_with_state([&](Jobs& j) { return j.trim_restore(path("before.trim"), {}); });
  ASSERT_EQ(r.status, Jobs::kJobDone) << r.err;
  r = run_with_state([&](Jobs& j) { return j.trim_backup(path("after.trim")); });
  ASSERT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_EQ(items("after.trim"), before);
}

TEST_F(SimMemory, AStateFileThatCannotBeReadIsRefusedNamingItAndChangesNothing) {
  FakeClock other;
  std::string good = sim::state_text(handset().handset().eeprom(), other);
  const fs::path folder = dir_ / "folder.state";
  fs::create_directory(folder);
  struct Case {
    std::string path;
    std::string text;  // written to path unless empty
    std::string error;
  };
  const Case cases[] = {
      {state(), "call_limit = 3\n", state() + ":1: expected 'kr7q-sim-state = 1', found 'call_limit = 3'"},
      {state(), good.substr(0, good.size() - 1),
       state() + ": the last line does not end with a newline: the file is cut short"},
      {state(), good + "lock = 0001020304\n",
       state() + ":" + std::to_string(std::count(good.begin(), good.end(), '\n') + 1) + ": lock is given again"},
      {state(), std::string(70 * 1024, '#'), state() + ": cannot read the simulated handset's memory: it is larger than 64 KB"},
      {folder.string(), "", folder.string() + ": cannot read the simulated handset's memory: it is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    if (!c.text.empty()) std::ofstream(c.path, std::ios::binary | std::ios::trunc) << c.text;
    sim::SimDevices& dev = handset();
    sim::Eeprom marked = dev.handset().eeprom();
    marked.memory.call_limit = 99;
    dev.handset().restore_memory(marked);
    std::string error;
    EXPECT_FALSE(load_sim_memory(c.path, clock_, dev.handset(), &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(dev.handset().eeprom(), marked);
  }
}

TEST_F(SimMemory, AStateFileThatCannotBeWrittenSaysSoAndLeavesTheOldOne) {
  sim::SimDevices& dev = handset();
  std::string error;
  const std::string nowhere = path("no-such-folder/bench.state");
  EXPECT_FALSE(save_sim_memory(nowhere, clock_, dev.handset(), &error));
  EXPECT_EQ(error, nowhere + ": cannot write the simulated handset's memory: No such file or directory");
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));

  // An existing file is replaced whole; a directory in its place is not.
  std::ofstream(state()) << "old\n";
  ASSERT_TRUE(save_sim_memory(state(), clock_, dev.handset(), &error)) << error;
  EXPECT_EQ(file_text(state()), sim::state_text(dev.handset().eeprom(), clock_));
  const fs::path folder = dir_ / "folder.state";
  fs::create_directory(folder);
  EXPECT_FALSE(save_sim_memory(folder.string(), clock_, dev.handset(), &error));
  EXPECT_NE(error.find("cannot write the simulated handset's memory: it is a directory"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace kr7q::testing
