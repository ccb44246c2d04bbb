// The record's published JSON Schema against what the writer writes: every
// kind of event passes it, and the mistakes a reader would trip over do not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fake_clock.h"
#include "record/session_record.h"
#include "support/record_events.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

// What the validator said about some record files.
struct Validation {
  int status = -1;     // 0 valid, 1 problems, 2 could not check
  std::string output;  // one line per problem
};

// Runs tests/tools/validate_records.py with the schema in docs/ over path.
Validation validate(const std::filesystem::path& path) {
  const std::string cmd = std::string("'" KR7Q_PYTHON3 "' '" KR7Q_SOURCE_DIR "/tests/tools/validate_records.py' '"
                                      KR7Q_SOURCE_DIR "/docs/record.schema.json' '") +
                          path.string() + "' 2>&1";
  Validation v;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return v;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) v.output.append(buf, n);
  const int w = ::pclose(p);
  v.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return v;
}

class RecordSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_dir("kr7q-schema"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  FakeClock clock_{5000, FakeClock::kStartMs};
};

// A plan run with every kind of event the writer has, each field filled in.
TEST_F(RecordSchemaTest, EveryEventTheWriterWritesIsValid) {
  SessionRecord rec(clock_);
  std::string error;
  ASSERT_TRUE(rec.open(dir_.string(), {"1.0.0", "bench-3", "simulated", "A. Tech"}, &error)) << error;
  rec.set_job("run");
  rec.set_plan({"bench check", "plans/bench-check.toml", std::string(64, 'c'), 4});
  rec.begin(7);
  const uint8_t frame[] = {0x00, 0x80, 0x01, 0x90};
  CommandRecord c{"GET_IMEI", frame, sizeof frame, "nak", 1, "DATA OUT OF RANGE", frame, sizeof frame};
  rec.command(c);
  rec.identity({"353700000000001", "R0150B", "PN-1", "PN-2", "ST\x1B", "KR7Q-B2", "two-byte"});
  rec.measurement("RSSI (dBm)", "-62.0", "dBm", -62.0);
  rec.measurement("EEPROM", "1FA0", "", 8096);
  rec.begin_series("RSSI (dBm)", "MEAS_RSSI", "dBm");
  rec.series_value(-61.5);
  rec.command({"MEAS_RSSI", frame, sizeof frame, "time-out", -1, nullptr, nullptr, 0});
  clock_.advance(1500);
  rec.command({"MEAS_RSSI", frame, sizeof frame, "ack", -1, nullptr, nullptr, 0});  // a second with no reading
  rec.end_series();
  rec.trim_write("MPL5_G", "644", {"00 80 02 72 05", "ack", 1});
  rec.memory_write("RATE 1", {"", "refused", 0});
  rec.backup({"b-353700000000001.trim", std::string(64, 'd'), 151, "two-byte", true});
  rec.backup({"b.trim", "", 12, "one-byte", false});
  rec.restore({"b.trim", "", "none", 151, 151, 150, true, false});
  StepRecord m = testing::step_texts(1, "RSSI", "measure", "pass", "-88.0 dBm", "-100.0 .. -70.0 dBm", "");
  m.reading = -88.0;
  m.unit = "dBm";
  m.low = -100.0;
  m.high = -70.0;
  m.raw = "2C";
  m.ms = 12;
  rec.step(m);
  StepRecord id = testing::step_texts(2, "software", "identify", "fail", "R0140A", "software-version = R0150B",
                                      "software-version is 'R0140A'");
  id.reading_text = "R0140A";
  id.equals_text = "R0150B";
  rec.step(id);
  rec.step(testing::step_texts(3, "LCD", "operator", "not-run", "", "", ""));
  rec.save({"00 80 01 A6", "ack", 1});
  SessionRecord::VerdictRecord v;
  v.plan = "bench check";
  v.verdict = "fail";
  v.status = 4;
  v.first_failed = v.first_fail = "software";
  v.pass = 1;
  v.fail = 1;
  v.not_run = 1;
  rec.verdict(v);
  rec.note_end("run ended: terminated (SIGTERM)");
  rec.end();
  // A line station's units: one identified (its run number filled in), one not.
  rec.set_unit({"SN-0042", [](const std::string&) { return 2; }});
  rec.begin(7);
  rec.identity({"353700000000001", "R0150B", "PN-1", "PN-2", "", "", ""});
  rec.end();
  rec.set_unit({"", [](const std::string&) { return 1; }});
  rec.begin(7);
  rec.end();
  rec.clear_unit();
  // A record cut at its size limit.
  rec.set_limit_bytes(600);
  rec.begin(9);
  for (int i = 0; i < 5; ++i) rec.command(c);
  rec.end();

  const Validation r = validate(dir_);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("4 record files"), std::string::npos) << r.output;
}

// Lines a reader could not count on are refused with the field named.
TEST_F(RecordSchemaTest, MistakesAreFoundAndNamed) {
  const std::string session =
      R"({"t":"2026-12-22T10:00:00.000Z","event":"session","version":"1","bench":"b","device":"simulated",)"
      R"("mode":"test-set","schema":2,"id":"0f8e2a4c-1b2d-4e5f-9a0b-1c2d3e4f5a6b"})";
  const std::string t = R"({"t":"2026-12-22T10:00:00.000Z",)";
  const struct {
    const char* what;
    std::string line;
    const char* problem;  // in the validator's report
  } cases[] = {
      {"a reading as text where a number stands", t + R"("event":"step","number":1,"name":"RSSI","kind":"measure",)"
                                                      R"("verdict":"pass","value_text":"-88","value":{"v":1},)"
                                                      R"("attempt":1,"ms":3})",
       "step event: value"},
      {"equals beside limits", t + R"("event":"step","number":1,"name":"x","kind":"measure","verdict":"pass",)"
                                   R"("value_text":"1","value":1,"equals":1,"low":0,"attempt":1,"ms":0})",
       "step event"},
      {"the older verdict word", t + R"("event":"step","number":1,"name":"x","kind":"send","verdict":"not run",)"
                                     R"("value_text":"","attempt":1,"ms":0})",
       "step event: verdict"},
      {"counts without not-run", t + R"("event":"verdict","plan":"p","verdict":"pass","status":0,"first_failed":"",)"
                                     R"("first_fail":"","first_error":"","counts":{"pass":1,"fail":0,"error":0}})",
       "verdict event: counts"},
      {"an unknown backup result", t + R"("event":"backup","file":"f","checksum":"","items":0,)"
                                       R"("trim_form":"two-byte","result":"maybe"})",
       "backup event: result"},
      {"a field no reader knows", t + R"("event":"end","how":"power-off","extra":1})", "end event"},
      {"an id that is not random", R"({"t":"2026-12-22T10:00:00.000Z","event":"session","version":"1","bench":"b",)"
                                   R"("device":"d","mode":"normal","schema":2,"id":"1"})",
       "session event: id"},
      {"an older record", R"({"t":"2026-12-22T10:00:00.000Z","event":"session","mode":"test-set"})",
       "a session event of the first form"},
      {"not JSON", R"({"t":"2026-12-22T10:00:00.000Z","event":)", "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path file = dir_ / "r.jsonl";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << session << "\n" << c.line << "\n";
    const Validation r = validate(file);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(file.string() + ":2: " + c.problem), std::string::npos)
        << r.output;
  }
}

}  // namespace
}  // namespace kr7q
