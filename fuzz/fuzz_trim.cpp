// Arbitrary answers and values through the trim value coding, in a buffer of
// exactly the 260 bytes the receive buffer holds (heap-allocated, so any
// access past it is caught). Checks that decoding leaves the answer alone and
// gives a value in range for its form, that coding a value and decoding the
// answer that carries those bytes gives it back, and that a conversion to
// the one-byte form and back loses nothing exactly when it says so.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "trimcode/trim_items.h"

namespace {

constexpr size_t kBuf = 260;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kr7q;
  if (size < 1) return 0;
  const auto kind = static_cast<TrimKind>(data[0] % 4);
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kBuf]);
  std::memset(buf.get(), 0, kBuf);
  const size_t n = size - 1 < kBuf ? size - 1 : kBuf;
  std::memcpy(buf.get(), data + 1, n);
  unsigned char before[kBuf];
  std::memcpy(before, buf.get(), kBuf);

  const std::optional<TrimValue> v = decode_trim_answer(kind, buf.get());
  check(std::memcmp(before, buf.get(), kBuf) == 0);
  if (!v) return 0;
  const auto [lo, hi] = trim_range(kind, v->form);
  check(v->value >= lo && v->value <= hi);
  const int shown = shown_trim_value(kind, *v);
  if (kind != TrimKind::kWord) check(shown >= 0 && shown <= 255);

  // The bytes that write the value, as an answer carries them, decode to it.
  const std::vector<uint8_t> bytes = encode_trim_value(kind, v->form, v->value);
  unsigned char answer[kBuf] = {0x00, 0x80, static_cast<unsigned char>(bytes.size() + 1), 0x1A};
  std::memcpy(answer + 4, bytes.data(), bytes.size());
  const std::optional<TrimValue> again = decode_trim_answer(kind, answer);
  check(again && again->value == v->value && again->form == v->form);

  bool lost = false;
  const int one = convert_trim_value(kind, v->value, v->form, TrimForm::kOneByte, &lost);
  check(one == shown);
  const int back = convert_trim_value(kind, one, TrimForm::kOneByte, v->form);
  check(lost == (back != v->value));
  return 0;
}
