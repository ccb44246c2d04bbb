// Frames of dictionary commands.
#include "link/command_frame.h"

#include <cstring>

namespace kr7q {

CommandFrame frame_of_entry(const GSM_HH_CODE& entry, const unsigned char* param) {
  CommandFrame f;
  // The dictionary keeps prefix and data short; the bounds only guard
  // against a malformed entry.
  const int prefix_len = prefix_bytes(entry.useri, f.bytes, CommandFrame::kPrefixRoom);
  int dlen = entry.dlen;
  if (dlen < 0) dlen = 0;
  if (dlen > CommandFrame::kDataRoom) dlen = CommandFrame::kDataRoom;
  if (dlen > CommandFrame::kPrefixRoom - prefix_len) dlen = CommandFrame::kPrefixRoom - prefix_len;
  std::memcpy(f.bytes + prefix_len, param, static_cast<size_t>(dlen));
  f.len = f.bytes[2] + 3;
  return f;
}

bool frame_with_data(const GSM_HH_CODE& entry, const unsigned char* data, int n, CommandFrame* out) {
  CommandFrame f;
  const int prefix_len = prefix_bytes(entry.useri, f.bytes, CommandFrame::kPrefixRoom);
  // The count byte covers what the prefix carries after it and the data.
  const int count = prefix_len - 3 + n;
  if (prefix_len < 3 || n < 0 || count > 255 || prefix_len + n > CommandFrame::kPrefixRoom) return false;
  f.bytes[2] = static_cast<unsigned char>(count);
  if (n > 0) std::memcpy(f.bytes + prefix_len, data, static_cast<size_t>(n));
  f.len = count + 3;
  *out = f;
  return true;
}

CommandFrame frame_with_raw(const GSM_HH_CODE& entry, const unsigned char* param, int length) {
  CommandFrame f;
  if (length < -1) length = -1;
  if (length >= CommandFrame::kDataRoom) length = CommandFrame::kDataRoom - 1;
  const int plen = prefix_bytes(entry.useri, f.bytes, CommandFrame::kPrefixRoom);
  std::memcpy(f.bytes + plen, param, static_cast<size_t>(length + 1));
  f.len = plen + length + 1;
  return f;
}

}  // namespace kr7q
