// identify and send: the F10 power-up, what is printed, and the handset off
// on every way out.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "jobs_fixture.h"
#include "link/dictionary.h"
#include "support/record_events.h"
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

  // The product type decides the form: a handset with KR5Q-A1 must read one-byte where KR7Q-B2
  // read two-byte.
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

// A handset text with bytes outside printable ASCII reads the same in both
// forms: each such byte as \xNN (a JSON reader gets the backslash as such).
TEST_F(IdentifyTest, BytesOutsidePrintableAsciiAreWrittenAsHexInBothForms) {
  // In the C++ literal the - ends the escape \x01, which would otherwise take in following hex
  // digits; \xE9 ends with the string. The handset thus holds two raw bytes, 01 and E9, among
  // printable ones.
  sim::SimDevices& dev = handset_with([](sim::Profile& p) { p.product_number_1 = "NSE\x01-8\xE9"; });
  const JobRun text = run(dev, [](Jobs& j) { return j.identify(false); });
  ASSERT_EQ(text.status, Jobs::kJobDone) << text.err;
  EXPECT_NE(text.out.find("product number 1: NSE\\x01-8\\xE9\n"), std::string::npos) << text.out;
  const JobRun json = run(dev, [](Jobs& j) { return j.identify(true); });
  ASSERT_EQ(json.status, Jobs::kJobDone) << json.err;
  // The parser turns the doubled backslash of the JSON text back into one, so both forms give the
  // four characters \xE9 for the byte E9.
  EXPECT_EQ(nlohmann::json::parse(json.out)["product_number_1"], "NSE\\x01-8\\xE9");
}

// The same frames as F10: the test-mode answer, ENAB_TI_SCR, the four reads
// (thirteen station-information reads), then the product type.
TEST_F(IdentifyTest, PowersUpWithTheFramesAndLogLinesOfF10) {
  // Set before the run, as the job takes LOG from env_. The drive is dropped: C:\TRACE.TXT is read
  // back below from dir_.
  env_.set("LOG", "64, C:\\TRACE.TXT");
  sim::SimDevices& dev = handset();
  ASSERT_EQ(run(dev, [](Jobs& j) { return j.identify(false); }).status, Jobs::kJobDone);
  // The third byte of a frame counts what follows it: 01 for an id alone, 02 for an id and one
  // argument.
  std::vector<std::vector<uint8_t>> expected = {
      {0x00, 0x80, 0x01, 0x5C}, {0x00, 0x80, 0x01, 0xD9},       {0x00, 0x80, 0x02, 0x94, 0x00},
      {0x00, 0x80, 0x01, 0x90}, {0x00, 0x80, 0x02, 0x92, 0x01}, {0x00, 0x80, 0x02, 0x92, 0x02},
  };
  // Each read asks for one piece by its number, 1 to 13, which brings the list to 6 + 13 + 1 = 20
  // frames.
  for (uint8_t i = 1; i <= 13; ++i) expected.push_back({0x00, 0x80, 0x02, 0x96, i});
  expected.push_back({0x00, 0x80, 0x01, 0x88});
  // Compares the whole list, so an extra, missing or misplaced frame fails; the log lines below
  // are looked for in no set order.
  EXPECT_EQ(dev.frames_received(), expected);
  const std::string log = file_text(dir_ / "TRACE.TXT");
  for (const char* line : {"<< SFA:OPEN >>", "POWERUP TIME: ", "GET_ST_INFO", "SFA:CLOSE", "LOG FILE CLOSE"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// What was read before the failure is printed still; the exit status is 3.
TEST_F(IdentifyTest, AFailedPowerUpOrReadTellsWhyAndExitsThree) {
  struct Case {
    const char* what;
    void (*shape)(sim::Profile&);
    const char* text;
    const char* out = "";
  };
  const char* const kIdentity =
      "software version: KR7Q01/23/07/R0150B\n"
      "imei: 490154203237518\n"
      "product number 1: NSE-8 0501234\n"
      "product number 2: HW 0105 B2\n"
      "station info: BENCH-01 2026\n";
  const Case cases[] = {
      {"silent", [](sim::Profile& p) { p.startup = sim::Startup::kSilent; },
       "power-up failed: SFA RESPONSE FAIL\n"
       "kr7q-station: identify: no frame came from the handset: check that the adapter has its supply and the "
       "handset its battery, that the cable is plugged in at both ends, and that this is the adapter's port "
       "(--list-ports)\n"},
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
       "power-up failed: IMEI READ FAIL\n", "software version: KR7Q01/23/07/R0150B\n"},
      {"station info lost", [](sim::Profile& p) { p.no_answer.insert("GET_ST_INFO"); },
       "power-up failed: ST INFO READ FAIL\n",
       "software version: KR7Q01/23/07/R0150B\n"
       "imei: 490154203237518\n"
       "product number 1: NSE-8 0501234\n"
       "product number 2: HW 0105 B2\n"},
      {"product type refused", [](sim::Profile& p) { p.nak["GET_PRD_TYP"] = 2; },
       "reading the product type (GET_PRD_TYP) failed: NAK 02:COMMAND NOT SUPPORTED\n", kIdentity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimDevices& dev = handset_with(c.shape);
    const JobRun r = run(dev, [](Jobs& j) { return j.identify(false); });
    EXPECT_EQ(r.status, Jobs::kJobFailed);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, std::string("kr7q-station: identify: ") + c.text);
    expect_off(dev);
  }
}

// On a terminal the power-up's wait for the handset is told as it begins; in
// a pipe, or with --quiet, nothing is written but the result.
TEST_F(IdentifyTest, ThePowerUpsWaitIsToldOnATerminalOnly) {
  const struct {
    bool terminal;
    Jobs::Progress level;
    bool told;
  } rows[] = {
      {true, Jobs::Progress::kNormal, true},   {true, Jobs::Progress::kVerbose, true},
      {true, Jobs::Progress::kQuiet, false},   {false, Jobs::Progress::kNormal, false},
      {false, Jobs::Progress::kVerbose, false},
  };
  const std::string line = "identify: powering up ... waiting for the handset's first frame\n";
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.terminal) + " " + std::to_string(static_cast<int>(r.level)));
    sim::SimDevices& dev = handset();
    const JobRun run_ = run(dev, [](Jobs& j) { return j.identify(false); }, r.terminal, nullptr, r.level);
    EXPECT_EQ(run_.status, Jobs::kJobDone);
    EXPECT_EQ(run_.err, r.told ? line : "");
    // A handset that never answers: the line, then the failure and the hint.
    sim::SimDevices& silent = handset_with([](sim::Profile& p) { p.startup = sim::Startup::kSilent; });
    const JobRun failed = run(silent, [](Jobs& j) { return j.identify(false); }, r.terminal, nullptr, r.level);
    EXPECT_EQ(failed.err.rfind(r.told ? line + "kr7q-station: identify: power-up failed" : "kr7q-station: identify: power-up failed", 0), 0u) << failed.err;
    EXPECT_NE(failed.err.find("(--list-ports)\n"), std::string::npos) << failed.err;
  }
}

using SendTest = JobsFixture;

// The simulated handset behind a port that is plugged in at a given time.
class LatePort : public SerialDevices {
 public:
  // Holds references only, so the handset and the clock must outlive it. appears_at_ms is a time
  // of the clock, not a delay.
  LatePort(SerialDevices& inner, const Clock& clock, int64_t appears_at_ms)
      : inner_(inner), clock_(clock), appears_at_ms_(appears_at_ms) {}
  std::unique_ptr<SerialPort> open(int comno, const SerialNote& note) override {
    // This check counts as a look too, so a job that opens the port adds one to looks.
    EXPECT_TRUE(device_present(comno)) << "opened before the port was there";
    return inner_.open(comno, note);
  }
  bool device_present(int) const override {
    // Counted in a const method, which is why looks is mutable; the test uses the count to bound
    // how often the job polls.
    ++looks;
    return clock_.now_ms() >= appears_at_ms_;
  }
  std::string device_name(int) const override { return "/dev/ttyUSB0"; }
  mutable int looks = 0;  // how often the job asked

 private:
  SerialDevices& inner_;
  const Clock& clock_;
  int64_t appears_at_ms_;
};

// --wait-port: the job waits for the port through the clock and powers up
// once it is there; a port that does not come in time ends it with status 3
// and the reason, nothing powered.
TEST_F(IdentifyTest, WaitPortWaitsForThePortToAppear) {
  struct Case {
    const char* what;
    // Counted from the start of the case; 1000000 ms is far beyond the 5 s wait, so that port does
    // not come in time.
    int64_t appears_after_ms;
    int wait_s;
    int status;
    const char* err;  // a piece of standard error; "" none at all
  };
  const Case cases[] = {
      {"there at once", 0, 10, Jobs::kJobDone, ""},
      {"plugged in after 3 s", 3000, 10, Jobs::kJobDone, "identify: waiting up to 10 s for /dev/ttyUSB0\n"},
      {"never", 1000000, 5, Jobs::kJobFailed,
       "identify: /dev/ttyUSB0 did not appear within 5 s: check that the adapter is plugged in and that this is its "
       "port; the handset was not powered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimDevices& dev = handset();
    // The clock runs on from case to case, so times are taken from here.
    const int64_t start = clock_.now_ms();
    LatePort port(dev, clock_, start + c.appears_after_ms);
    std::ostringstream out, err;
    // Built by hand so that the job reaches the handset through port instead of dev and gets the
    // wait_s of the case.
    JobPlatform platform{clock_, env_, port, 1, dir_.string(), nullptr, c.wait_s};
    Jobs jobs(platform, out, err, false);
    const int status = jobs.identify(false);
    EXPECT_EQ(status, c.status) << err.str();
    // A port that is there at once must bring no waiting message, so standard error has to be
    // empty; searching it for "" would match whatever it held.
    if (*c.err == '\0') EXPECT_EQ(err.str(), "");
    else EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    if (c.status == Jobs::kJobDone) {
      EXPECT_GE(clock_.now_ms() - start, c.appears_after_ms);
      EXPECT_NE(out.str().find("imei"), std::string::npos) << out.str();
    } else {
      EXPECT_TRUE(dev.frames_received().empty()) << "frames sent to a port that is not there";
      // The wait ends on its deadline exactly: 5 s make 5000 ms on the test clock.
      EXPECT_EQ(clock_.now_ms() - start, c.wait_s * 1000);
      // Looked for now and then, not in a spin.
      EXPECT_LE(port.looks, c.wait_s * 1000 / Jobs::kPortLookMs + 3);
    }
    expect_off(dev);
  }
}

TEST_F(SendTest, PrintsTheResultAndTheAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> hex;
    void (*shape)(sim::Profile&);
    int status;
    const char* out;
  };
  const auto good = [](sim::Profile&) {};
  // Names are found in either case and a byte may carry 0x. A NAK is an answer and is printed with
  // its bytes; a time-out has none, so its answer line is left out. KEY_M_1 awaits no answer and
  // counts as done once sent.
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

// A power-level trim command takes one-byte values and is coded for the
// handset's form after the product-type question; other commands go out as
// given, with no question.
TEST_F(SendTest, PowerLevelCommandsAreCodedForTheHandsetsForm) {
  using Bytes = std::vector<uint8_t>;
  // The two-byte form is the value times 4, low byte first: A1 is 161, times 4 is 644 or 0x0284,
  // sent as 84 02. The length 1F is 31: the id and 15 times two bytes.
  Bytes wide_group = {0x00, 0x80, 0x1F, 0xA5};
  for (int i = 0; i < 15; ++i) wide_group.insert(wide_group.end(), {0x84, 0x02});
  const struct {
    const char* type;
    const char* name;
    std::vector<std::string> hex;
    // For 28, which is 40, times 4 is 160: A0 00 in the two-byte form, plain 28 in the one-byte
    // form.
    Bytes frame;
    // Whether 00 80 01 88 goes out just before the command. PRG_TD_BATHI is a trim command too,
    // but its two bytes are not a power level and go as typed.
    bool query;
  } cases[] = {
      {"KR7Q-B2", "PRG_TD_MPL5_G", {"28"}, {0x00, 0x80, 0x04, 0xA1, 0x10, 0xA0, 0x00}, true},
      {"KR5Q-A1", "prg_td_mpl5_g", {"28"}, {0x00, 0x80, 0x03, 0xA1, 0x10, 0x28}, true},
      {"KR7Q-B2", "PRG_TD_MPL_G", std::vector<std::string>(15, "A1"), wide_group, true},
      {"KR7Q-B2", "PRG_TD_BATHI", {"19", "FC"}, {0x00, 0x80, 0x04, 0xA1, 0xD1, 0x19, 0xFC}, false},
      {"KR7Q-B2", "SET_PL", {"05"}, {0x00, 0x80, 0x02, 0x72, 0x05}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.name);
    sim::SimDevices& dev = handset_with([&c](sim::Profile& p) { p.product_type = c.type; });
    const JobRun r = run(dev, [&c](Jobs& j) { return j.send(c.name, c.hex); });
    EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
    const auto& frames = dev.frames_received();
    // The last check looks at the frame ahead of the sent one, so there must be at least two.
    ASSERT_GE(frames.size(), 2u);
    const auto sent = std::find(frames.begin(), frames.end(), c.frame);
    ASSERT_NE(sent, frames.end()) << "the coded frame went out";
    const Bytes query = {0x00, 0x80, 0x01, 0x88};
    EXPECT_EQ(*(sent - 1) == query, c.query) << "the product type asked just before";
  }
}

// A trim write or a save sent by the job is in the session record as the
// screen's are (a trim_write or a save event), so the records and --summary
// count it; other commands are recorded as commands only.
TEST_F(SendTest, TrimWritesAndTheSaveAreRecordedAsSuch) {
  const struct {
    const char* name;
    std::vector<std::string> hex;
    const char* item;  // the trim_write event's item, or nullptr for none
    const char* typed;
    int saves;
  } cases[] = {
      {"PRG_TD_BATLO", {"19", "FC"}, "PRG_TD_BATLO", "19 FC", 0},
      {"prg_td_mpl5_g", {"28"}, "PRG_TD_MPL5_G", "28", 0},
      {"SAVE_TRIM_DATA", {}, nullptr, "", 1},
      {"GET_IMEI", {}, nullptr, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case keeps the events of the other runs out of the counts.
    const std::filesystem::path dir = dir_ / (std::string("records-") + c.name);
    std::filesystem::create_directory(dir);
    Records records(clock_);
    record_into(records, dir);
    sim::SimDevices& dev = handset();
    ASSERT_EQ(run(dev, [&c](Jobs& j) { return j.send(c.name, c.hex); }, false, &records).status, Jobs::kJobDone);
    std::vector<nlohmann::json> writes;
    int saves = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir))
      for (const auto& e : record_events(f.path())) {
        if (e["event"] == "trim_write") writes.push_back(e);
        saves += e["event"] == "save";
      }
    if (c.item) {
      ASSERT_EQ(writes.size(), 1u);
      // The item is the dictionary's upper-case name even for prg_td_mpl5_g, and the value is the
      // 28 that was typed, not the coded bytes that went out.
      EXPECT_EQ(writes[0]["item"], c.item);
      EXPECT_EQ(writes[0]["value"], c.typed);
      EXPECT_EQ(writes[0]["result"], "ack");
    } else {
      EXPECT_TRUE(writes.empty());
    }
    EXPECT_EQ(saves, c.saves);
  }
}

TEST_F(SendTest, RefusesBeforeAnythingIsPowered) {
  struct Case {
    const char* name;
    std::vector<std::string> hex;
    const char* err;
  };
  // The refusals tell apart a name that is unknown, a command the job keeps for itself, a wrong
  // number of bytes and a text that is no byte: 100 is above FF and 0x has no digits.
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
    // DTR switches the handset's main supply, so it must be low as well as the line silent.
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
  // m keeps positions in text, so the script has to stay in a named string while m is read.
  const std::string text = script.str();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("local refused=\" ([^\"]*) \"")));
  std::set<std::string> left_out;
  std::istringstream words(m[1].str());
  for (std::string w; words >> w;) left_out.insert(w);
  // The list holds the end mark # too, which the loop below does not try; it is taken out so that
  // the two sets can be equal.
  EXPECT_EQ(left_out.erase("#"), 1u) << "the dictionary's end mark is offered";

  std::set<std::string> refused;
  sim::SimDevices& dev = handset();
  // Stops before the last entry, the end mark.
  for (size_t i = 0; i + 1 < kGsmHhEntries; ++i) {
    const GSM_HH_CODE& entry = gsm_hh[i];
    // For SET_PL, which takes one byte, this gives two.
    const std::vector<std::string> too_many(static_cast<size_t>(entry.dlen) + 1, "00");
    const JobRun r = run(dev, [&](Jobs& j) { return j.send(entry.inst, too_many); });
    ASSERT_EQ(r.status, Jobs::kJobRefused) << entry.inst << ": " << r.err;
    // A kept command and a wrong count both end as kJobRefused; the text tells them apart. A kept
    // command must give this text even with a byte too many, so the job has to check the name
    // before the count.
    if (r.err.find(" is refused: ") != std::string::npos) refused.insert(entry.inst);
  }
  EXPECT_TRUE(dev.frames_received().empty());
  EXPECT_EQ(left_out, refused);
}

}  // namespace
}  // namespace kr7q::testing
