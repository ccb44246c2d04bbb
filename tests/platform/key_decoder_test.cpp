// The terminal's bytes, as they come (whole, in pieces, late), into key words.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keymap.h"
#include "platform/keys.h"

namespace kr7q {
namespace {

// The decoder as the terminal builds it for xterm: the table's sequences.
KeyDecoder xterm_decoder(bool utf8 = true) {
  std::vector<std::pair<std::string, uint16_t>> seqs;
  for (const KeyBinding &b : key_bindings())
    if (b.kind == KeyBinding::kSequence) seqs.emplace_back(b.text, b.word);
  return KeyDecoder(std::move(seqs), utf8);
}

// Bytes read at a moment (ms after the start).
struct Piece {
  int64_t at;
  std::string bytes;
};

// Feeds the pieces in order, deciding what is held whenever it falls due
// between them (as the clock's timed source does), then after the last one.
std::vector<uint16_t> decode(const std::vector<Piece> &pieces, bool utf8 = true) {
  KeyDecoder d = xterm_decoder(utf8);
  std::vector<uint16_t> out;
  for (const Piece &p : pieces) {
    while (d.due_ms() <= p.at) d.expire(d.due_ms(), out);
    d.feed(reinterpret_cast<const uint8_t *>(p.bytes.data()), p.bytes.size(), p.at, out);
  }
  while (d.due_ms() != kNever) d.expire(d.due_ms(), out);
  return out;
}

using Words = std::vector<uint16_t>;
constexpr uint16_t kF9 = key::F(9);

TEST(KeyDecoder, WholeSequencesAndCharacters) {
  const struct {
    const char *name;
    std::vector<Piece> in;
    Words out;
  } rows[] = {
      {"F9", {{0, "\033[20~"}}, {kF9}},
      {"F1 as SS3", {{0, "\033OP"}}, {key::F(1)}},
      {"Shift-F4", {{0, "\033[1;2S"}}, {key::ShiftF(4)}},
      {"Ctrl-F9", {{0, "\033[20;5~"}}, {key::CtrlF(9)}},
      {"keypad 5 in application mode", {{0, "\033Ou"}}, {'5'}},
      {"Linux console F1", {{0, "\033[[A"}}, {key::F(1)}},
      {"a burst of keys and F9 in one read",
       {{0, "12\033[A\033OB5\033[20~9"}},
       {'1', '2', key::kUp, key::kDown, '5', kF9, '9'}},
      {"Enter, Backspace, Tab", {{0, "\r\177\t\010"}}, {key::kEnter, key::kBackspace, key::kTab, key::kBackspace}},
      {"UTF-8 e acute (code page 437 0x82)", {{0, "\xC3\xA9"}}, {0x82}},
      {"UTF-8 character in two reads", {{0, "\xC3"}, {5, "\xA9"}}, {0x82}},
      {"a cut UTF-8 character is dropped",
       {{0,
         "\xC3"
         "5"}},
       {'5'}},
      {"Latin-1 byte on a terminal that is not UTF-8", {{0, "\xE9"}}, {0x82}},
      {"other control characters are no keys", {{0, "\001\002a"}}, {'a'}},
      {"a sequence no key sends is dropped whole", {{0, "\033[99~7"}}, {'7'}},
      {"an overlong sequence is dropped to its end", {{0, "\033[1;2;3;4;5;6;7;8;9~7"}}, {'7'}},
  };
  for (const auto &r : rows) {
    const bool utf8 = std::string(r.name).find("Latin-1") == std::string::npos;
    EXPECT_EQ(decode(r.in, utf8), r.out) << r.name;
  }
}

// A link that cuts a key's bytes apart, anywhere: the key still comes whole,
// never as Alt, Esc and characters (F9's tail would press the handset's 2 and
// 0).
TEST(KeyDecoder, ASequenceCutAnywhereIsStillOneKey) {
  const std::string f9 = "\033[20~";
  for (size_t cut = 1; cut < f9.size(); ++cut) {
    for (const int gap : {0, 10, 24, 40, 100, 400, 900}) {
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes, " + std::to_string(gap) + " ms");
      const Words got = decode({{0, f9.substr(0, cut)}, {gap, f9.substr(cut)}});
      // Cut right after the Esc and late, the Esc has been given by then.
      const Words want = cut == 1 && gap >= kEscDelayMs ? Words{key::kEsc, kF9} : Words{kF9};
      EXPECT_EQ(got, want);
    }
  }
  EXPECT_EQ(decode({{0, "\033O"}, {300, "u"}}), Words{'5'}) << "keypad 5 cut after its introducer";
}

TEST(KeyDecoder, AbandonedSequencesAreDroppedWholeNeverReplayed) {
  const struct {
    const char *name;
    std::vector<Piece> in;
    Words out;
  } rows[] = {
      // The rest never comes: nothing at all, and what is typed after the
      // limit counts.
      {"F9 cut, its tail lost", {{0, "\033[20"}, {KeyDecoder::kSequenceLimitMs + 10, "5"}}, {'5'}},
      {"the tail after the limit is typed characters", {{0, "\033[2"}, {KeyDecoder::kSequenceLimitMs, "x"}}, {'x'}},
      // A new key abandons the unfinished one at once: F9 is never held back.
      {"F9 after an unfinished sequence", {{0, "\033[20"}, {50, "\033[20~"}}, {kF9}},
      {"Alt-[ then F9", {{0, "\033["}, {200, "\033[20~"}}, {kF9}},
      {"Ctrl-C ends an unfinished sequence", {{0, "\033[2"}, {5, "\003"}}, {KeyDecoder::kInterrupt}},
      {"Enter ends an unfinished sequence", {{0, "\033O"}, {5, "\r"}}, {key::kEnter}},
  };
  for (const auto &r : rows) EXPECT_EQ(decode(r.in), r.out) << r.name;
}

// Esc alone, Esc and Alt: the same rule as read_escape, in time.
TEST(KeyDecoder, EscAloneEscThenAKeyAndAlt) {
  const struct {
    const char *name;
    std::vector<Piece> in;
    Words out;
  } rows[] = {
      {"Esc alone", {{0, "\033"}}, {key::kEsc}},
      {"Alt-x at once", {{0, "\033x"}}, {key::Alt(0x2D)}},
      {"Alt-1 within the delay", {{0, "\033"}, {kEscDelayMs - 1, "1"}}, {key::Alt(0x78)}},
      {"Esc, then 1 typed later", {{0, "\033"}, {kEscDelayMs, "1"}}, {key::kEsc, '1'}},
      {"Alt with a key the PC has no Alt word for", {{0, "\033;"}}, {}},
      {"Alt with a character outside ASCII", {{0, "\033\xC3\xA9"}}, {}},
      {"Esc, Esc", {{0, "\033\033"}}, {key::kEsc, key::kEsc}},
      {"Esc then Up at once", {{0, "\033\033[A"}}, {key::kEsc, key::kUp}},
      {"Esc then Enter", {{0, "\033\r"}}, {key::kEsc, key::kEnter}},
      {"Esc then Ctrl-C", {{0, "\033\003"}}, {key::kEsc, KeyDecoder::kInterrupt}},
      {"Esc, then O long after: a letter",
       {{0, "\033"}, {KeyDecoder::kSequenceLimitMs + 1, "Ou"}},
       {key::kEsc, 'O', 'u'}},
      {"Esc, then a letter, then [: no sequence", {{0, "\033"}, {100, "a[A"}}, {key::kEsc, 'a', '[', 'A'}},
  };
  for (const auto &r : rows) EXPECT_EQ(decode(r.in), r.out) << r.name;
}

// What is held says when it must be decided, so the clock wakes for it.
TEST(KeyDecoder, SaysWhenWhatItHoldsIsDue) {
  KeyDecoder d = xterm_decoder();
  std::vector<uint16_t> out;
  EXPECT_EQ(d.due_ms(), kNever);
  d.feed(reinterpret_cast<const uint8_t *>("\033"), 1, 1000, out);
  EXPECT_EQ(d.due_ms(), 1000 + kEscDelayMs);
  d.expire(1000 + kEscDelayMs - 1, out);
  EXPECT_TRUE(out.empty()) << "decided before its time";
  d.feed(reinterpret_cast<const uint8_t *>("[2"), 2, 1005, out);
  EXPECT_EQ(d.due_ms(), 1000 + KeyDecoder::kSequenceLimitMs);
  EXPECT_TRUE(d.holding());
  d.expire(1000 + KeyDecoder::kSequenceLimitMs, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(d.holding());
  EXPECT_EQ(d.due_ms(), kNever);
}

// The terminal entry's own strings come first: on an entry where a string
// means another key, that meaning wins.
TEST(KeyDecoder, TheFirstBindingOfASequenceWins) {
  KeyDecoder d({{"\033OQ", '/'}, {"\033OQ", key::F(2)}, {"\033A", key::kUp}}, true);
  std::vector<uint16_t> out;
  d.feed(reinterpret_cast<const uint8_t *>("\033OQ\033A"), 6, 0, out);
  EXPECT_EQ(out, (Words{'/', key::kUp})) << "a two-byte sequence of the entry is no Alt key";
}

}  // namespace
}  // namespace kr7q
