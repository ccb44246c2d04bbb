#pragma once
// Time stamps and byte texts shared by the session records and the frame trace.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kr7q {

// "2026-12-23T14:03:43.512Z": UTC, to the millisecond, of ms since the Unix epoch.
std::string utc_stamp(int64_t ms);
// "20261223T140343.512Z": the same moment in a form fit for a file name (no colons).
std::string file_stamp(int64_t ms);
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
