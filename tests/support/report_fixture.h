#pragma once
// Session records for the report's tests: schema-2 lines as the record
// writer writes them, and a week of a line made from a table of units.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <string>
#include <time.h>
#include <vector>

#include "record/stamp.h"

namespace kr7q::testing {

// Local time set to zone (a POSIX TZ text such as "CET-1", no tzdata needed)
// while it lives, then back as it was.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* tz = ::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) old_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (had_) ::setenv("TZ", old_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// One session file of the schema-2 form, written event by event.
class SchemaTwoSession {
 public:
  using Json = nlohmann::ordered_json;

  // Starts DIR/<imei>-<time>.jsonl with its session event. job empty: a
  // screen session in mode; op empty: no operator named.
  SchemaTwoSession(const std::filesystem::path& dir, const std::string& imei, int64_t start_ms,
                   const std::string& bench, const std::string& op = "", const std::string& job = "run",
                   const std::string& mode = "test-set")
      : out_(dir / (imei + "-" + file_stamp(start_ms) + ".jsonl"), std::ios::binary), t_(start_ms) {
    Json e = event("session");
    e["version"] = "1.0.0";
    e["bench"] = bench;
    e["device"] = "simulated";
    e["mode"] = mode;
    e["schema"] = 2;
    e["id"] = "6f1c2a9e-0000-4000-8000-" + std::to_string(100000000000 + start_ms % 100000000000);
    if (!op.empty()) e["operator"] = op;
    if (!job.empty()) e["job"] = job;
    put(e);
  }
  // Every later event is stamped `step_ms` after the one before.
  Json event(const char* kind) {
    Json e;
    e["t"] = utc_stamp(t_);
    e["event"] = kind;
    t_ += 250;
    return e;
  }
  void put(const Json& e) { out_ << e.dump() << "\n"; }
  void raw(const std::string& line) { out_ << line << "\n"; }

  void identity(const std::string& imei, const std::string& sw = "KR7Q012307R0150B") {
    Json e = event("identity");
    e["imei"] = imei;
    e["sw_version"] = sw;
    e["product_1"] = "NSE-8 0501234";
    e["product_2"] = "HW 0105 B2";
    e["station_info"] = "BENCH-01 2026";
    e["product_type"] = "KR7Q-B2";
    e["trim_form"] = "two-byte";
    put(e);
  }
  void plan(const std::string& name, const std::string& sha, int steps) {
    Json e = event("plan");
    e["name"] = name;
    e["file"] = "bench-check.toml";
    e["sha256"] = sha;
    e["steps"] = steps;
    put(e);
  }
  // A measure step with a number and its limits (nan: that limit not given).
  void measure(int number, const std::string& name, double value, const std::string& unit, double low, double high,
               const std::string& verdict, int attempt = 1) {
    Json e = event("step");
    e["number"] = number;
    e["name"] = name;
    e["kind"] = "measure";
    e["verdict"] = verdict;
    e["value_text"] = std::to_string(value) + " " + unit;
    e["value"] = value;
    if (!unit.empty()) e["unit"] = unit;
    if (!std::isnan(low)) e["low"] = low;
    if (!std::isnan(high)) e["high"] = high;
    e["attempt"] = attempt;
    e["ms"] = 40;
    put(e);
  }
  // A step without a reading (a send, an identify, an error).
  void step(int number, const std::string& name, const std::string& kind, const std::string& verdict) {
    Json e = event("step");
    e["number"] = number;
    e["name"] = name;
    e["kind"] = kind;
    e["verdict"] = verdict;
    e["attempt"] = 1;
    e["ms"] = 20;
    put(e);
  }
  void command(const std::string& name, const std::string& result) {
    Json e = event("command");
    e["name"] = name;
    e["result"] = result;
    put(e);
  }
  void verdict(const std::string& plan, const std::string& verdict) {
    Json e = event("verdict");
    e["plan"] = plan;
    e["verdict"] = verdict;
    e["status"] = verdict == "pass" ? 0 : verdict == "fail" ? 4 : 3;
    put(e);
  }
  void trim_write(const std::string& item, const std::string& value) {
    Json e = event("trim_write");
    e["item"] = item;
    e["value"] = value;
    e["bytes"] = "00 80 03 A1 15 0C";
    e["result"] = "ack";
    e["code"] = 1;
    put(e);
  }
  void backup(const std::string& file) {
    Json e = event("backup");
    e["file"] = file;
    e["checksum"] = std::string(64, 'a');
    e["items"] = 151;
    e["trim_form"] = "two-byte";
    e["result"] = "ok";
    put(e);
  }
  void restore(const std::string& file, int verified) {
    Json e = event("restore");
    e["file"] = file;
    e["checksum"] = std::string(64, 'a');
    e["checksum_state"] = "matched";
    e["items"] = 151;
    e["written"] = 151;
    e["verified"] = verified;
    e["lossy"] = false;
    e["other_imei"] = false;
    put(e);
  }
  void save(const std::string& after_restore = "") {
    Json e = event("save");
    e["result"] = "ack";
    e["code"] = 1;
    if (!after_restore.empty()) e["after_restore"] = after_restore;
    put(e);
  }
  void end(const std::string& how = "power-off") {
    Json e = event("end");
    e["how"] = how;
    put(e);
  }

 private:
  std::ofstream out_;
  int64_t t_;
};

// The week on the line, as the tests expect it to be counted.
struct WeekFixture {
  static constexpr const char* kPlan = "KR7Q bench check";
  static constexpr const char* kSha = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";
  static constexpr int kUnits = 60;
  static constexpr double kRssiLow = -100, kRssiHigh = -70, kBattLow = 3600, kBattHigh = 3800;

  std::vector<double> rssi, battery;  // every reading, in the order written
  int runs = 0, first_pass = 0, final_pass = 0, retests = 0;
  int battery_fails = 0, sim_errors = 0;
  int64_t commands_a = 0, commands_b = 0, naks_b = 0, time_outs_b = 0;
};

// 2026-12-21 (a Monday) 08:00 UTC.
constexpr int64_t kWeekStartMs = 1797840000000;

inline std::string fixture_imei(int unit) { return std::to_string(354000000000000LL + unit * 7); }

// Sixty units over five days, twelve a day, every other one on bench-B:
// RSSI creeps up a quarter dB a unit toward its upper limit; every tenth unit
// (9, 19, ...) fails its battery voltage and passes on a retest twenty
// minutes later; units 17 and 41 (bench-B, whose cable is bad: one NAK and
// one time-out in every session) end in ERROR at "SIM status" and are not
// retested.
inline WeekFixture write_week_fixture(const std::filesystem::path& dir) {
  WeekFixture w;
  const auto run = [&](int unit, int64_t at, bool retest) {
    const bool bench_b = unit % 2 == 1;
    const std::string imei = fixture_imei(unit);
    SchemaTwoSession s(dir, imei, at, bench_b ? "bench-B" : "bench-A", unit < 30 ? "anna" : "ben");
    s.plan(WeekFixture::kPlan, WeekFixture::kSha, 4);
    s.command("GET_IMEI", "ack");
    s.identity(imei);
    s.step(1, "identity", "identify", "pass");
    const double rssi = -88.0 + unit * 0.25 + ((unit * 7) % 5 - 2) * 0.2 + (retest ? 0.1 : 0);
    s.command("MEAS_RSSI", "ack");
    s.measure(2, "RSSI", rssi, "dBm", WeekFixture::kRssiLow, WeekFixture::kRssiHigh, "pass");
    w.rssi.push_back(rssi);
    const bool batt_fail = unit % 10 == 9 && !retest;
    const double batt = batt_fail ? 3590 : 3700 + (unit * 13) % 40;
    s.command("GET_ADC", "ack");
    s.measure(3, "battery voltage", batt, "mV", WeekFixture::kBattLow, WeekFixture::kBattHigh,
              batt_fail ? "fail" : "pass");
    w.battery.push_back(batt);
    const bool sim_error = unit == 17 || unit == 41;
    s.command("GET_SIM_STATUS", sim_error ? "time-out" : "ack");
    s.step(4, "SIM status", "measure", sim_error ? "error" : "pass");
    int64_t commands = 4;
    if (bench_b) {
      s.command("STATUS", "nak");
      if (!sim_error) s.command("STATUS", "time-out");
      commands += sim_error ? 1 : 2;
      w.naks_b += 1;
      w.time_outs_b += 1;  // the SIM status's or the STATUS's
    }
    (bench_b ? w.commands_b : w.commands_a) += commands;
    const std::string v = sim_error ? "error" : batt_fail ? "fail" : "pass";
    s.verdict(WeekFixture::kPlan, v);
    s.end();
    ++w.runs;
    if (retest) ++w.retests;
    if (batt_fail) ++w.battery_fails;
    if (sim_error) ++w.sim_errors;
    return v == "pass";
  };
  for (int u = 0; u < WeekFixture::kUnits; ++u) {
    const int64_t at = kWeekStartMs + (u / 12) * 86400000LL + (u % 12) * 1800000LL;
    const bool first = run(u, at, false);
    bool last = first;
    if (!first && u % 10 == 9) last = run(u, at + 1200000, true);
    w.first_pass += first ? 1 : 0;
    w.final_pass += last ? 1 : 0;
  }
  return w;
}

}  // namespace kr7q::testing
