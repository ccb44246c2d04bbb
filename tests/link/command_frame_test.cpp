// The dictionary front end on its own: entries and data to frames, no port.
#include "link/command_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link_log.h"
#include "link/sfa_fixture.h"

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

// The front end the link sends through: the send buffer keeps what a shorter
// load does not cover, names are looked up in any case (an unknown one is
// logged), and a frame that cannot be built is refused with its log line and
// the record's words.
class CommandFrontTest : public SfaTest {};

TEST_F(CommandFrontTest, NamesBecomeFramesFromTheBufferOrAreRefusedSayingWhy) {
  CommandFront front(log_);
  front.load(Bytes{0x11, 0x22, 0x33});
  front.load(Bytes{0x44});
  EXPECT_EQ(Bytes(front.send_buffer().begin(), front.send_buffer().begin() + 4), (Bytes{0x44, 0x22, 0x33, 0x00}));

  mark();
  const int set = front.index_of("prg_td_ioft_g");
  ASSERT_GE(set, 0);
  EXPECT_EQ(bytes_of(front.entry_frame(gsm_hh[set])), (Bytes{0x00, 0x80, 0x03, 0xA1, 0x80, 0x44}));
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(front.index_of("NO_SUCH_CMD"), -1);
  EXPECT_EQ(front.index_of(nullptr), -1);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"SFA:COMMAND UNKNOWN : NO_SUCH_CMD", "SFA:COMMAND UNKNOWN : "}));

  const GSM_HH_CODE& media = gsm_hh[front.index_of("PRG_MEDIA")];
  const Bytes many(300, 0xA5);
  const struct {
    const char* what;
    bool raw;
    int n;  // raw: the buffer's last byte sent; else data bytes
    bool built;
    const char* why;
    const char* log;
  } rows[] = {
      {"the whole buffer", true, 259, true, "", nullptr},
      {"past the buffer", true, 260, false, "too many data bytes", "SFA:PRG_MEDIA NOT SENT : 261 DATA BYTES, AT MOST 260 FIT"},
      {"data that fits", false, 2, true, "", nullptr},
      {"data past a frame", false, 300, false, "too many data bytes for one frame",
       "SFA:PRG_TD_IOFT_G NOT SENT : 300 DATA BYTES DO NOT FIT IN ONE FRAME"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    mark();
    CommandFrame f;
    const char* why = "";
    const bool built = r.raw ? front.raw_frame("PRG_MEDIA", media, r.n, &f, &why)
                             : front.data_frame("PRG_TD_IOFT_G", gsm_hh[set], many.data(), r.n, &f, &why);
    EXPECT_EQ(built, r.built);
    EXPECT_EQ(std::string(why), r.why);
    EXPECT_EQ(log_lines(), r.log ? std::vector<std::string>{r.log} : std::vector<std::string>{});
  }
}

// The log's lines of a frame sent: a byte a line, then the name; a raw frame
// shows its prefix first.
TEST_F(CommandFrontTest, FramesSentAreLoggedByteByByteThenByName) {
  CommandFront front(log_);
  front.load(Bytes{0x02, 0xC0, 0x07});
  const GSM_HH_CODE& media = gsm_hh[front.index_of("PRG_MEDIA")];
  mark();
  CommandFrame f;
  const char* why = "";
  ASSERT_TRUE(front.raw_frame("PRG_MEDIA", media, 2, &f, &why));
  front.log_raw_sent("PRG_MEDIA", media, 2);
  front.log_sent("PRG_MEDIA", f);
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"# SEND DATA: 0080", "# SEND DATA  0 : 02", "# SEND DATA  1 : C0",
                                      "# SEND DATA  2 : 07", "PRG_MEDIA", "# SEND DATA  0 : 00",
                                      "# SEND DATA  1 : 80", "# SEND DATA  2 : 02", "# SEND DATA  3 : C0",
                                      "# SEND DATA  4 : 07", "PRG_MEDIA"}));
}

// The byte lines are written without printf: they read exactly as printf's
// "%2d" and "%02X" would write them, for every index a frame can have.
TEST_F(CommandFrontTest, ByteLinesReadAsPrintfWouldWriteThem) {
  mark();
  std::vector<std::string> want;
  for (int i = 0; i < CommandFrame::kPrefixRoom + CommandFrame::kDataRoom; ++i) {
    const auto b = static_cast<uint8_t>(i * 37 + 11);
    char line[64];
    std::snprintf(line, sizeof line, "# SEND DATA %2d : %02X", i, b);
    want.push_back(line);
    log_sent_byte(log_, i, b);
  }
  for (const int b : {0x00, 0x0F, 0xA5, 0xFF}) {
    char line[64];
    std::snprintf(line, sizeof line, "                    # RECV DATA: %02X   ", b);
    want.push_back(line);
    log_hex_byte(log_, "                    # RECV DATA: ", static_cast<uint8_t>(b), "   ");
  }
  EXPECT_EQ(log_lines(), want);
}

}  // namespace
}  // namespace kr7q::testing
