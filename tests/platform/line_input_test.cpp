// The bytes typed while a line station's unit runs: lines for the operator's
// questions and F9, whatever the reads' boundaries.
#include "platform/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kr7q {
namespace {

TEST(TypedDecoderTest, LinesAndF9WhateverTheReadsCutThem) {
  const struct {
    std::vector<std::string> reads;  // what each read(2) gives
    std::vector<std::string> lines;
    int f9;
    std::string echo;
  } rows[] = {
      {{"p\r"}, {"p"}, 0, "p\n"},
      {{"pass\r\n", "f\n"}, {"pass", "f"}, 0, "pass\nf\n"},
      {{"\r", "\n"}, {""}, 0, "\n"},  // CR LF split across reads is one line end
      {{"\n\n"}, {"", ""}, 0, "\n\n"},
      {{"\x1b[20~"}, {}, 1, ""},
      {{"\x1b[2", "0", "~"}, {}, 1, ""},  // a slow link's F9 in three reads
      {{"\x1b[20;2~"}, {}, 0, ""},      // Shift-F9 is no F9
      {{"\x1b[21~p\r"}, {"p"}, 0, "p\n"},  // another key is dropped whole, never its digits
      {{"\x1bOP"}, {}, 0, ""},            // F1 (SS3)
      {{"\x1b", "x", "y\r"}, {"y"}, 0, "y\n"},  // Alt-x dropped with its key
      {{"fx\x7f\x7f" "p\r"}, {"p"}, 0, "fx\b \b\b \bp\n"},
      {{"no\x15yes\r"}, {"yes"}, 0, "no\b\b  \b\byes\n"},
      {{"a\x01\tb\r"}, {"ab"}, 0, "ab\n"},  // other control bytes are dropped
      {{"f\x1b[20~"}, {}, 1, "f"},
  };
  for (const auto& r : rows) {
    TypedDecoder d;
    TypedInput got;
    for (const std::string& read : r.reads) d.feed(read, &got);
    std::string where;
    for (const std::string& read : r.reads) where += "[" + read + "]";
    EXPECT_EQ(got.lines, r.lines) << where;
    EXPECT_EQ(got.f9, r.f9) << where;
    EXPECT_EQ(got.echo, r.echo) << where;
  }
}

TEST(TypedDecoderTest, ClearForgetsAHalfTypedLineAndAnOpenSequence) {
  TypedDecoder d;
  TypedInput got;
  d.feed("pa\x1b[2", &got);
  d.clear();
  d.feed("0~f\r", &got);
  EXPECT_EQ(got.lines, std::vector<std::string>{"0~f"});
  EXPECT_EQ(got.f9, 0);
}

// Between questions the typed text is dropped, but an F9 cut across two reads
// still counts once its rest comes.
TEST(TypedDecoderTest, DropLineKeepsAnF9CutAcrossReads) {
  TypedDecoder d;
  TypedInput got;
  d.feed("pa\x1b[2", &got);
  d.drop_line();
  d.feed("0~f\r", &got);
  EXPECT_EQ(got.lines, std::vector<std::string>{"f"});
  EXPECT_EQ(got.f9, 1);
}

}  // namespace
}  // namespace kr7q
