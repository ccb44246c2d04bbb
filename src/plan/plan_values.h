#pragma once
// The values of a test plan: a reading taken from an answer's bytes and shown
// as the plan's field says, and the fields a backup step's file name may hold.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plan/plan.h"

namespace kr7q {

// The lowest and highest reading the field can give (scale and add applied).
std::pair<double, double> reading_range(const ValueField& f);

// The decimals a reading of the field is shown with: the fewest (0 to 6) that
// show every step of scale and add exactly.
int reading_decimals(const ValueField& f);

// The largest magnitude a reading of the field may have to be shown exactly
// with its decimals (a double holds whole numbers exactly up to 2^53).
double largest_shown_exactly(const ValueField& f);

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
// closed; else false with *why. (The name itself is made as the trim-backup
// job makes it, once the IMEI is read.)
bool backup_name_ok(const std::string& pattern, std::string* why);

}  // namespace kr7q
