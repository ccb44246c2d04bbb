// Number parsing of operator input.
#include <cstdint>
#include <string>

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

bool Cons::whole_number(const char* s) {
  if (s == nullptr) return false;
  while (*s == ' ') ++s;
  if (*s == '\0') return true;
  if (*s == '-' || *s == '+') ++s;
  if (*s < '0' || *s > '9') return false;
  while (*s >= '0' && *s <= '9') ++s;
  while (*s == ' ') ++s;
  return *s == '\0';
}

bool Cons::number_field(const char* field, int16_t* value) {
  if (whole_number(field)) {
    get_num_int(field, value);
    return true;
  }
  std::string typed = field == nullptr ? "" : field;
  typed.erase(typed.find_last_not_of(' ') + 1);
  typed.erase(0, typed.find_first_not_of(' '));
  win_disp_ext((" NOT A NUMBER: " + typed + " ").c_str());
  win_disp_ext(" NOTHING SENT ");
  err_disp("                    HIT ANY KEY", 0);
  return false;
}

}  // namespace kr7q
