#pragma once
#include <string>
#include <string_view>

namespace kr7q {

// A piece of outside text fit to quote in a message on the terminal: at most
// max_chars bytes of it (then "..."), each byte outside printable ASCII written
// as \xNN, so a control byte in a file or a variable can never move the cursor
// or change the terminal's state.
std::string excerpt(const std::string& text, size_t max_chars = 40);

// text without the blanks at its ends: spaces, tabs, carriage returns, line
// feeds and NULs (the padding of the handset's fixed-width texts). The one
// trimmer of the station: the handset's texts, screen texts, file lines.
std::string_view trim_blanks(std::string_view text);
// The same, as a string of its own (" SFA RESPONSE FAIL \n\r" gives
// "SFA RESPONSE FAIL").
std::string trimmed(std::string_view text);

}  // namespace kr7q
