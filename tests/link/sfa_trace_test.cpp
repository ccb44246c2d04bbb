// What the link writes into the frame trace, and what the session record gets
// from the link's report of each command (through the handset session that
// listens to it): whole frames, skipped and cut-off bytes, NAKs, time-outs,
// power lines, and one command event per command with its outcome.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "handset/session.h"
#include "link/sfa.h"
#include "log/log_file.h"
#include "platform/env.h"
#include "platform/fake_clock.h"
#include "platform/fake_env.h"
#include "record/records.h"
#include "support/fake_serial.h"
#include "support/frames.h"
#include "support/record_events.h"
#include "support/test_dir.h"
#include "support/test_link.h"

namespace kr7q {
namespace {

using nlohmann::json;
using testing::Bytes;
using testing::command_frame;
using testing::FakeSerial;
using testing::file_text;
using testing::kAck;
using testing::nak_frame;

// A closing newline adds no empty last entry, while a last line cut off before its newline is
// still returned. The kill test relies on that: a half-written event would show up there and fail
// to parse.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// A link on the scripted port with the trace and the records in a directory of
// its own; the trace lines are read back without their time stamps.
class SfaTraceTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps gtest from running the test body, so no test works on records that
  // did not open.
  void SetUp() override {
    dir_ = testing::fresh_test_dir("kr7q-sfa-trace");
    RecordSettings rs;
    rs.records_dir = dir_.string();
    rs.trace_path = (dir_ / "frames.trace").string();
    std::string error;
    ASSERT_TRUE(records_.open(rs, &error)) << error;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reads the file afresh on each call, so it shows what has reached the disk so far. The first 25
  // characters of a line are cut off; a line shorter than that makes substr throw and fails the
  // test.
  std::vector<std::string> trace() const {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(file_text(dir_ / "frames.trace"))) out.push_back(l.substr(25));
    return out;
  }
  std::vector<json> events() const { return testing::record_events(records_.session.path()); }

  std::filesystem::path dir_;
  FakeClock clock_;
  MapEnv env_;
  LogFile log_{env_};
  Records records_{clock_};
  FakeSerial serial_{clock_};
  Sfa sfa_{clock_, log_, serial_, &records_};
  int port_ = 1;
  Session session_{sfa_, log_, clock_, port_};  // begins and ends the record, writes the command events
};

TEST_F(SfaTraceTest, ReceivedBytesAreTracedAsWholeFrames) {
  const struct {
    const char* what;
    Bytes line;
    std::vector<std::string> trace;
  } rows[] = {
      {"garbage, then an ack", {0x05, 0xFF, 0x00, 0x80, 0x01, 0x10},
       {"! SKIPPED 2 bytes: 05 FF", "< ACK 00 80 01 10 |....|"}},
      {"zero count restarts", {0x00, 0x80, 0x00, 0x80, 0x01, 0x10},
       {"! SKIPPED 2 bytes: 00 80", "< ACK 00 80 01 10 |....|"}},
      {"other channel", {0x00, 0x02, 0x01, 0x10, 0x00, 0x80, 0x01, 0x10},
       {"< OTHER-CHANNEL 00 02 01 10 |....| (dropped)", "< ACK 00 80 01 10 |....|"}},
      {"cut off", {0x00, 0x80, 0x05, 0x1A, 0x31},
       {"! CUT OFF 00 80 05 1A 31 (the frame did not complete in time)"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove(dir_ / "frames.trace");
    std::string error;
    ASSERT_TRUE(records_.trace.open((dir_ / "frames.trace").string(), 5, 1 << 20, &error));
    testing::open_link_directly(sfa_, serial_);
    serial_.send_after(10, r.line);
    sfa_.sfa_recv(5);
    EXPECT_EQ(trace(), r.trace);
    sfa_.port().adopt(nullptr);
  }
}

TEST_F(SfaTraceTest, APowerCycleWithCommandsInTraceAndRecord) {
  serial_.on_line(FakeSerial::Line::kRts, true, testing::kStartup, 300);
  serial_.reply_to(command_frame("ENAB_TI_SCR"), kAck, 5);
  serial_.reply_to(command_frame("SET_PL5"), nak_frame(0x01), 5);
  serial_.reply_to(command_frame("GET_IMEI"), testing::answer_frame({'3', '5', 0x01}), 5);
  // SET_PL6 is never answered. The session begins and ends the record.
  ASSERT_TRUE(session_.power_on(7).ok());
  EXPECT_EQ(sfa_.sfa_send("ENAB_TI_SCR", 0), 1);
  EXPECT_EQ(sfa_.sfa_send("SET_PL5", 0), 0);
  EXPECT_EQ(sfa_.sfa_send("GET_IMEI", 0), 1);
  EXPECT_EQ(sfa_.sfa_send("SET_PL6", 0), 2);
  EXPECT_EQ(sfa_.sfa_send("NO_SUCH_COMMAND", 0), 0);
  serial_.unplug();
  session_.power_off();

  EXPECT_EQ(trace(), (std::vector<std::string>{
                         "= PORT open",
                         "= DTR on",
                         "= RTS on",
                         "< START-UP 00 80 01 5A |...Z|",
                         "> TEST_MODE_ACK  00 80 01 5C",
                         "> ENAB_TI_SCR    " + testing::hex(command_frame("ENAB_TI_SCR")),
                         "< ACK 00 80 01 10 |....|",
                         "> SET_PL5        00 80 02 72 05",
                         "< NAK 00 80 02 1F 01 |.....|",
                         "! NAK 01:DATA OUT OF RANGE",
                         "> GET_IMEI       " + testing::hex(command_frame("GET_IMEI")),
                         "< ANSWER 00 80 04 1A 33 35 01 |....35.|",
                         "> SET_PL6        00 80 02 72 06",
                         "! TIME-OUT: no acknowledgement within 5 s",
                         // The adapter is gone: the lines cannot be switched any more.
                         "! RTS off NOT SWITCHED: the port cannot drive RTS",
                         "! DTR off NOT SWITCHED: the port cannot drive DTR",
                         "! PORT close failed: status -5",
                     }));

  const std::vector<json> e = events();
  ASSERT_EQ(e.size(), 8u);
  EXPECT_EQ(e[0]["event"], "session");
  EXPECT_EQ(e[0]["mode"], "test-set");
  const struct {
    const char* name;
    const char* result;
  } commands[] = {{"TEST_MODE_ACK", "sent"}, {"ENAB_TI_SCR", "ack"}, {"SET_PL5", "nak"},
                  {"GET_IMEI", "ack"},      {"SET_PL6", "time-out"}, {"NO_SUCH_COMMAND", "refused"}};
  for (size_t i = 0; i < std::size(commands); ++i) {
    EXPECT_EQ(e[i + 1]["event"], "command");
    EXPECT_EQ(e[i + 1]["name"], commands[i].name);
    EXPECT_EQ(e[i + 1]["result"], commands[i].result) << commands[i].name;
  }
  EXPECT_EQ(e[3]["nak_code"], 1);
  EXPECT_EQ(e[3]["data"], "05");
  EXPECT_EQ(e[4]["reply"], "00 80 04 1A 33 35 01");
  EXPECT_FALSE(e[6].contains("frame"));
  EXPECT_EQ(e[7]["event"], "end");
  EXPECT_EQ(e[7]["how"], "adapter gone");
}

TEST_F(SfaTraceTest, LinesThePortCannotDriveAreFailureLines) {
  // With these lines missing, each switching must leave one failure line and no "= DTR on" or "=
  // RTS on", so the trace never claims a supply or ignition that was not switched.
  serial_.without_modem_lines("a pseudo-terminal has no modem lines");
  testing::open_link_directly(sfa_, serial_);
  sfa_.sfa_ms_supply(1);
  sfa_.sfa_ms_ign(1);
  const std::vector<std::string> t = trace();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], "! DTR on NOT SWITCHED: the port cannot drive DTR");
  EXPECT_EQ(t[1], "! RTS on NOT SWITCHED: the port cannot drive RTS");
}

TEST_F(SfaTraceTest, AFailedPowerUpIsASessionWithItsFailure) {
  // Nothing answers: the open gives up after ten seconds and closes itself;
  // the session ends the record with the failure.
  EXPECT_EQ(session_.power_on(7).link_code(), 500);
  const std::vector<json> e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1]["how"], "SFA RESPONSE FAIL");
  EXPECT_EQ(std::filesystem::path(records_.session.path()).filename().string().rfind("unknown-", 0), 0u);
  EXPECT_FALSE(records_.session.in_session());
}

TEST_F(SfaTraceTest, EveryEventBeforeAKillIsOnDisk) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The station mid-session: powered up, a few commands, then stopped dead.
    serial_.on_line(FakeSerial::Line::kRts, true, testing::kStartup, 300);
    serial_.reply_to(command_frame("SET_PL5"), nak_frame(0x01), 5);
    serial_.reply_to(command_frame("GET_IMEI"), testing::answer_frame({'3', '5', '3', '7'}), 5);
    if (!session_.power_on(7).ok()) ::_exit(3);
    sfa_.sfa_send("SET_PL5", 0);
    sfa_.sfa_send("GET_IMEI", 0);
    sfa_.records().session.identity({"3537", "", "", "", "", "", ""});
    sfa_.sfa_send("SET_PL6", 0);  // unanswered: a time-out
    const char c = 'r';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(4);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  // The record, renamed after the IMEI, holds every event whole; only the end
  // is missing.
  const std::filesystem::path record = dir_ / "3537-20261222T100000.000Z.jsonl";
  const std::vector<std::string> lines = lines_of(file_text(record));
  std::vector<std::string> seen;
  for (const std::string& l : lines) {
    const json j = json::parse(l, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << l;
    seen.push_back(j["event"].get<std::string>() + (j.contains("result") ? " " + j["result"].get<std::string>() : ""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"session", "command sent", "command nak", "command ack", "identity",
                                            "command time-out"}));
  const std::vector<std::string> trace = lines_of(file_text(dir_ / "frames.trace"));
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().substr(25), "! TIME-OUT: no acknowledgement within 5 s");
}

}  // namespace
}  // namespace kr7q
