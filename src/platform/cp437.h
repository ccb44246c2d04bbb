#pragma once
// Code page 437, the character set of the station's screen cells, and how its
// characters are shown on a terminal: as their Unicode forms when the terminal
// speaks UTF-8, else as plain ASCII stand-ins (box lines as + - = |, shades
// and blocks as #, accented letters as their base letter).
#include <cstdint>

namespace kr7q {

// The Unicode character that CP437 byte c stands for. 0 (an empty cell) is a
// blank; 1 to 31 and 127 are the PC's graphic characters.
char32_t cp437_to_unicode(uint8_t c);

// A printable ASCII character (0x20..0x7E) standing in for c.
char cp437_to_ascii(uint8_t c);

// The CP437 byte of a Unicode character, or -1 when code page 437 has none.
// Blank and the no-break space give 0x20 and 0xFF.
int unicode_to_cp437(char32_t u);

}  // namespace kr7q
