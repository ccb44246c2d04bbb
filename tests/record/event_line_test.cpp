// The one-pass look at a record line: it must call a line damaged exactly when
// a full JSON reader refuses it (or reads something that is no event), and
// hand out the fields as that reader would.
#include "record/event_line.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kr7q {
namespace {

using nlohmann::json;

// What a full JSON reader makes of a line: "" for an event, else the reason.
std::string reference(const std::string& line) {
  const json j = json::parse(line, nullptr, false);
  if (j.is_discarded()) return "not JSON";
  if (!j.is_object() || !j.contains("t") || !j["t"].is_string() || !j.contains("event") || !j["event"].is_string())
    return "not an event (needs \"t\" and \"event\")";
  return "";
}

TEST(EventLineTest, DamagedExactlyWhenAJsonReaderSaysSo) {
  const std::string lines[] = {
      R"({"t":"2026-12-22T10:00:00.000Z","event":"command","name":"SET_PL5","result":"nak","nak_code":1})",
      R"(  {"t" : "x" , "event" : "end" , "how" : "power-off"}  )",
      "{\"t\":\"x\",\"event\":\"end\"}\r",
      R"({"t":"x","event":"session","n":[1,-2.5e3,{"a":[true,false,null,{}]},[]],"o":{}})",
      R"({"t":"x","event":"e","s":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00"})",
      "{\"t\":\"x\",\"event\":\"e\",\"s\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}",
      R"({"t":"x","\u0065vent":"escaped key"})",
      R"({"t":"x","event":"e","big":1e308,"small":1e-400,"long":123456789012345678901234567890})",
      R"({"t":"x","event":"e","zero":-0,"frac":0.5,"exp":1E+2})",
      R"({"t":"x","event":1})",
      R"({"t":"x"})",
      R"([1,2])",
      R"("text")",
      "5",
      "null",
      R"({"t":"x","event":"e",})",
      R"({"t":"x","event":"e"} x)",
      R"({"t":"x","event":"e"}{})",
      R"({"t":"x","event":"e")",
      R"({"t":"x","event":"e","n":01})",
      R"({"t":"x","event":"e","n":1.})",
      R"({"t":"x","event":"e","n":-})",
      R"({"t":"x","event":"e","n":1e})",
      R"({"t":"x","event":"e","n":1e400})",
      R"({"t":"x","event":"e","n":-1e400})",
      R"({"t":"x","event":"e","n":+1})",
      R"({"t":"x","event":"e","n":tru})",
      R"({"t":"x","event":"e","s":"\x"})",
      R"({"t":"x","event":"e","s":"\u12G4"})",
      R"({"t":"x","event":"e","s":"\uD83D"})",
      R"({"t":"x","event":"e","s":"\uDE00"})",
      R"({"t":"x","event":"e","s":"\uD83D\u0041"})",
      "{\"t\":\"x\",\"event\":\"e\",\"s\":\"tab\there\"}",
      std::string("{\"t\":\"x\",\"event\":\"e\",\"s\":\"nul\0\"}", 32),
      "{\"t\":\"x\",\"event\":\"e\",\"s\":\"\xC0\xAF\"}",      // overlong
      "{\"t\":\"x\",\"event\":\"e\",\"s\":\"\xED\xA0\x80\"}",  // a surrogate in UTF-8
      "{\"t\":\"x\",\"event\":\"e\",\"s\":\"\xF4\x90\x80\x80\"}",  // above U+10FFFF
      "{\"t\":\"x\",\"event\":\"e\",\"s\":\"\xE2\x82\"}",  // cut short
      "{\"t\":\"x\",\"event\":\"e\",\"s\":\"\xFF\"}",
      R"({"t":"2026-12-22T09:00:0)",
      "   ",
      "[[[[[[[[[[",
      R"({"t":"x","event":"e","a":[1,]})",
      R"({"t":"x","event":"e","a":[1 2]})",
      R"({"t":"x","event":"e","o":{"k"}})",
      R"({"t":"x","event":"e","o":{1:2}})",
      R"({'t':"x","event":"e"})",
  };
  EventLine e;
  for (const std::string& l : lines) {
    std::string why;
    const bool ok = e.scan(l, &why);
    EXPECT_EQ(ok ? "" : why, reference(l)) << l;
  }
}

TEST(EventLineTest, FieldsAreReadAsAJsonReaderReadsThem) {
  EventLine e;
  std::string why;
  ASSERT_TRUE(e.scan(R"({"t":"T1","event":"identity","imei":"3537\u0002\u00e9","t":"T2","n":17,)"
                     R"("neg":-1,"f":1.5,"s":"17","imei2":"\u20ac"})",
                     &why))
      << why;
  EXPECT_EQ(e.kind(), "identity");
  EXPECT_EQ(e.stamp(), "T2");  // a later duplicate wins
  EXPECT_EQ(e.text("imei"), std::string("3537\x02\xE9"));  // characters up to U+00FF are bytes
  EXPECT_EQ(e.text("imei2"), "?");
  EXPECT_EQ(e.text("n"), "");      // not a string
  EXPECT_EQ(e.text("missing"), "");
  EXPECT_EQ(e.count("n"), 17);
  EXPECT_EQ(e.count("neg"), std::nullopt);
  EXPECT_EQ(e.count("f"), std::nullopt);
  EXPECT_EQ(e.count("s"), std::nullopt);
  // Members of nested objects are not the event's.
  ASSERT_TRUE(e.scan(R"({"t":"T","event":"e","inner":{"result":"nak"}})", &why));
  EXPECT_EQ(e.text("result"), "");
}

}  // namespace
}  // namespace kr7q
