#pragma once
// A test plan: the same checks run on every handset of a line, each held
// against its limits, ending in one verdict. The plan is a TOML file, read and
// checked whole here, before anything is powered; nothing in this file talks
// to a handset.
//
//   name = "KR7Q final test"
//   stop-on-fail = false            # the default of every step
//   unattended = false              # true: operator steps take their default without a terminal
//
//   [[step]]
//   type = "measure"
//   name = "RSSI"
//   measure = "rssi"                # a named measurement, or command = ... below
//   min = -95.0
//   max = -80.0
//
// Step types: identify, send, measure, trim-backup, trim-restore, pause,
// operator (the keys of each are in check_plan's table and the manual page).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/trim_file.h"

namespace re2 {
class RE2;
}

namespace kr7q {

// kBusy is no step of a plan (the check never makes one): the program's test
// hook KR7Q_TEST_BUSY_STEP_MS puts one first, a computation of ms
// milliseconds that never waits, to show that signals end even such a run.
enum class StepKind { kIdentify, kSend, kMeasure, kTrimBackup, kTrimRestore, kPause, kOperator, kBusy };

// The step type's word in a plan: "identify", "send", "measure" ...
const char* step_kind_word(StepKind k);

// One identity text held against what the plan expects.
struct TextExpectation {
  std::string field;      // the plan's key: "software-version", "imei" ...
  std::string text;       // the exact text (outer blanks aside), or the regular expression
  bool is_regex = false;  // text is a regular expression (RE2 syntax) searched in the identity text
  // The compiled expression (is_regex only): RE2 matches in time linear in the
  // text, so no pattern can keep a run busy with the handset powered.
  std::shared_ptr<const re2::RE2> re;
};

// True when the identity text got holds expectation e: the exact text, or a
// match of the expression anywhere in it (bytes as Latin-1 characters).
bool text_holds(const TextExpectation& e, const std::string& got);

// How a measured value is taken from an answer: raw = `width` bytes from
// answer data byte `offset` (after the message id), low byte first unless
// big_endian; value = raw * scale + add.
struct ValueField {
  int offset = 0;           // 0 to 253
  int width = 1;            // 1 to 4 bytes
  bool is_signed = false;   // raw is two's complement
  bool big_endian = false;  // high byte first (the checksums)
  double scale = 1.0;       // never 0
  double add = 0.0;
  bool hex = false;         // shown as hex digits (whole unsigned values only)
  std::string unit;         // "dBm", "mV"; empty: none
};

struct PlanStep {
  StepKind kind = StepKind::kPause;
  std::string name;          // the plan's name, or one made from the type and command
  int line = 0;              // where the step's table starts in the file
  bool stop_on_fail = false; // the plan ends after this step when it fails
  int retries = 0;           // measure and send: tried again up to this many times (0 to 9) when not passed

  // identify
  std::vector<TextExpectation> texts;
  // send and measure: the command and its data bytes (as many as the dictionary says)
  std::string command;
  std::vector<uint8_t> data;
  // send: the answer expected
  int expect_nak = -1;                       // -1: ACK; else the NAK code
  std::optional<std::vector<uint8_t>> reply; // the answer's data bytes, exactly
  // measure
  ValueField field;
  std::optional<double> min, max;  // both ends included
  // trim-backup: the file name ({imei}, {time}); trim-restore: the file and its content
  std::string file;
  TrimBackup backup;
  bool any_imei = false;  // trim-restore: another handset's file is written too
  // pause
  int ms = 0;
  // operator
  std::string question;
  int default_answer = -1;  // -1: none; 1 pass, 0 fail (taken when there is no terminal)
};

struct Plan {
  std::string path;  // the file as named on the command line
  std::string name;  // the plan's name; the file's name when it gives none
  std::string sha256;  // SHA-256 of the plan's text, lower-case hex: two versions of a plan differ in it
  // unattended = true: with no terminal, an operator step takes its default.
  // Without it such a plan is refused when no terminal is there to ask.
  bool unattended = false;
  std::vector<PlanStep> steps;
  // What the check let pass but the technician should know, "path:line:
  // what" each: a restore file without a checksum line.
  std::vector<std::string> warnings;
};

// What the check may look at beyond the plan's text.
struct PlanCheckContext {
  bool terminal = false;  // an operator can answer on the terminal
  // Reads a restore step's file (relative paths as given). Returns false with
  // *error saying why.
  bool (*read_file)(const std::string& path, std::string* text, std::string* error) = nullptr;
};

// Reads and checks the whole plan text of file `path`. Returns true with *out
// set, or false with every problem in *errors, one "path:line: what" each:
// TOML that does not parse, unknown keys and step types, commands not in the
// dictionary (or that would fight the run's own power-up and power-off), the
// wrong number of data bytes, values outside their range, limits that cannot
// hold, a restore file that does not pass its own check, an operator question
// with no terminal unless the plan is unattended and the step has a default,
// retries on a step that is no measure or send.
bool check_plan(const std::string& path, const std::string& text, const PlanCheckContext& ctx, Plan* out,
                std::vector<std::string>* errors);

// The named measurements of the grid and the memory view, as measure = NAME:
// "rssi", "checksum-0" to "checksum-2", "sim-status", "adc-battery-voltage",
// "adc-battery-temperature", "adc-charge-current".
struct NamedMeasurement {
  const char* name;
  const char* command;
  std::vector<uint8_t> data;
  ValueField field;
};
const std::vector<NamedMeasurement>& named_measurements();

}  // namespace kr7q
