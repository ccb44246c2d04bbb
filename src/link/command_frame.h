#pragma once
// The dictionary front end: the frame a dictionary command goes out in, built
// from its entry's prefix and the data the caller gives, rewriting nothing.
// No port and no log: the link sends what these build.
#include <cstdint>

#include "link/dictionary.h"

namespace kr7q {

struct CommandFrame {
  static constexpr int kPrefixRoom = 500;  // the prefix and the entry's data
  static constexpr int kDataRoom = 260;    // raw data after the prefix (the send buffer's size)
  unsigned char bytes[kPrefixRoom + kDataRoom]{};
  int len = 0;
};

// The entry's prefix, then its dlen bytes of param (the send buffer, at
// least kDataRoom bytes). The frame is as long as its count byte says
// (count + 3); bytes neither prefix nor data filled are zeros.
CommandFrame frame_of_entry(const GSM_HH_CODE& entry, const unsigned char* param);

// The entry's prefix with its count byte set for n data bytes (the prefix's
// bytes after the count byte + n), then data[0..n-1]. False, *out untouched,
// when the prefix has no count byte or the frame would not fit (count above
// 255).
bool frame_with_data(const GSM_HH_CODE& entry, const unsigned char* data, int n, CommandFrame* out);

// The entry's prefix, then bytes 0 to length of param (-1: none; length is
// below kDataRoom), the count byte as the prefix has it.
CommandFrame frame_with_raw(const GSM_HH_CODE& entry, const unsigned char* param, int length);

}  // namespace kr7q
