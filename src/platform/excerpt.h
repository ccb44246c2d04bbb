#pragma once
#include <string>

namespace kr7q {

// A piece of outside text fit to quote in a message on the terminal: at most
// max_chars bytes of it (then "..."), each byte outside printable ASCII written
// as \xNN, so a control byte in a file or a variable can never move the cursor
// or change the terminal's state.
std::string excerpt(const std::string& text, size_t max_chars = 40);

}  // namespace kr7q
