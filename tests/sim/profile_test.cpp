// Reading handset profiles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/sim_handset.h"
#include "support/test_dir.h"

namespace kr7q::sim {
namespace {

// Each test gets an empty directory of its own, removed again afterwards. The tests write a
// profile text there, load it and look at either the values or the error.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kr7q::testing::fresh_test_dir("kr7q-sim-profile");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& text) {
    const std::string path = (dir_ / "bench.profile").string();
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    // The name is the same each time: a second call in one test replaces the first profile. Binary
    // mode keeps the bytes exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(ProfileFile, EveryKeyIsRead) {
  const std::string path = write(
      "# a bench handset\n"
      "\n"
      "product_type = KR5Q-A1\n"
      "sw_version = KR5Q021103R0200A\n"
      "  imei=123456789012345  \n"
      "product_number_1 = NSE-9 0001\n"
      "product_number_2 = \"HW 0200 A1   \"\n"
      "station_info = \"LINE-3 #7\"    # quoted: the first '#' is text\n"
      "think_ms = 9 # a comment after a value\n"
      "boot_ms = 1200\n"
      "status_ms = 0\n"
      "startup = status 3\n"
      "nak = GET_IMEI 0d\n"
      "nak = get_sw_ver 0x01\n"
      "no_answer = PRG_TD_DEF\n"
      "garbage = 12\n"
      "rssi_level = -75.5\n"
      "rssi_spread = 1.5\n"
      "rssi_drift = 0.25\n"
      "battery_level = 3650\n"
      "battery_spread = 4\n"
      "battery_drift = -2.5\n"
      "reading_seed = 42\n");
  Profile p;
  std::string error;
  ASSERT_TRUE(load_profile(path, &p, &error)) << error;
  EXPECT_EQ(p.product_type, "KR5Q-A1");
  EXPECT_EQ(p.sw_version, "KR5Q021103R0200A");
  EXPECT_EQ(p.imei, "123456789012345");
  EXPECT_EQ(p.product_number_1, "NSE-9 0001");
  EXPECT_EQ(p.product_number_2, "HW 0200 A1   ");
  EXPECT_EQ(p.station_info, "LINE-3 #7");
  EXPECT_EQ(p.boot_ms, 1200);
  EXPECT_EQ(p.think_ms, 9);
  EXPECT_EQ(p.status_ms, 0);
  EXPECT_EQ(p.startup, Startup::kStatus);
  EXPECT_EQ(p.startup_status, 3);
  EXPECT_EQ(p.nak.at("GET_IMEI"), 0x0D);
  EXPECT_EQ(p.nak.at("GET_SW_VER"), 0x01);
  EXPECT_EQ(p.no_answer.count("PRG_TD_DEF"), 1u);
  EXPECT_EQ(p.garbage, 12);
  EXPECT_EQ(p.rssi.level, -75.5);
  EXPECT_EQ(p.rssi.spread, 1.5);
  EXPECT_EQ(p.rssi.drift, 0.25);
  EXPECT_EQ(p.battery.level, 3650);
  EXPECT_EQ(p.battery.spread, 4);
  EXPECT_EQ(p.battery.drift, -2.5);
  EXPECT_EQ(p.reading_seed, 42u);
}

// The state file: a relative name counts from the profile's directory, so a
// profile and its state can move together; an absolute one is kept.
TEST_F(ProfileFile, StateFileIsFoundBesideTheProfile) {
  struct Case {
    std::string line;
    std::string state_file;
  };
  // None of these state files exists, nor does the directory "memory": loading a profile only
  // works out the name and does not need the file.
  const Case cases[] = {
      {"state = bench.state\n", (dir_ / "bench.state").string()},
      {"state = \"memory/bench 1.state\"\n", (dir_ / "memory/bench 1.state").string()},
      {"state = /var/tmp/bench.state\n", "/var/tmp/bench.state"},
      {"# no state key\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Profile p;
    std::string error;
    ASSERT_TRUE(load_profile(write(c.line), &p, &error)) << error;
    EXPECT_EQ(p.state_file, c.state_file);
  }
  Profile p;
  std::string error;
  // Leaving the key out means no state file, but the key without a name is a mistake. The two must
  // not be treated alike.
  EXPECT_FALSE(load_profile(write("state =\n"), &p, &error));
  EXPECT_NE(error.find(":1: state needs the name of the file"), std::string::npos) << error;
}

TEST_F(ProfileFile, EmptyFileKeepsTheDefaults) {
  Profile p;
  std::string error;
  ASSERT_TRUE(load_profile(write("# nothing\n\n"), &p, &error)) << error;
  EXPECT_EQ(p.product_type, Profile{}.product_type);
  EXPECT_EQ(p.startup, Startup::kNormal);
}

TEST_F(ProfileFile, MistakesNameTheFileTheLineAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* message;  // after "path:line: "
  };
  const Case cases[] = {
      {"colour = blue\n", "2: unknown key 'colour'"},
      {"boot_ms 400\n", "2: expected 'key = value', found 'boot_ms 400'"},
      {"boot_ms = fast\n", "2: boot_ms must be a whole number from 0 to 60000, not 'fast'"},
      {"think_ms = -5\n", "2: think_ms must be a whole number"},
      {"garbage = 256\n", "2: garbage must be a whole number from 0 to 255"},
      {"rssi_level = loud\n", "2: rssi_level must be a number from -110 to 17.5 dBm, not 'loud'"},
      {"rssi_level = -120\n", "2: rssi_level must be a number from -110 to 17.5 dBm, not '-120'"},
      {"battery_spread = -1\n", "2: battery_spread must be a number from 0 to 10000 mV, not '-1'"},
      {"battery_drift = 1e999\n", "2: battery_drift must be a number from -10000 to 10000 mV"},
      {"reading_seed = -3\n", "2: reading_seed must be a whole number from 0 to 999999999, not '-3'"},
      {"startup = sometimes\n", "2: startup must be normal, silent, status N or wrong"},
      {"startup = status\n", "2: startup must be normal, silent, status N or wrong"},
      {"startup = status x1\n", "2: startup = status N needs a power-on status N from 0 to 255"},
      {"nak = GET_IMEI\n", "2: nak = NAME CODE expects a command name and a hexadecimal NAK code"},
      {"nak = GET_WEATHER 01\n", "2: nak: 'GET_WEATHER' is not a command the handset knows"},
      {"nak = GET_IMEI 1G\n", "2: nak: the code must be two hexadecimal digits"},
      {"no_answer =\n", "2: no_answer = NAME expects one command name"},
      {"no_answer = SET_PL99\n", "2: no_answer: 'SET_PL99' is not a command"},
      {"imei = 1234567890123456\n", "2: imei is 16 characters long, at most 15 fit"},
      {"imei = \"4901\n", "2: imei: the text has no closing '\"'"},
      {"imei = \"4901\" 23\n", "2: imei: unexpected '23' after the quoted text"},
      {"station_info = \"BENCH-01 2026 X\"\n", "2: station_info is 15 characters long, at most 13 fit"},
      // A single key given twice; nak and no_answer add one entry per line.
      {"think_ms = 5\nthink_ms = 6\n", "3: think_ms is given again (first on line 2)"},
      {"nak = GET_IMEI 01\nnak = GET_PNUM1 02\nno_answer = GET_PNUM2\nno_answer = GET_ST_INFO\n"
       "imei = 1\nimei = 2\n", "7: imei is given again (first on line 6)"},
      // What is quoted from the file is short and shows control bytes escaped.
      {"\x1B[2J\x1B]0;owned\x07\n", "2: expected 'key = value', found '\\x1B[2J\\x1B]0;owned\\x07'"},
      {"startup = \x1B[31m\n", "2: startup must be normal, silent, status N or wrong, not '\\x1B[31m'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = write(std::string("# first line\n") + c.text + "boot_ms = 100\n");
    Profile p;
    p.boot_ms = 777;
    std::string error;
    EXPECT_FALSE(load_profile(path, &p, &error));
    EXPECT_EQ(error.rfind(path + ":" + c.message, 0), 0u) << error;
    EXPECT_EQ(p.boot_ms, 777) << "nothing taken from a bad profile";
  }
}

TEST_F(ProfileFile, QuotesAreShortAndOverlongLinesRefused) {
  Profile p;
  std::string error;
  // 300 characters are within the limit for a line, so it is read and found to have no '='. The
  // message quotes the first 40 and marks the cut with dots.
  EXPECT_FALSE(load_profile(write(std::string(300, 'x') + "\n"), &p, &error));
  EXPECT_NE(error.find(": expected 'key = value', found '" + std::string(40, 'x') + "...'"),
            std::string::npos) << error;
  EXPECT_LT(error.size(), 200u + dir_.string().size());
  EXPECT_FALSE(load_profile(write("imei = 1 # " + std::string(500, 'x') + "\n"), &p, &error));
  // The comment counts towards the length: 11 characters up to the blank after '#', and 500 more,
  // make 511.
  EXPECT_NE(error.find(":1: the line is 511 characters long, at most 400 are read"), std::string::npos)
      << error;
  EXPECT_LT(error.size(), 200u + dir_.string().size());
}

// Only a regular file of a profile's size is read: a device, a FIFO or a huge
// file is refused at once instead of blocking or filling the memory.
TEST_F(ProfileFile, OnlyAPlainFileOfAProfilesSizeIsRead) {
  const std::filesystem::path fifo = dir_ / "fifo";
  // Nobody writes to this FIFO, so simply opening it for reading would hang the test. The kind of
  // file has to be found out without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // One byte over the limit of 1,048,576.
  const std::string big = write(std::string((1 << 20) + 1, '#'));
  // The link leads to the file that is too large, so the reason given tells the two checks apart:
  // it must name the link and not the size of its target.
  std::filesystem::create_symlink(big, dir_ / "link.profile");
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {
      {(dir_ / "none.profile").string(), "No such file or directory"},
      {dir_.string(), "it is a directory, not a regular file"},
      {fifo.string(), "it is a FIFO, not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {big, "it is larger than 1 MB, which no profile is"},
      // A name the user gives is never a link at its end (links on the way are followed).
      {(dir_ / "link.profile").string(), "it is a symbolic link, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Profile p;
    std::string error;
    EXPECT_FALSE(load_profile(c.path, &p, &error));
    EXPECT_EQ(error.rfind(c.path + ": cannot read the profile: " + c.reason, 0), 0u) << error;
  }
  // Each line is 64 bytes with its newline, and 16384 of them make exactly 1,048,576. The limit is
  // thus tested from both sides, here and with the file that is one byte larger.
  std::string comments;  // exactly 1 MB of comment lines is still a profile
  while (comments.size() < (1u << 20)) comments += std::string(63, '#') + "\n";
  std::string error;
  Profile p;
  EXPECT_TRUE(load_profile(write(comments), &p, &error)) << error;
}

TEST_F(ProfileFile, UnreadableFileIsReported) {
  Profile p;
  std::string error;
  const std::string missing = (dir_ / "none.profile").string();
  EXPECT_FALSE(load_profile(missing, &p, &error));
  EXPECT_EQ(error.rfind(missing + ": cannot read the profile", 0), 0u) << error;
  EXPECT_FALSE(load_profile(dir_.string(), &p, &error));
  EXPECT_EQ(error.rfind(dir_.string() + ": cannot read the profile", 0), 0u) << error;
}

TEST(ExampleProfile, LoadsAndDescribesAGoodHandset) {
  Profile p;
  std::string error;
  ASSERT_TRUE(load_profile(std::string(KR7Q_SOURCE_DIR) + "/profiles/example.profile", &p, &error))
      << error;
  EXPECT_EQ(p.startup, Startup::kNormal);
  EXPECT_TRUE(p.nak.empty());
  EXPECT_TRUE(p.no_answer.empty());
  EXPECT_EQ(p.garbage, 0);
  // The readings it documents are the defaults.
  const Profile defaults;
  for (const auto& [got, want] : {std::pair{p.rssi, defaults.rssi}, std::pair{p.battery, defaults.battery}}) {
    EXPECT_EQ(got.level, want.level);
    EXPECT_EQ(got.spread, want.spread);
    EXPECT_EQ(got.drift, want.drift);
  }
  EXPECT_EQ(p.reading_seed, defaults.reading_seed);
}

}  // namespace
}  // namespace kr7q::sim
