// Number parsing of operator input.
#include <cstdint>

#include "console/cons.h"

namespace kr7q {

// Leading blanks, an optional sign, then decimal digits up to the first other
// character. Text without a number stores 0 and returns 0. So does a number
// beyond the 16-bit range (-32768..32767): it is refused rather than cut to
// some other value that would then be sent to the handset.
int Cons::get_num_int(const char* s, int16_t* int_val) {
  auto result = [&](int16_t v, int ok) {
    if (int_val != nullptr) *int_val = v;
    return ok;
  };
  if (s == nullptr) return result(0, 0);
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  if (*s < '0' || *s > '9') return result(0, 0);
  int32_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    if (value > 32768) return result(0, 0);
  }
  if (negative) value = -value;
  if (value > INT16_MAX) return result(0, 0);
  return result(static_cast<int16_t>(value), 1);
}

}  // namespace kr7q
