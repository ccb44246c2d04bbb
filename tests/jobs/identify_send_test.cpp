// identify and send: the F10 power-up, what is printed, and the handset off
// on every way out.
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "jobs_fixture.h"
#include "link/dictionary.h"
#include "support/test_dir.h"

namespace kr7q::testing {
namespace {

using IdentifyTest = JobsFixture;

TEST_F(IdentifyTest, PrintsTheIdentityAsTextAndAsJson) {
  sim::SimDevices& dev = handset();
  const JobRun text = run(dev, [](Jobs& j) { return j.identify(false); });
  EXPECT_EQ(text.status, Jobs::kJobDone) << text.err;
  EXPECT_EQ(text.out,
            "software version: KR7Q01/23/07/R0150B\n"
            "imei: 490154203237518\n"
            "product number 1: NSE-8 0501234\n"
            "product number 2: HW 0105 B2\n"
            "station info: BENCH-01 2026\n"
            "product type: KR7Q-B2\n"
            "trim form: two-byte\n");
  expect_off(dev);

  sim::Profile old_type;
  old_type.product_type = "KR5Q-A1";
  sim::SimDevices& one_byte = handset(old_type);
  const JobRun json = run(one_byte, [](Jobs& j) { return j.identify(true); });
  EXPECT_EQ(json.status, Jobs::kJobDone) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["imei"], "490154203237518");
  EXPECT_EQ(j["software_version"], "KR7Q01/23/07/R0150B");
  EXPECT_EQ(j["station_info"], "BENCH-01 2026");
  EXPECT_EQ(j["product_type"], "KR5Q-A1");
  EXPECT_EQ(j["trim_form"], "one-byte");
  expect_off(one_byte);
}

// The same frames as F10: the test-mode answer, ENAB_TI_SCR, the four reads
// (thirteen station-information reads), then the product type.
TEST_F(IdentifyTest, PowersUpWithTheFramesAndLogLinesOfF10) {
  env_.set("LOG", "64, C:\\TRACE.TXT");
  sim::SimDevices& dev = handset();
  ASSERT_EQ(run(dev, [](Jobs& j) { return j.identify(false); }).status, Jobs::kJobDone);
  std::vector<std::vector<uint8_t>> expected = {
      {0x00, 0x80, 0x01, 0x5C}, {0x00, 0x80, 0x01, 0xD9},       {0x00, 0x80, 0x02, 0x94, 0x00},
      {0x00, 0x80, 0x01, 0x90}, {0x00, 0x80, 0x02, 0x92, 0x01}, {0x00, 0x80, 0x02, 0x92, 0x02},
  };
  for (uint8_t i = 1; i <= 13; ++i) expected.push_back({0x00, 0x80, 0x02, 0x96, i});
  expected.push_back({0x00, 0x80, 0x01, 0x88});
  EXPECT_EQ(dev.frames_received(), expected);
  const std::string log = file_text(dir_ / "TRACE.TXT");
  for (const char* line : {"<< SFA:OPEN >>", "POWERUP TIME: ", "GET_ST_INFO", "SFA:CLOSE", "LOG FILE CLOSE"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(IdentifyTest, AFailedPowerUpOrReadTellsWhyAndExitsThree) {
  struct Case {
    const char* what;
    void (*shape)(sim::Profile&);
    const char* text;
  };
  const Case cases[] = {
      {"silent", [](sim::Profile& p) { p.startup = sim::Startup::kSilent; }, "power-up failed: SFA RESPONSE FAIL\n"},
      {"power-on status",
       [](sim::Profile& p) {
         p.startup = sim::Startup::kStatus;
         p.startup_status = 1;
       },
       "power-up failed: OFF/ON 01 EPROM sumcheck error\n"},
      {"wrong first frame", [](sim::Profile& p) { p.startup = sim::Startup::kWrong; },
       "power-up failed: SFA INITIAL ACK FAIL\n"},
      {"status enable refused", [](sim::Profile& p) { p.nak["ENAB_TI_SCR"] = 1; },
       "power-up failed: STATUS ENABLE FAIL: UNIT OFF (ENAB_TI_SCR: NAK 01:DATA OUT OF RANGE)\n"},
      {"IMEI read lost", [](sim::Profile& p) { p.no_answer.insert("GET_IMEI"); },
       "power-up failed: IMEI READ FAIL\n"},
      {"product type refused", [](sim::Profile& p) { p.nak["GET_PRD_TYP"] = 2; },
       "reading the product type (GET_PRD_TYP) failed: NAK 02:COMMAND NOT SUPPORTED\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimDevices& dev = handset_with(c.shape);
    const JobRun r = run(dev, [](Jobs& j) { return j.identify(false); });
    EXPECT_EQ(r.status, Jobs::kJobFailed);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("kr7q-station: identify: ") + c.text);
    expect_off(dev);
  }
}

using SendTest = JobsFixture;

TEST_F(SendTest, PrintsTheResultAndTheAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> hex;
    void (*shape)(sim::Profile&);
    int status;
    const char* out;
  };
  const auto good = [](sim::Profile&) {};
  const Case cases[] = {
      {"GET_IMEI", {}, good, Jobs::kJobDone,
       "ACK\nanswer: 00 80 11 1A 34 39 30 31 35 34 32 30 33 32 33 37 35 31 38 00\n"},
      {"set_pl", {"0x05"}, good, Jobs::kJobDone, "ACK\nanswer: 00 80 01 10\n"},
      {"SET_PL5", {}, [](sim::Profile& p) { p.nak["SET_PL5"] = 1; }, Jobs::kJobFailed,
       "NAK 01:DATA OUT OF RANGE\nanswer: 00 80 02 1F 01\n"},
      {"SET_PL5", {}, [](sim::Profile& p) { p.nak["SET_PL5"] = 0x0E; }, Jobs::kJobFailed,
       "NAK 0E\nanswer: 00 80 02 1F 0E\n"},
      {"SET_PL5", {}, [](sim::Profile& p) { p.no_answer.insert("SET_PL5"); }, Jobs::kJobFailed, "TIME OUT\n"},
      {"KEY_M_1", {}, good, Jobs::kJobDone, "SENT (no answer awaited)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    sim::SimDevices& dev = handset_with(c.shape);
    const JobRun r = run(dev, [&c](Jobs& j) { return j.send(c.name, c.hex); });
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    expect_off(dev);
  }
}

TEST_F(SendTest, RefusesBeforeAnythingIsPowered) {
  struct Case {
    const char* name;
    std::vector<std::string> hex;
    const char* err;
  };
  const Case cases[] = {
      {"NO_SUCH", {}, "'NO_SUCH' is not in the command dictionary (see --list-commands)"},
      {"#", {}, "'#' is not in the command dictionary (see --list-commands)"},
      {"term_test", {}, "TERM_TEST is refused: the job itself powers the handset into test mode and switches it off"},
      {"TEST_MODE_ACK", {"5C"}, "TEST_MODE_ACK is refused"},
      {"NORM_MODE_ACK_7Q", {}, "NORM_MODE_ACK_7Q is refused"},
      {"SET_PL", {}, "SET_PL takes 1 data byte, 0 given"},
      {"GET_IMEI", {"01"}, "GET_IMEI takes 0 data bytes, 1 given"},
      {"SET_PL", {"G1"}, "'G1' is not a byte in hex (00 to FF)"},
      {"SET_PL", {"100"}, "'100' is not a byte in hex (00 to FF)"},
      {"SET_PL", {"0x"}, "'0x' is not a byte in hex (00 to FF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    sim::SimDevices& dev = handset();
    const JobRun r = run(dev, [&c](Jobs& j) { return j.send(c.name, c.hex); });
    EXPECT_EQ(r.status, Jobs::kJobRefused);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(dev.frames_received().empty());
    EXPECT_FALSE(dev.dtr());
  }
}

// The bash completion offers after send every dictionary name but those the
// job refuses: its list of them is exactly what the job refuses, found by
// trying every name of the dictionary (with a byte too many, so nothing the
// job accepts is sent).
TEST_F(SendTest, TheCompletionLeavesOutExactlyTheCommandsTheJobRefuses) {
  std::ifstream in(KR7Q_SOURCE_DIR "/packaging/kr7q-station.bash-completion");
  ASSERT_TRUE(in) << "no bash completion";
  std::stringstream script;
  script << in.rdbuf();
  std::smatch m;
  const std::string text = script.str();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("local refused=\" ([^\"]*) \"")));
  std::set<std::string> left_out;
  std::istringstream words(m[1].str());
  for (std::string w; words >> w;) left_out.insert(w);
  EXPECT_EQ(left_out.erase("#"), 1u) << "the dictionary's end mark is offered";

  std::set<std::string> refused;
  sim::SimDevices& dev = handset();
  for (size_t i = 0; i + 1 < kGsmHhEntries; ++i) {
    const GSM_HH_CODE& entry = gsm_hh[i];
    const std::vector<std::string> too_many(static_cast<size_t>(entry.dlen) + 1, "00");
    const JobRun r = run(dev, [&](Jobs& j) { return j.send(entry.inst, too_many); });
    ASSERT_EQ(r.status, Jobs::kJobRefused) << entry.inst << ": " << r.err;
    if (r.err.find(" is refused: ") != std::string::npos) refused.insert(entry.inst);
  }
  EXPECT_TRUE(dev.frames_received().empty());
  EXPECT_EQ(left_out, refused);
}

}  // namespace
}  // namespace kr7q::testing
