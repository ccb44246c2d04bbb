#pragma once
// The values of a test plan: a reading taken from an answer's bytes and shown
// as the plan's field says, and the name a backup step's file gets.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plan/plan.h"

namespace kr7q {

// The lowest and highest reading the field can give (scale and add applied).
std::pair<double, double> reading_range(const ValueField& f);

// The reading in answer data bytes `data` (after the message id), rounded to
// the decimals it is shown with; nullopt when the answer is too short.
std::optional<double> take_reading(const ValueField& f, const std::vector<uint8_t>& data);

// A reading as the run shows it: as many decimals as scale and add need (0 to
// 6), "1FA0" for a hex field (two digits a byte); no unit.
std::string format_reading(const ValueField& f, double v);

// A measure step's limits as shown: "-95.0 .. -80.0 dBm", ">= 3500", "<= 12",
// "= 1FA0".
std::string format_limits(const PlanStep& s);

// True when a backup name uses only the {imei} and {time} fields, each
// closed; else false with *why.
bool backup_name_ok(const std::string& pattern, std::string* why);
// The backup's file name: {imei} becomes the handset's IMEI with only letters
// and digits kept (a handset's text never steers the path), {time} the UTC
// time as 20261223T140343Z.
std::string backup_name(const std::string& pattern, const std::string& imei, int64_t wall_ms);

}  // namespace kr7q
