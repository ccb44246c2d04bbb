#pragma once
// Time stamps and byte texts shared by the session records and the frame trace.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kr7q {

// "2026-12-23T14:03:43.512Z": UTC, to the millisecond, of ms since the Unix epoch.
std::string utc_stamp(int64_t ms);
// "20261223T140343.512Z": the same moment in a form fit for a file name (no colons).
std::string file_stamp(int64_t ms);
// The moment a stamp with its zone names, in ms since the Unix epoch:
// "2026-12-23T14:03:43.512Z" (as utc_stamp writes), "2026-12-23T15:03:43+01:00",
// "2026-12-23T14:03Z"; seconds and their fraction (1 to 9 digits, cut to the
// millisecond) may be left out, a blank may stand for the T, the zone is Z or
// +HH:MM / -HH:MM (or +HHMM). nullopt for anything else, a zone missing included.
std::optional<int64_t> parse_stamp(std::string_view text);
// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar
// (negative before it); month 1 to 12, day 1 to 31 (not checked against the month).
int64_t days_from_civil(int year, int month, int day);

// Bytes as upper-case hex pairs separated by one blank ("00 80 01 10"); "" for none.
std::string hex_bytes(const uint8_t* bytes, size_t n);
// Handset bytes as a text for JSON: each byte becomes the character of the same
// number (Latin-1), so the writer escapes every byte outside printable ASCII as
// \u00XX and the bytes can be read back exactly.
std::string latin1_text(const uint8_t* bytes, size_t n);
std::string latin1_text(const std::string& bytes);
// The reverse of latin1_text: characters U+0000 to U+00FF back to their bytes;
// others become '?'.
std::string latin1_bytes(const std::string& utf8);

// A screen text without the blanks, carriage returns and line feeds at its ends
// (" SFA RESPONSE FAIL \n\r" gives "SFA RESPONSE FAIL").
std::string trimmed(const std::string& s);

}  // namespace kr7q
