#pragma once
// The text file of a trim backup: a header with the handset's identity, the
// time, the form of the values and a checksum, then one "ITEM = value" line
// per trim item in the order of the F7 views, each value in the handset's own
// form (a power level of a two-byte handset as its full 16-bit value).
//
//   KR7Q TRIM BACKUP 2
//   time: 2026-12-22T11:00:00+01:00   (local time with its zone; older files
//                                      have "2026-12-22 11:00:00", no zone)
//   imei: 490154203237518
//   ...
//   trim form: two-byte
//   checksum: sha256 3f1c...(64 hex digits)
//
//   MPL5_G = 644
//   ...
//
// Header lines are "key: value" up to the first blank line, each key once. The
// checksum is the SHA-256 of the title line, the "trim form" line and every
// byte after the blank line (the item lines as written), so a changed digit,
// a changed form or title, or a lost line shows. Files written before the
// title was covered hold the SHA-256 of the form line and the item part
// alone: they are still read, and said to be of that older kind. The writer ends every line with a line feed: a
// file whose last line has none was cut short. In the item part blank lines
// and lines starting with '#' are ignored (but count for the checksum).
//
// Files titled "KR7Q TRIM BACKUP 1" (made before the form and the checksum
// were kept) are read too: their values are in the one-byte form whatever
// their header says, and they carry no checksum (one that has a checksum line
// had its title changed, and is refused).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trimcode/trim_items.h"

namespace kr7q {

struct TrimBackup {
  std::vector<std::pair<std::string, std::string>> header;  // key, value, in file order
  TrimForm form = TrimForm::kOneByte;  // the form of the values
  std::vector<int> values;  // by index of trim_items(), one per item, in trim_range(kind, form)
  // What parse_trim_file found about the checksum.
  int checksum_line = 0;          // the line of the checksum; 0: the file has none
  bool checksum_matches = false;  // the checksum agrees with the title, the form and the item lines
  // The checksum agrees only in the older way, without the title (a file of
  // an earlier build); checksum_matches is true then too.
  bool checksum_without_title = false;
  std::string checksum;           // the checksum line's SHA-256 as written (lower-case hex); empty: none
};

// What a backup's checksum came to, as the records name it: "matched",
// "ignored" (it did not match and the file was written anyway), "mismatch"
// or "none" (the file has no checksum line).
const char* checksum_state(const TrimBackup& b, bool ignored);

// The first line of every backup file this station writes, and of the older
// files it still reads.
inline constexpr const char* kTrimFileTitle = "KR7Q TRIM BACKUP 2";
inline constexpr const char* kTrimFileTitleOneByte = "KR7Q TRIM BACKUP 1";

// What a restore says of a file whose checksum leaves out its title.
inline const char* older_checksum_note() {
  return "its checksum, from an earlier version of the station, leaves out the title line (the values and the "
         "trim form are checked)";
}

// The SHA-256 of bytes, in lower-case hex (64 digits); "unavailable" when
// the digest cannot be made.
std::string sha256_hex(std::string_view bytes);

// The value of header key ("" when the file has none).
std::string header_value(const TrimBackup& b, std::string_view key);

// The whole file text (lines end in '\n'): b.header in order, then the
// "trim form" line (from b.form) and the checksum line, the blank line and
// one line per item. b.header must not hold "trim form" or "checksum".
std::string format_trim_file(const TrimBackup& b);

// Reads a whole file text. Returns false with *error naming the line ("line 12:
// unknown item 'MPL20_G'") or what is missing; *out is set only on success.
// Checked: the text ends in a line feed, the title, the header's form (each
// key once) and its imei and trim form, every item known and given once,
// every value a decimal number in its range for the form, no item missing,
// a checksum line's own form, no checksum line under the version-1 title.
// Whether the checksum matches is not an error here: it is reported in
// out->checksum_line, out->checksum_matches and out->checksum_without_title.
bool parse_trim_file(std::string_view text, TrimBackup* out, std::string* error);

}  // namespace kr7q
