#pragma once
// Texts built into fixed arrays at compile time, for the constant tables of
// trim items and programming entries.
#include <cstddef>
#include <string_view>

namespace kr7q {

// Writes into dst from its start, always NUL-terminated. A text that does not
// fit stops the build (the throw makes the table not a constant expression).
template <size_t N>
class FixedText {
 public:
  constexpr explicit FixedText(char (&dst)[N]) : dst_(dst) { dst_[0] = '\0'; }
  constexpr FixedText& operator<<(std::string_view s) {
    for (char c : s) put(c);
    return *this;
  }
  constexpr FixedText& operator<<(char c) {
    put(c);
    return *this;
  }
  // Blanks up to `width` characters from the start.
  constexpr FixedText& pad_to(size_t width) {
    while (at_ < width) put(' ');
    return *this;
  }

 private:
  constexpr void put(char c) {
    if (at_ + 1 >= N) throw "trim table text too long";
    dst_[at_++] = c;
    dst_[at_] = '\0';
  }
  char (&dst_)[N];
  size_t at_ = 0;
};

// The level numbers 0 to 19 as texts.
inline constexpr std::string_view kLevelText[20] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",
                                                    "7",  "8",  "9",  "10", "11", "12", "13",
                                                    "14", "15", "16", "17", "18", "19"};

}  // namespace kr7q
