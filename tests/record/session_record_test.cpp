// The session record writer: file names, one event a line, escaping of the
// handset's bytes, and the directory check at start-up.
#include "record/session_record.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_clock.h"
#include "support/record_events.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

using nlohmann::json;
using testing::file_text;

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SessionRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_dir("kr7q-records");
    std::string error;
    ASSERT_TRUE(rec_.open(dir_.string(), {"1.0.0", "bench-3", "simulated"}, &error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  // Time stamps are calendar time: the waits' clock starts near zero, as the
  // program's monotonic clock does after a boot.
  FakeClock clock_{5000, FakeClock::kStartMs};
  SessionRecord rec_{clock_};
};

TEST_F(SessionRecordTest, ASessionFromPowerUpToPowerOff) {
  rec_.begin(7);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"unknown-20261222T100000.000Z.json"});
  clock_.advance(250);
  const uint8_t frame[] = {0x00, 0x80, 0x01, 0x90};
  const uint8_t reply[] = {0x00, 0x80, 0x04, 0x1A, 0x33, 0x35, 0x37};
  CommandRecord c{"GET_IMEI", frame, sizeof frame, "ack"};
  c.reply = reply;
  c.reply_len = sizeof reply;
  rec_.command(c);
  rec_.identity({"  353700000000001", "KR7Q01/23/07/R0150B", "PN-1          ", "PN-2", "ST1", "KR7Q-B2",
                 "two-byte"});
  const uint8_t pl[] = {0x00, 0x80, 0x02, 0x72, 0x05};
  CommandRecord nak{"SET_PL5", pl, sizeof pl, "nak", 1};
  rec_.command(nak);
  rec_.measurement("RSSI (dBm)", "-62.0", "dBm");
  rec_.trim_write("PL10 GAIN GSM", "200", {"00 80 02 72 05", "nak", 0});
  rec_.save({"00 80 01 A6", "ack", 1});
  clock_.advance(1000);
  rec_.end();

  // Renamed after the IMEI once it was read; the time is the power-up's.
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"353700000000001-20261222T100000.000Z.json"});
  const std::vector<json> e = testing::record_events(rec_.path());
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(e[0], json::parse(R"J({"t":"2026-12-22T10:00:00.000Z","event":"session","version":"1.0.0",
                                  "bench":"bench-3","device":"simulated","mode":"test-set"})J"));
  EXPECT_EQ(e[1], json::parse(R"J({"t":"2026-12-22T10:00:00.250Z","event":"command","name":"GET_IMEI",
                                  "frame":"00 80 01 90","data":"","result":"ack",
                                  "reply":"00 80 04 1A 33 35 37"})J"));
  EXPECT_EQ(e[2]["imei"], "353700000000001");
  EXPECT_EQ(e[2]["product_1"], "PN-1");
  EXPECT_EQ(e[2]["trim_form"], "two-byte");
  EXPECT_EQ(e[3]["result"], "nak");
  EXPECT_EQ(e[3]["nak_code"], 1);
  EXPECT_EQ(e[3]["data"], "05");
  EXPECT_EQ(e[4], json::parse(R"J({"t":"2026-12-22T10:00:00.250Z","event":"measurement",
                                  "item":"RSSI (dBm)","value":"-62.0","unit":"dBm"})J"));
  // The trim write keeps the bytes and result it was given.
  EXPECT_EQ(e[5]["bytes"], "00 80 02 72 05");
  EXPECT_EQ(e[5]["result"], "nak");
  EXPECT_EQ(e[6]["result"], "ack");
  EXPECT_EQ(e[7]["event"], "end");
  EXPECT_EQ(e[7]["how"], "power-off");
  EXPECT_EQ(e[7]["t"], "2026-12-22T10:00:01.250Z");
}

TEST_F(SessionRecordTest, SessionsInTheSameMillisecondNeverShareAFile) {
  for (int i = 0; i < 3; ++i) {
    rec_.begin(8);
    rec_.note_end("SFA RESPONSE FAIL");
    rec_.end();
  }
  // And an IMEI whose name is taken already gets a suffix too.
  for (int i = 0; i < 2; ++i) {
    rec_.begin(7);
    rec_.identity({"353700000000001", "", "", "", "", "", ""});
    rec_.end();
  }
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{
                                "353700000000001-20261222T100000.000Z-2.json",
                                "353700000000001-20261222T100000.000Z.json",
                                "unknown-20261222T100000.000Z-2.json",
                                "unknown-20261222T100000.000Z-3.json",
                                "unknown-20261222T100000.000Z.json",
                            }));
  const std::vector<json> e = testing::record_events((dir_ / "unknown-20261222T100000.000Z-3.json").string());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]["mode"], "normal");
  EXPECT_EQ(e[1]["how"], "SFA RESPONSE FAIL");
}

TEST_F(SessionRecordTest, HandsetBytesAreEscapedAndNeverBecomeAPath) {
  rec_.begin(7);
  const std::string imei("../35\x01\xE9\"x", 9);
  rec_.identity({imei, "", "", "", "", "", ""});
  rec_.end();
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"___35___x-20261222T100000.000Z.json"});
  const std::string text = file_text(rec_.path());
  EXPECT_NE(text.find(R"J("imei":"../35\u0001\u00e9\"x")J"), std::string::npos) << text;
  for (const char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << text;
}

TEST(ImeiFilePartTest, Table) {
  const struct {
    const char* imei;
    const char* part;
  } rows[] = {
      {"  353700000000001", "353700000000001"},
      {"               ", "unknown"},
      {"", "unknown"},
      {"35/37 00", "35_37_00"},
      {"..", "__"},
  };
  for (const auto& r : rows) EXPECT_EQ(imei_file_part(r.imei), r.part) << r.imei;
}

TEST(SessionRecordOpenTest, ADirectoryThatCannotBeWrittenIsRefusedWithTheReason) {
  const std::filesystem::path dir = testing::fresh_test_dir("kr7q-records");
  FakeClock clock;
  SessionRecord rec(clock);
  std::string error;
  EXPECT_FALSE(rec.open((dir / "missing").string(), {}, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  const std::string file = (dir / "plain").string();
  ::close(::creat(file.c_str(), 0644));
  EXPECT_FALSE(rec.open(file, {}, &error));
  EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;
  if (::geteuid() != 0) {  // root writes anywhere
    ::chmod(dir.c_str(), 0555);
    EXPECT_FALSE(rec.open(dir.string(), {}, &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    ::chmod(dir.c_str(), 0755);
  }
  EXPECT_FALSE(rec.is_open());
  rec.begin(7);  // records off: nothing is written
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"plain"});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kr7q
