#pragma once
// The text file of a trim backup: a header with the handset's identity and
// the time, then one "ITEM = value" line per trim item in the order of the F7
// views (values in the one-byte form, as F7 shows them).
//
//   KR7Q TRIM BACKUP 1
//   time: 2026-12-22 10:00:00
//   imei: 490154203237518
//   ...
//
//   MPL5_G = 161
//   ...
//
// Header lines are "key: value" up to the first blank line; in the item part
// blank lines and lines starting with '#' are ignored.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trim/trim_data.h"

namespace kr7q {

struct TrimBackup {
  std::vector<std::pair<std::string, std::string>> header;  // key, value, in file order
  std::vector<int> values;  // by index of TrimData::trim_items(), one per item
};

// The first line of every backup file.
inline constexpr const char* kTrimFileTitle = "KR7Q TRIM BACKUP 1";

// The range a value of this kind may take in the file, both ends included:
// 0 to 255, a word -32768 to 32767.
std::pair<int, int> trim_range(TrimKind kind);

// The value of header key ("" when the file has none).
std::string header_value(const TrimBackup& b, std::string_view key);

// The whole file text (lines end in '\n'). b.values holds every item.
std::string format_trim_file(const TrimBackup& b);

// Reads a whole file text. Returns false with *error naming the line ("line 12:
// unknown item 'MPL20_G'") or what is missing; *out is set only on success.
// Checked: the title, the header's form and its imei, every item known and
// given once, every value a decimal number in its range, no item missing.
bool parse_trim_file(std::string_view text, TrimBackup* out, std::string* error);

}  // namespace kr7q
