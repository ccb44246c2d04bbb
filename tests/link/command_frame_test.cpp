// The dictionary front end on its own: entries and data to frames, no port.
#include "link/command_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace kr7q::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const CommandFrame& f) { return Bytes(f.bytes, f.bytes + f.len); }

TEST(CommandFrame, TheEntrysPrefixCarriesItsDataAsTheCountSays) {
  unsigned char param[CommandFrame::kDataRoom] = {0x11, 0x22, 0x33, 0x44};
  const struct {
    const char* what;
    GSM_HH_CODE entry;
    Bytes of_entry;  // frame_of_entry
    Bytes raw_two;   // frame_with_raw, bytes 0 to 1 of the buffer
  } rows[] = {
      {"no data", {"KEY_M_P", "0002013A", 0, 0, 3}, {0x00, 0x02, 0x01, 0x3A}, {0x00, 0x02, 0x01, 0x3A, 0x11, 0x22}},
      {"two data bytes", {"SET", "0080031B", 2, 1, 3}, {0x00, 0x80, 0x03, 0x1B, 0x11, 0x22},
       {0x00, 0x80, 0x03, 0x1B, 0x11, 0x22}},
      {"count beyond prefix and data: zeros", {"PAD", "0080041B", 1, 1, 3}, {0x00, 0x80, 0x04, 0x1B, 0x11, 0x00, 0x00},
       {0x00, 0x80, 0x04, 0x1B, 0x11, 0x22}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(bytes_of(frame_of_entry(r.entry, param)), r.of_entry);
    EXPECT_EQ(bytes_of(frame_with_raw(r.entry, param, 1)), r.raw_two);
  }
  const GSM_HH_CODE none = {"KEY_M_P", "0002013A", 0, 0, 3};
  EXPECT_EQ(bytes_of(frame_with_raw(none, param, -1)), (Bytes{0x00, 0x02, 0x01, 0x3A}));
}

TEST(CommandFrame, DataTheCallerCodedSetsTheCountOrIsRefused) {
  const GSM_HH_CODE trim = {"PRG_TD", "0080011C", 1, 1, 3};  // the prefix carries one byte after the count
  const Bytes two = {0x81, 0x02};
  const Bytes many(253, 0xA5);
  const Bytes too_many(255, 0xA5);
  const struct {
    GSM_HH_CODE entry;
    const Bytes& data;
    bool fits;
    Bytes head;  // the frame's first bytes
    int len;
  } rows[] = {
      {trim, two, true, {0x00, 0x80, 0x03, 0x1C, 0x81, 0x02}, 6},
      {trim, many, true, {0x00, 0x80, 0xFE, 0x1C, 0xA5}, 257},
      {trim, too_many, false, {}, 0},                      // a count of 256
      {{"SHORT", "0080", 0, 1, 3}, two, false, {}, 0},     // no count byte
  };
  for (const auto& r : rows) {
    CommandFrame f;
    EXPECT_EQ(frame_with_data(r.entry, r.data.data(), static_cast<int>(r.data.size()), &f), r.fits) << r.data.size();
    EXPECT_EQ(f.len, r.len);
    EXPECT_EQ(Bytes(f.bytes, f.bytes + r.head.size()), r.head);
  }
}

}  // namespace
}  // namespace kr7q::testing
