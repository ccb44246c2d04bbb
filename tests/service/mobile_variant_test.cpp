// The mobile variant dialogue against exact replies: what each option writes
// back for the operator's answers, what it shows, Esc and failures.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "service_rig.h"

namespace kr7q::testing {
namespace {

// The record the handset reports: variant 1, bytes 1 to 4 set (the dialogue
// writes them back as 0), languages 04 01 00, two user keys, byte 9 = 0x5A.
const Bytes kRecord = {1, 9, 9, 9, 9, 0x04, 0x01, 0x00, 2, 0x5A};

class Variant : public ServiceRig {
 protected:
  void SetUp() override {
    open_link();
    devices_.reply_to(command_frame("GET_MOBILE_VAR_7Q"), answer_frame(kRecord), 5);
  }
  // The frames after the read: the write, if any.
  std::vector<Bytes> written() const {
    std::vector<Bytes> f = devices_.frames();
    EXPECT_FALSE(f.empty());
    if (!f.empty()) {
      EXPECT_EQ(f.front(), command_frame("GET_MOBILE_VAR_7Q"));
    }
    return f.empty() ? f : std::vector<Bytes>(f.begin() + 1, f.end());
  }
};

struct VariantCase {
  const char* name;
  int option;
  uint16_t first_key;                // at the question (option 4: Press Any key)
  std::vector<const char*> answers;  // each ends with Enter; "\x1b" is Esc
  std::vector<Bytes> written;
};
std::ostream& operator<<(std::ostream& os, const VariantCase& c) { return os << c.name; }

Bytes record(uint8_t var, uint8_t x6, uint8_t x7, uint8_t x8, uint8_t keys) {
  return command_frame("PRG_MOBILE_VAR_7Q", {var, 0, 0, 0, 0, x6, x7, x8, keys, 0x5A});
}

class VariantCases : public Variant, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(VariantCases, WritesTheRecordBack) {
  const VariantCase& c = GetParam();
  devices_.reply_to(c.written.empty() ? Bytes{} : c.written.front(), kAck, 5);
  keys_.press(c.first_key);
  answer({});
  for (const char* a : c.answers) answer({a});
  variant_.prg_Mob_Var_opt(c.option);
  EXPECT_EQ(written(), c.written);
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
  // The record and the question are gone (the prompts on row 21 stay until
  // the calling entry clears the pane).
  for (int r : {19, 20, 22, 23, 24}) EXPECT_EQ(screen_.text(r, 35, 79), std::string(45, ' ')) << r;
}

const VariantCase kCases[] = {
    // Any key keeps the record; bytes 1 to 4 go back as 0, byte 9 as read.
    {"ViewOnly", 4, key::kEsc, {}, {record(1, 0x04, 0x01, 0x00, 2)}},
    {"UserKeysKept", 1, key::Char('Y'), {}, {record(1, 0x04, 0x01, 0x00, 2)}},
    {"UserKeysChanged", 1, key::Char('N'), {"3"}, {record(1, 0x04, 0x01, 0x00, 3)}},
    {"VariantN4", 2, key::Char('n'), {"4"}, {record(4, 0x04, 0x01, 0x00, 2)}},
    {"VariantEmptyFieldIsZero", 2, key::Char('N'), {""}, {record(0, 0x04, 0x01, 0x00, 2)}},
    {"VariantEsc", 2, key::Char('N'), {"\x1b"}, {}},
    {"LanguagesFF000F", 3, key::Char('N'), {"255", "0", "15"}, {record(1, 0xFF, 0x00, 0x0F, 2)}},
    // Stored as the low 8 bits: 300 is 0x2C.
    {"LanguagesLowByte", 3, key::Char('N'), {"300", "1", "0"}, {record(1, 0x2C, 0x01, 0x00, 2)}},
    {"LanguagesEscAtTheLast", 3, key::Char('N'), {"255", "0", "\x1b"}, {}},
    {"LanguagesKeptOnEnter", 3, key::kEnter, {}, {record(1, 0x04, 0x01, 0x00, 2)}},
};
INSTANTIATE_TEST_SUITE_P(Options, VariantCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Variant, ShowsTheRecordAndTheQuestionThenAsksAlone) {
  devices_.reply_to(record(1, 0x04, 0x01, 0x00, 1), kAck, 5);
  keys_.press(key::Char('n'));
  answer({"1"});
  variant_.prg_Mob_Var_opt(1);
  ASSERT_GE(shots_.shots().size(), 2u);
  const Screen& asked = shots_.shots()[0];
  const char* rows[] = {"Var           [ 1 ]", "Lang x6       [ 4 ]", "Lang x7       [ 1 ]",
                        "Lang x8       [ 0 ]", "User Def Keys [ 2 ]"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(asked.text(19 + i, 35, 53), rows[i]);
  EXPECT_EQ(asked.text(24, 35, 79), "Use current options ?? [N or any key for Yes]");
  const Screen& prompt = shots_.shots()[1];
  EXPECT_EQ(prompt.text(21, 35, 79), "     User Def Key [0 - 3][ ]                 ");
  EXPECT_EQ(prompt.text(19, 35, 79), std::string(45, ' '));
}

TEST_F(Variant, OptionFourSaysPressAnyKey) {
  devices_.reply_to(record(1, 0x04, 0x01, 0x00, 2), kAck, 5);
  keys_.press(key::Char('x'));
  variant_.prg_Mob_Var_opt(4);
  ASSERT_EQ(shots_.shots().size(), 1u);
  EXPECT_EQ(shots_.shots()[0].text(24, 35, 47), "Press Any key");
}

// A failed write is shown in the result box.
TEST_F(Variant, RefusedWriteShowsTheResultBox) {
  devices_.reply_to(record(1, 0x04, 0x01, 0x00, 2), nak_frame(0x02), 5);
  keys_.press(key::Char('Y'));
  keys_.press(key::kSpace);
  variant_.prg_Mob_Var_opt(1);
  const Screen* s = shots_.showing(24, "HIT ANY KEY");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text(12, 34, 47), " NACK receive ");
  EXPECT_EQ(written().size(), 1u);
}

// An answer that holds fewer bytes than the record is not written back.
class VariantShort : public ServiceRig {};

TEST_F(VariantShort, WritesNothing) {
  open_link();
  // A whole earlier frame in the receive buffer, then the short answer.
  devices_.reply_to(command_frame("STATUS"), answer_frame(Bytes(12, 0x77)), 5);
  ASSERT_EQ(sfa_.sfa_send("STATUS", 0), Sfa::kDone);
  devices_.reply_to(command_frame("GET_MOBILE_VAR_7Q"), answer_frame({1, 0, 0, 0, 0, 4, 1}), 5);
  keys_.press(key::kSpace);
  variant_.prg_Mob_Var_opt(1);
  const Screen* s = shots_.showing(24, "HIT ANY KEY");
  ASSERT_NE(s, nullptr);
  EXPECT_NE(pane_text(*s).find("ANSWER TOO SHORT: 7 OF 9 BYTES"), std::string::npos);
  EXPECT_NE(pane_text(*s).find("VARIANT NOT WRITTEN"), std::string::npos);
  EXPECT_EQ(devices_.frames().back(), command_frame("GET_MOBILE_VAR_7Q"));
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
}

// The items end with data byte 8: an answer of nine bytes is a whole record,
// and the byte after the items goes back as the handset gave it or, when it
// gave none, as 0 (never a byte left from an older, longer frame).
struct ByteNineCase {
  const char* name;
  Bytes answer;
  uint8_t byte9;
};
std::ostream& operator<<(std::ostream& os, const ByteNineCase& c) { return os << c.name; }

class VariantAnswerLength : public ServiceRig, public ::testing::WithParamInterface<ByteNineCase> {};

TEST_P(VariantAnswerLength, NineBytesAreEnough) {
  const ByteNineCase& c = GetParam();
  open_link();
  devices_.reply_to(command_frame("STATUS"), answer_frame(Bytes(12, 0x77)), 5);
  ASSERT_EQ(sfa_.sfa_send("STATUS", 0), Sfa::kDone);
  devices_.reply_to(command_frame("GET_MOBILE_VAR_7Q"), answer_frame(c.answer), 5);
  const Bytes want = command_frame("PRG_MOBILE_VAR_7Q", {1, 0, 0, 0, 0, 0x04, 0x01, 0x00, 2, c.byte9});
  devices_.reply_to(want, kAck, 5);
  keys_.press(key::Char('Y'));
  variant_.prg_Mob_Var_opt(MobileVariant::kUserKeys);
  EXPECT_EQ(devices_.frames().back(), want);
  EXPECT_FALSE(pane_has("TOO SHORT"));
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, VariantAnswerLength,
    ::testing::Values(ByteNineCase{"NineBytes", {1, 9, 9, 9, 9, 0x04, 0x01, 0x00, 2}, 0x00},
                      ByteNineCase{"TenBytes", {1, 9, 9, 9, 9, 0x04, 0x01, 0x00, 2, 0x5A}, 0x5A},
                      ByteNineCase{"ElevenBytes", {1, 9, 9, 9, 9, 0x04, 0x01, 0x00, 2, 0x5A, 0x33}, 0x5A}),
    [](const auto& info) { return std::string(info.param.name); });

// A read that is not answered: the result box, and no record is written.
class VariantUnanswered : public ServiceRig {};

TEST_F(VariantUnanswered, WritesNothing) {
  open_link();
  keys_.press(key::kSpace, 8000);
  variant_.prg_Mob_Var_opt(2);
  const Screen* s = shots_.showing(24, "HIT ANY KEY");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->text(12, 34, 44), " Time Out. ");
  EXPECT_EQ(devices_.frames(), std::vector<Bytes>{command_frame("GET_MOBILE_VAR_7Q")});
}

}  // namespace
}  // namespace kr7q::testing
