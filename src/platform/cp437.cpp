/*
 * Converts between code page 437 bytes, Unicode and ASCII through tables fixed at compile time.
 * Both directions treat 0x20 to 0x7E as plain ASCII and 0x7F as a special case, and use the tables
 * for the rest. A byte indexes its table directly, while a Unicode character is searched for
 * linearly, so the position of an entry is its byte value.
 */
#include "platform/cp437.h"

namespace kr7q {

namespace {

// Unicode forms of 0x00..0x1F, 0x7F and 0x80..0xFF; 0x20..0x7E are ASCII.
constexpr char32_t kLow[32] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

constexpr char32_t kHigh[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// ASCII stand-ins, position for position with the tables above.
constexpr char kLowAscii[] = " oo****oooo?" "?!!*><|!PS_|^v><L-^v";
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsmtFTOd8pen"
    "=+><||/~o..Vn2# ";
static_assert(sizeof kLowAscii == 33 && sizeof kHighAscii == 129);

}  // namespace

char32_t cp437_to_unicode(uint8_t c) {
  if (c < 0x20) return kLow[c];
  if (c == 0x7F) return U'⌂';
  if (c < 0x80) return c;
  // 0xC9 gives kHigh[73], the corner ╔.
  return kHigh[c - 0x80];
}

char cp437_to_ascii(uint8_t c) {
  if (c < 0x20) return kLowAscii[c];
  if (c == 0x7F) return '^';
  if (c < 0x80) return static_cast<char>(c);
  return kHighAscii[c - 0x80];
}

int unicode_to_cp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  if (u == U'⌂') return 0x7F;
  // Starts at 1 because entry 0 is a blank, already answered as 0x20 above.
  for (int i = 1; i < 32; ++i)
    if (kLow[i] == u) return i;
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == u) return 0x80 + i;
  return -1;
}

}  // namespace kr7q
