#include "link/trimdata.h"

#include <cstring>

namespace kr7q::trimdata {

namespace {

// Every frame has a count byte, so no frame is longer than 255 + 3 bytes; the
// caller's buffer holds 260. Reads and writes stay inside the old and the new
// frame, whatever the count byte says.
constexpr int kFrameMax = 255 + 3;

bool is_handset_frame(const unsigned char* f) { return f[COMMAND_ID_OFFSET] == COMMAND_ID; }

// Writes one value in the two-byte form: v x 4, low byte first.
void put_wide(unsigned char* out, unsigned char v) {
  const int w = v << TWO_BITS;
  out[0] = static_cast<unsigned char>(w & LO_MASK);
  out[1] = static_cast<unsigned char>((w & HI_MASK) >> BITS_IN_BYTE);
}

// Bits 2 to 9 of the 16-bit value (hi, lo).
unsigned char narrow(unsigned char lo, unsigned char hi) {
  return static_cast<unsigned char>(((hi & 0x03) << 6) + ((lo & 0xFC) >> TWO_BITS));
}

// Puts the assembled frame over the old one; bytes of the old frame beyond the
// new end are cleared so no stale value bytes remain behind it.
void write_back(unsigned char* frame, const unsigned char* built, int old_len, int new_len) {
  std::memcpy(frame, built, static_cast<size_t>(new_len));
  if (old_len > new_len) std::memset(frame + new_len, 0, static_cast<size_t>(old_len - new_len));
}

// Widens the values after a header of header_len bytes (count byte included,
// values = count - (header_len - 3)). A widened count above 255 would not fit
// in its byte: such a frame is refused and left as it is.
int widen(unsigned char* frame, int header_len) {
  const int count = frame[BYTE_COUNT_OFFSET];
  const int fixed = header_len - 3;  // message id (and item id) counted in N
  const int values = count - fixed;
  const int new_count = values * TWO_BITS + fixed;
  if (new_count > 255) return ERROR;

  unsigned char built[kFrameMax] = {};
  std::memcpy(built, frame, static_cast<size_t>(header_len));
  for (int i = 0; i < values; ++i) put_wide(built + header_len + i * TWO_BITS, frame[header_len + i]);
  built[BYTE_COUNT_OFFSET] = static_cast<unsigned char>(new_count);
  write_back(frame, built, count + 3, new_count + 3);
  return values * TWO_BITS;
}

}  // namespace

int TrimOneToTwoByte(unsigned char* StrTrimData) {
  if (StrTrimData == nullptr) return ERROR;
  if (StrTrimData[BYTE_COUNT_OFFSET] <= 2 || !is_handset_frame(StrTrimData)) return ERROR;
  return widen(StrTrimData, 5);  // start, channel, count, message id, item id
}

int TrimAllOneToTwoByte(unsigned char* StrTrimData) {
  if (StrTrimData == nullptr) return ERROR;
  if (StrTrimData[BYTE_COUNT_OFFSET] <= 1 || !is_handset_frame(StrTrimData)) return ERROR;
  return widen(StrTrimData, 4);  // start, channel, count, message id
}

int TrimTwoToOneByte(unsigned char* StrTrimData) {
  if (StrTrimData == nullptr) return ERROR;
  const int count = StrTrimData[BYTE_COUNT_OFFSET];
  if (count <= MIN_LENGTH || !is_handset_frame(StrTrimData)) return ERROR;

  constexpr int header_len = 4;
  const int value_bytes = count - 1;
  const int pairs = (value_bytes + 1) / TWO_BITS;  // an odd last byte gets a high byte of 0

  unsigned char built[kFrameMax] = {};
  std::memcpy(built, StrTrimData, header_len);
  for (int i = 0; i < pairs; ++i) {
    const int at = header_len + i * TWO_BITS;
    const unsigned char lo = StrTrimData[at];
    const unsigned char hi = (i * TWO_BITS + 1 < value_bytes) ? StrTrimData[at + 1] : 0;
    built[header_len + i] = narrow(lo, hi);
  }
  built[BYTE_COUNT_OFFSET] = static_cast<unsigned char>(pairs + 1);
  write_back(StrTrimData, built, count + 3, pairs + 1 + 3);
  return pairs;
}

}  // namespace kr7q::trimdata
