// Arbitrary frames through the three trim value conversions, in a buffer of
// exactly the 260 bytes the callers provide (heap-allocated, so any access
// past it is caught). Checks that a refused frame is left unchanged, that the
// count byte agrees with the result, and that widening a group and narrowing
// it again gives back the values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/trimdata.h"

namespace {

constexpr size_t kBuf = 260;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kr7q::trimdata;
  if (size < 1) return 0;
  const uint8_t op = data[0] % 3;
  std::unique_ptr<unsigned char[]> buf(new unsigned char[kBuf]);
  std::memset(buf.get(), 0, kBuf);
  const size_t n = size - 1 < kBuf ? size - 1 : kBuf;
  std::memcpy(buf.get(), data + 1, n);
  unsigned char before[kBuf];
  std::memcpy(before, buf.get(), kBuf);

  int r = ERROR;
  switch (op) {
    case 0: r = TrimOneToTwoByte(buf.get()); break;
    case 1: r = TrimAllOneToTwoByte(buf.get()); break;
    default: r = TrimTwoToOneByte(buf.get()); break;
  }
  if (r == ERROR) {
    check(std::memcmp(before, buf.get(), kBuf) == 0);
    return 0;
  }
  check(r >= 0);
  const int count = buf[2];
  check(count == r + (op == 0 ? 2 : 1));
  // The header is kept.
  check(buf[0] == before[0] && buf[1] == before[1] && buf[3] == before[3]);
  if (op == 0) check(buf[4] == before[4]);

  if (op == 1) {
    // Narrowing the widened group gives the values back.
    check(TrimTwoToOneByte(buf.get()) == before[2] - 1);
    check(std::memcmp(buf.get(), before, static_cast<size_t>(before[2]) + 3) == 0);
  }
  return 0;
}
