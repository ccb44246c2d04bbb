#pragma once
// What the report takes from one session: built event by event from any
// source of parsed events (the records directory's JSON Lines, a database),
// then handed whole to the report (aggregate.h), so the report never learns
// where the events came from.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr7q::report {

// One parsed event as a source gives it: its kind, its time stamp and its
// top-level fields by name.
class EventFields {
 public:
  virtual ~EventFields() = default;
  virtual const std::string& kind() const = 0;
  // "2026-12-23T14:03:43.512Z" as written.
  virtual const std::string& stamp() const = 0;
  // A string field as bytes; empty when missing or not a string.
  virtual std::string text(std::string_view key) const = 0;
  // A field that is a number; nullopt when missing or not a number.
  virtual std::optional<double> number(std::string_view key) const = 0;
};

// Milliseconds since the epoch of a UTC stamp "YYYY-MM-DDTHH:MM:SS[.mmm]Z";
// nullopt for anything else.
std::optional<int64_t> stamp_ms(std::string_view stamp);

// One step event of a plan run.
struct StepFact {
  int number = 0;                  // the step's place in the plan, from 1
  std::string name;
  std::string verdict;             // "pass", "fail", "error", "not-run"
  int attempt = 1;
  std::optional<double> value;     // a numeric reading
  std::string unit;
  std::optional<double> low, high, equals;
  int64_t ms = 0;                  // when it was written (ms since the epoch)
};

struct TrimFact {
  std::string item, value;  // the item and the value as written
};

struct BackupFact {
  std::string file;
  bool ok = false;
  int64_t items = 0;
};

struct RestoreFact {
  std::string file;
  int64_t written = 0, verified = 0, items = 0;
  std::string checksum_state;  // "matched", "ignored", "none", "mismatch"
};

// The identity a handset gave in a session.
struct IdentityFact {
  std::string sw_version, product_type, product_1, product_2, trim_form;
  bool operator==(const IdentityFact&) const = default;
};

struct SessionFacts {
  std::string file;            // where it came from (a file name, a database row id)
  std::string start;           // the session's stamp as written
  int64_t start_ms = 0;
  int schema = 1;
  std::string id, bench, mode, job, op;  // op: the operator; empty when not named
  std::string imei;            // empty: never read
  bool has_identity = false;
  IdentityFact identity;
  // A plan run: its plan event and verdict.
  std::string plan_name, plan_sha;
  std::string verdict;         // "pass", "fail", "error", "interrupted"; empty: no verdict
  std::vector<StepFact> steps;
  int64_t commands = 0, naks = 0, time_outs = 0;
  std::vector<TrimFact> trims;  // acknowledged trim writes
  std::vector<BackupFact> backups;
  std::vector<RestoreFact> restores;
  int64_t saves = 0;           // acknowledged saves
  std::string save_after;      // "verified", "unverified", or empty
  std::string ended;           // how the session ended; empty: no end event

  bool is_plan_run() const { return !plan_name.empty() || !verdict.empty(); }
};

// Builds one session's facts from its events, in file order.
class SessionBuilder {
 public:
  // Most step events and trim writes kept of one session (a session's record
  // is bounded in size anyway; this bounds what one file can make us hold).
  static constexpr size_t kMaxKept = 4096;

  // Starts a new session read from file.
  void begin(const std::string& file);
  void event(const EventFields& e);
  // Whether the session has anything to report (at least one event).
  bool any() const { return events_ > 0; }
  const SessionFacts& facts() const { return s_; }

 private:
  SessionFacts s_;
  int64_t events_ = 0;
};

}  // namespace kr7q::report
