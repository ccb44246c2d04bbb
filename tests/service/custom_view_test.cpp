// Custom view (F5) against exact replies: what each entry shows for the bytes
// the handset answers with, where a list stops, and how a failed read is told.
#include <algorithm>
#include <string>
#include <vector>

#include "custom_rig.h"

namespace kr7q::testing {
namespace {

// Runs entries of the view menu against scripted frames and compares what they draw with exact
// text at fixed columns. A test prepares the answers it needs and queues the typed input and keys
// before it calls exec_F5_view, because the call returns only after its key waits have been
// served. The screens in shots_ show a window while it was still open, screen_ shows what is left
// after the return, and the port's frame list shows which requests went out.
class View : public ScriptedCustomRig {
 protected:
  // The answer belongs to the whole request frame, data included, so each action or location a
  // list reads needs a reply of its own.
  void reply(const char* name, const Bytes& data, const Bytes& answer) {
    devices_.reply_to(command_frame(name, data), answer);
  }
  // An HKD answer: source, entry, state.
  void hkd(uint8_t action, const Bytes& answer) { reply("GET_HKD_STATUS", {action}, answer_frame(answer)); }
  // A phone book answer: the location, then tag, length, format, dial string.
  void phb(uint8_t loc, const std::string& tag, uint8_t b20, uint8_t len, uint8_t format, const std::string& ds) {
    // Makes 39 data bytes: location at 0, tag at 1 to 16, length at 17, format at 18, dial string
    // at 19 to 38. A short tag is filled up with blanks, a short dial string with zeros.
    Bytes a = {loc};
    for (size_t i = 0; i < 16; ++i) a.push_back(i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ');
    // Must come after the loop, which has already put a blank or a tag character at index 16.
    a[16] = b20;  // reply byte 20: the tag's last character
    a.push_back(len);
    a.push_back(format);
    for (size_t i = 0; i < 20; ++i) a.push_back(i < ds.size() ? static_cast<uint8_t>(ds[i]) : 0);
    reply("GET_PHB_ENTRY", {loc}, answer_frame(a));
  }
  std::vector<Bytes> sent() const { return devices_.frames(); }
};

// Sources 0 and 4 and states 0 and 1 have names on the screen. Source 7 has none and loses its SRC
// label as well, while state 9 keeps STA and reads UNDEFINED.
TEST_F(View, HkdListStopsAtTheFirstRefusedAction) {
  hkd(1, {0, 12, 0});
  hkd(2, {7, 7, 1});
  hkd(3, {4, 254, 9});
  reply("GET_HKD_STATUS", {4}, nak_frame(0x01));
  any_key();
  custom_.exec_F5_view(0);
  ASSERT_EQ(shots_.shots().size(), 1u);
  const Screen& s = shots_.shots()[0];
  EXPECT_TRUE(shows(s, 22, 6, "1 SRC = DISABLED                ENT = 012  STA = UNLOCKED "));
  EXPECT_TRUE(shows(s, 22, 7, "2 UNDEFINED  ENT = 007  STA = LOCKED           "));
  EXPECT_TRUE(shows(s, 22, 8, "3 SRC = NON VOLATILE IN MOBILE  ENT = 254  STA = UNDEFINED"));
  EXPECT_EQ(s.text(9, 22, 79), std::string(58, ' ')) << "nothing for action 4";
  EXPECT_TRUE(box_at(s, 20, 5, 61, 11));
  EXPECT_EQ(s.text(24), hit_any_key_line());
  EXPECT_EQ(sent().size(), 4u) << "no read after the refused one";
  // The kept screen above was taken during the key wait; this one is read after the return, so the
  // same rows must be blank again.
  EXPECT_EQ(screen_.text(7, 20, 80), std::string(61, ' ')) << "the window is closed";
}

// Format 0x91 gives INF = YES, 0x81 gives NO, and 0x00 or 0xFF leaves it blank. Location 2 reads
// EMPTY although its length byte is 9, and the 0xFF in its tag is still drawn as a character.
TEST_F(View, PhoneBookLinesAndEmptyLocations) {
  phb(1, "HOME", ' ', 4, 0x91, "0123");
  phb(2, "", 0xFF, 9, 0xFF, "");  // an empty location: whatever byte 21 holds
  phb(3, "X", ' ', 20, 0x81, "12345678901234567890");
  phb(4, "Y", ' ', 1, 0x00, "5");
  reply("GET_PHB_ENTRY", {5}, nak_frame(0x01));
  any_key();
  custom_.exec_F5_view(1);
  ASSERT_EQ(shots_.shots().size(), 1u);
  const Screen& s = shots_.shots()[0];
  EXPECT_TRUE(shows(s, 4, 6, "1 AT = HOME              DSL = 004    INF = YES  DS = 0123                "));
  EXPECT_TRUE(shows(s, 4, 7, "2 AT =                \xFF  DSL = EMPTY  INF =     "));
  EXPECT_TRUE(shows(s, 4, 8, "3 AT = X                 DSL = 020    INF = NO   DS = 12345678901234567890"));
  EXPECT_TRUE(shows(s, 4, 9, "4 AT = Y                 DSL = 001    INF =      DS = 5"));
  EXPECT_EQ(s.text(10, 4, 77), std::string(74, ' '));
  EXPECT_TRUE(box_at(s, 2, 5, 77, 8));
}

struct RateCase {
  uint8_t speech;
  std::vector<int> rows_shown;  // rows 12 to 17 with a support line
  // Padded to 19 characters, since it is compared with all of columns 32 to 50.
  const char* order;
};

// Bits 0 to 5 of the speech byte switch on rows 12 to 17: 0x85 has bits 0 and 2, so rows 12 and 14
// show. Bit 7 puts HR first, bit 6 alone puts EFR before HR, and with neither FR comes second.
// 0xC0 has both bits and reads like bit 7 alone.
TEST_F(View, RateEntryShowsSpeechBitsAndOrder) {
  const RateCase cases[] = {
      {0x85, {12, 14}, " HR -> EFR -> FR   "},
      {0x40, {}, " EFR -> HR -> FR   "},
      {0xC0, {}, " HR -> EFR -> FR   "},
      {0x3A, {13, 15, 16, 17}, " EFR -> FR -> HR   "},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.speech);
    shots_.clear();
    reply("GET_RATE_ENTRY", {42}, answer_frame({'2', '6', '2', '0', '1', c.speech}));
    answer({"42"});
    any_key();
    custom_.exec_F5_view(2);
    // The count depends on the digits typed, four screens for 42 but three for the 3 of the
    // failed-read test, so the result is taken from the last one.
    ASSERT_EQ(shots_.shots().size(), 4u);
    const Screen& s = shots_.shots().back();
    EXPECT_TRUE(box_at(s, 30, 10, 25, 10));
    EXPECT_TRUE(shows(s, 32, 11, " MCC & MNC [26201]"));
    const char* lines[6] = {" FR  SPEECH SUPPORT", " HR  SPEECH SUPPORT", " EFR SPEECH SUPPORT",
                            " RESERVED          ", " RESERVED          ", " RESERVED          "};
    for (int row = 12; row <= 17; ++row) {
      const bool shown = std::find(c.rows_shown.begin(), c.rows_shown.end(), row) != c.rows_shown.end();
      EXPECT_EQ(s.text(row, 32, 50), shown ? lines[row - 12] : std::string(19, ' ')) << "row " << row;
    }
    EXPECT_EQ(s.text(18, 32, 50), c.order);
  }
}

TEST_F(View, ChecksumThenPackIdentity) {
  // The checksum arrives low byte first: 0x34, 0x12 is shown as 1234.
  reply("GET_MEDIA_CSUM", {}, answer_frame({0x34, 0x12}));
  reply("GET_MEDIA_ID", {}, answer_frame({'M', 'P', '0', '7', 'X', 'Y', 0}));
  any_key();
  any_key();
  custom_.exec_F5_view(4);
  ASSERT_EQ(shots_.shots().size(), 2u);
  EXPECT_EQ(shots_.shots()[0].text(21, 47, 56), "CSUM: 1234");
  EXPECT_TRUE(box_at(shots_.shots()[0], 45, 20, 25, 3));
  EXPECT_EQ(shots_.shots()[1].text(21, 47, 56), "ID = MP07X");
  EXPECT_EQ(pane_text(screen_), "||||");
}

// A failed read in entries 2, 4 and 5 is shown in the result box; entry 4
// still goes on with the pack identity.
TEST_F(View, FailedReadsGoToTheResultBox) {
  reply("GET_MEDIA_CSUM", {}, nak_frame(0x02));
  reply("GET_MEDIA_ID", {}, answer_frame({'P', 'K', 0}));
  // One key is for the result box of the refused checksum, the other for the identity that follows
  // it.
  any_key();
  any_key();
  custom_.exec_F5_view(4);
  ASSERT_EQ(shots_.shots().size(), 2u);
  EXPECT_EQ(shots_.shots()[0].text(12, 34, 47), " NACK receive ");
  EXPECT_EQ(shots_.shots()[1].text(21, 47, 53), "ID = PK");

  shots_.clear();
  answer({"3"});
  // The gap has to outlast the 4 s time-out; a key typed during the wait for the answer would be
  // dropped before the box asks for one.
  any_key(6000);
  custom_.exec_F5_view(2);  // no answer: time-out after 4 s
  ASSERT_EQ(shots_.shots().size(), 3u);
  EXPECT_EQ(shots_.shots().back().text(12, 34, 44), " Time Out. ");
}

TEST_F(View, EscAtTheRateLocationSendsNothing) {
  answer({"\x1b"});
  custom_.exec_F5_view(2);
  EXPECT_TRUE(sent().empty());
}

// An answer shorter than what an entry reads shows nothing from older frames:
// the pane says so.
TEST_F(View, ShortAnswersAreToldNotShown) {
  reply("GET_MEDIA_CSUM", {}, answer_frame({0x34}));
  reply("GET_MEDIA_ID", {}, answer_frame({'P', 0}));
  any_key();
  any_key();
  custom_.exec_F5_view(4);
  ASSERT_EQ(shots_.shots().size(), 2u);
  EXPECT_NE(pane_text(shots_.shots()[0]).find(" ANSWER TOO SHORT: 1 OF 2 BYTES"), std::string::npos);
  // Looks through all kept screens, so a checksum drawn only for a moment before a key would be
  // found too.
  EXPECT_EQ(shots_.showing(21, "CSUM:"), nullptr);
}

}  // namespace
}  // namespace kr7q::testing
