// The plan's check: everything wrong is found before anything is powered,
// each problem with the file and the line it is on.
#include "plan_fixture.h"
#include "trimcode/trim_items.h"

namespace kr7q::testing {
namespace {

using PlanCheckTest = PlanFixture;

TEST_F(PlanCheckTest, AGoodPlanGivesEveryStepItsFields) {
  write("golden.trim", "");  // not read: only a restore step reads its file
  const Plan p = plan(R"(name = "line 3"
stop-on-fail = true
unattended = true

[[step]]
type = "identify"
software-version = "KR7Q01/23/07/R0150B"
imei = { regex = "^49" }

[[step]]
type = "send"
command = "set_pl"
data = [0x05]
nak = 1
stop-on-fail = false
retries = 3

[[step]]
type = "measure"
name = "battery"
command = "GET_ADC"
data = [0]
offset = 0
width = 2
signed = true
scale = 0.01
add = -1
unit = "V"
min = 3.3
max = 4.2

[[step]]
type = "measure"
measure = "checksum-1"
equals = 0x3C21

[[step]]
type = "trim-backup"
file = "{imei}-{time}.trim"

[[step]]
type = "pause"
ms = 250

[[step]]
type = "operator"
question = "Backlight on?"
default = "fail"
)");
  ASSERT_EQ(p.steps.size(), 7u);
  EXPECT_EQ(p.name, "line 3");
  EXPECT_TRUE(p.unattended);
  const PlanStep& id = p.steps[0];
  EXPECT_EQ(id.kind, StepKind::kIdentify);
  EXPECT_EQ(id.line, 5);
  EXPECT_EQ(id.retries, 0);
  EXPECT_TRUE(id.stop_on_fail) << "the plan's default";
  ASSERT_EQ(id.texts.size(), 2u);
  EXPECT_EQ(id.texts[0].field, "software-version");
  EXPECT_FALSE(id.texts[0].is_regex);
  EXPECT_TRUE(id.texts[1].is_regex);
  const PlanStep& send = p.steps[1];
  EXPECT_EQ(send.command, "SET_PL") << "the dictionary's spelling";
  EXPECT_EQ(send.data, std::vector<uint8_t>{5});
  EXPECT_EQ(send.expect_nak, 1);
  EXPECT_FALSE(send.stop_on_fail);
  EXPECT_EQ(send.retries, 3);
  EXPECT_EQ(send.name, "send SET_PL");
  const PlanStep& m = p.steps[2];
  EXPECT_EQ(m.name, "battery");
  EXPECT_EQ(m.field.width, 2);
  EXPECT_TRUE(m.field.is_signed);
  EXPECT_DOUBLE_EQ(m.field.scale, 0.01);
  EXPECT_EQ(*m.min, 3.3);
  EXPECT_EQ(*m.max, 4.2);
  const PlanStep& sum = p.steps[3];
  EXPECT_EQ(sum.command, "GET_CHK_S_01");
  EXPECT_TRUE(sum.field.hex && sum.field.big_endian);
  EXPECT_EQ(*sum.min, 0x3C21);
  EXPECT_EQ(*sum.max, 0x3C21);
  EXPECT_EQ(sum.name, "measure checksum-1");
  EXPECT_EQ(p.steps[4].file, "{imei}-{time}.trim");
  EXPECT_EQ(p.steps[5].ms, 250);
  EXPECT_EQ(p.steps[6].default_answer, 0);
}

TEST_F(PlanCheckTest, EachProblemIsRefusedWithItsLine) {
  write("damaged.trim", "KR7Q TRIM BACKUP 1\nimei: 1\n\nMPL5_G = 999\n");
  struct Case {
    std::string text;
    std::string error;  // the start of one of the problems found
  };
  const std::string send = "[[step]]\ntype = \"send\"\n";
  const std::string measure = "[[step]]\ntype = \"measure\"\n";
  const Case cases[] = {
      {"nmae = \"x\"\n[[step]]\ntype = \"pause\"\nms = 1\n",
       "plan.toml:1: unknown key 'nmae' (a plan has name, description, stop-on-fail, unattended and [[step]] tables)"},
      {"name = \"empty\"\n", "plan.toml:1: the plan has no steps (each step is a [[step]] table)"},
      {"[[step]]\nms = 5\n",
       "plan.toml:1: the step has no type (identify, send, measure, trim-backup, trim-restore, pause, operator)"},
      {"[[step]]\ntype = \"wait\"\n",
       "plan.toml:2: unknown step type 'wait' (identify, send, measure, trim-backup, trim-restore, pause, operator)"},
      {send + "comand = \"SET_PL5\"\n",
       "plan.toml:3: unknown key 'comand' in a send step (type, name, stop-on-fail, retries, command, data, nak, "
       "reply)"},
      {send + "command = \"SET_PLX\"\n", "plan.toml:3: 'SET_PLX' is not in the command dictionary (see --list-commands)"},
      {send + "command = \"term_test\"\n",
       "plan.toml:3: TERM_TEST is refused: the run itself powers the handset into test mode and switches it off"},
      {send + "command = \"SET_PL\"\n", "plan.toml:3: SET_PL takes 1 data byte, 0 given"},
      {send + "command = \"CHG_CH\"\ndata = [\n  62,\n]\n", "plan.toml:4: CHG_CH takes 2 data bytes, 1 given"},
      {send + "command = \"SET_PL\"\ndata = [300]\n", "plan.toml:4: data: 300 is not a byte (0 to 255, or 0x00 to 0xFF)"},
      {send + "command = \"SET_PL5\"\nnak = 1\nreply = [1]\n",
       "plan.toml:5: reply cannot hold with nak: a NAK carries no answer"},
      {send + "command = \"KEY_M_1\"\nnak = 1\n",
       "plan.toml:3: KEY_M_1 is sent without waiting for an answer: nothing to check"},
      {measure + "measure = \"rssi\"\nmin = -80\nmax = -95\n",
       "plan.toml:4: min -80 is above max -95: no reading can pass"},
      {measure + "measure = \"rssi\"\nmin = 20\n",
       "plan.toml:4: the limits cannot hold: a reading of this field is -110.0 to 17.5"},
      {measure + "command = \"GET_CALL_LIMIT\"\nmax = -1\n",
       "plan.toml:4: the limits cannot hold: a reading of this field is 0 to 255"},
      {measure + "measure = \"rssi\"\n",
       "plan.toml:1: a measure step needs min, max or equals: without a limit it cannot fail"},
      {measure + "measure = \"rssi\"\nequals = -88\nmax = 1\n",
       "plan.toml:4: equals goes without min and max (it is both)"},
      {measure + "measure = \"rssi\"\nwidth = 2\nmin = -90\n",
       "plan.toml:4: width comes with the named measurement rssi: leave it out"},
      {measure + "measure = \"rsi\"\nmin = 1\n",
       "plan.toml:3: unknown measurement 'rsi' (rssi, checksum-0, checksum-1, checksum-2, sim-status, "
       "adc-battery-voltage, adc-battery-temperature, adc-charge-current)"},
      {measure + "command = \"KEY_M_1\"\nmin = 1\n",
       "plan.toml:3: KEY_M_1 is sent without waiting for an answer: nothing to check"},
      {measure + "command = \"STATUS\"\noffset = 252\nwidth = 4\nmin = 1\n",
       "plan.toml:1: offset 252 and width 4 reach past the 254 data bytes an answer can hold"},
      {measure + "command = \"STATUS\"\nwidth = 2\nsigned = true\nformat = \"hex\"\nmin = 1\n",
       "plan.toml:6: format \"hex\" shows whole unsigned readings only (no signed, scale or add)"},
      {measure + "command = \"STATUS\"\nscale = 0\nmin = 1\n", "plan.toml:4: scale 0 makes every reading 0"},
      {"[[step]]\ntype = \"identify\"\nimei = { regex = \"([0-9]\" }\n",
       "plan.toml:3: imei: '([0-9]' is not a regular expression ("},
      // Back-references need a backtracking matcher: refused, not run.
      {"[[step]]\ntype = \"identify\"\nimei = { regex = \"(4)\\\\1\" }\n",
       "plan.toml:3: imei: '(4)\\1' is not a regular expression (invalid escape sequence: \\1)"},
      {"[[step]]\ntype = \"identify\"\nimei = { regex = \"(?=49)\" }\n",
       "plan.toml:3: imei: '(?=49)' is not a regular expression ("},
      // The run saves trim data itself, once.
      {send + "command = \"save_trim_data\"\n",
       "plan.toml:3: SAVE_TRIM_DATA is refused: the run saves trim data itself, once at the end, and only when "
       "every restore verified"},
      // Limits past the field, and scale or add past what can be shown exactly.
      {measure + "command = \"STATUS\"\nformat = \"hex\"\nmin = 0\nmax = 1e20\n",
       "plan.toml:6: max 1e+20 is outside what this field can give: 00 to FF"},
      {measure + "command = \"STATUS\"\nformat = \"hex\"\nmin = -5\nmax = 10\n",
       "plan.toml:5: min -5 is outside what this field can give: 00 to FF"},
      {measure + "measure = \"rssi\"\nmin = -120\n",
       "plan.toml:4: min -120 is outside what this field can give: -110.0 to 17.5"},
      {measure + "command = \"STATUS\"\nwidth = 4\nequals = 4294967296\n",
       "plan.toml:5: the limits cannot hold: a reading of this field is 0 to 4294967295"},
      {measure + "command = \"STATUS\"\nadd = 1.7e308\nmin = 1\n",
       "plan.toml:4: scale and add give readings from 1.7e+308 to 1.7e+308: more than can be shown exactly"},
      {measure + "command = \"STATUS\"\nwidth = 4\nscale = 3e6\nmin = 1\n",
       "plan.toml:5: scale and add give readings from 0 to 1.288490188e+16: more than can be shown exactly (at "
       "most 9.007199255e+15 either way with 0 decimals)"},
      {measure + "command = \"STATUS\"\nwidth = 4\nscale = 0.000001\nadd = 1e10\nmin = 1e10\n",
       "plan.toml:6: scale and add give readings from 1e+10 to 1.000000429e+10: more than can be shown exactly"},
      {"[[step]]\ntype = \"identify\"\nimei = { regex = \"" + std::string(201, 'a') + "\" }\n",
       "plan.toml:3: imei: a regular expression of at most 200 characters"},
      {"[[step]]\ntype = \"identify\"\nimei = 490154203237518\n",
       "plan.toml:3: imei must be the exact text in quotes or { regex = \"...\" }"},
      {"[[step]]\ntype = \"identify\"\nserial = \"1\"\n", "plan.toml:3: unknown key 'serial' in an identify step ("},
      {"[[step]]\ntype = \"pause\"\nms = 700000\n", "plan.toml:3: ms must be a whole number from 0 to 600000"},
      {"[[step]]\ntype = \"pause\"\nms = 1.5\n", "plan.toml:3: ms must be a whole number from 0 to 600000"},
      // No terminal: an operator step's default counts only in a plan that says it runs unattended.
      {"[[step]]\ntype = \"operator\"\nquestion = \"LCD ok?\"\ndefault = \"pass\"\n",
       "plan.toml:1: the operator question needs a terminal to be answered on: run the plan at one, or add "
       "unattended = true at the top of the plan to take the step's default without one"},
      {"unattended = true\n[[step]]\ntype = \"operator\"\nquestion = \"LCD ok?\"\n",
       "plan.toml:2: the operator question needs a terminal to be answered on: run it at one, or give default = "
       "\"pass\" or \"fail\" (taken as the plan is unattended)"},
      {"unattended = 1\n[[step]]\ntype = \"pause\"\nms = 1\n", "plan.toml:1: unattended must be true or false"},
      // Only a reading or an exchange is tried again.
      {"[[step]]\ntype = \"identify\"\nretries = 2\n",
       "plan.toml:3: retries goes with measure and send steps only, not with an identify step"},
      {"[[step]]\ntype = \"pause\"\nms = 1\nretries = 1\n",
       "plan.toml:4: retries goes with measure and send steps only, not with a pause step"},
      {"[[step]]\ntype = \"send\"\ncommand = \"SET_PL5\"\nretries = 10\n",
       "plan.toml:4: retries must be a whole number from 0 to 9"},
      {"[[step]]\ntype = \"operator\"\nquestion = \"LCD ok?\"\ndefault = \"yes\"\n",
       "plan.toml:4: default must be \"pass\" or \"fail\""},
      {"[[step]]\ntype = \"trim-backup\"\nfile = \"{serial}.trim\"\n",
       "plan.toml:3: file '{serial}.trim': unknown field {serial} (a backup name may hold {imei} and {time})"},
      {"[[step]]\ntype = \"trim-backup\"\nfile = \"" + path("none") + "/{imei}.trim\"\n",
       "plan.toml:3: file '" + path("none") + "/{imei}.trim': the directory '" + path("none") + "' does not exist"},
      {"[[step]]\ntype = \"trim-restore\"\nfile = \"" + path("missing.trim") + "\"\n",
       "plan.toml:3: cannot read '" + path("missing.trim") + "': "},
      {"[[step]]\ntype = \"trim-restore\"\nfile = \"" + path("damaged.trim") + "\"\n",
       "plan.toml:3: '" + path("damaged.trim") + "': line 4: "},
      {"[[step]]\ntype = \"pause\"\nms = 1\nstop-on-fail = \"yes\"\n",
       "plan.toml:4: stop-on-fail must be true or false"},
      {"[[step]\ntype = \"pause\"\n", "plan.toml:1: "},  // not TOML: the parser's own words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> e = problems(c.text);
    ASSERT_FALSE(e.empty());
    bool found = false;
    for (const std::string& one : e) found = found || one.rfind(c.error, 0) == 0;
    EXPECT_TRUE(found) << "first of " << e.size() << ": " << e.front();
  }
}

// Everything is found in one check, in the order of the file, and a plan
// refused for one step runs none of the others.
TEST_F(PlanCheckTest, EveryProblemIsReportedAtOnce) {
  const std::vector<std::string> e = problems(R"([[step]]
type = "send"
command = "SET_PLX"

[[step]]
type = "pause"
ms = 10

[[step]]
type = "measure"
measure = "rssi"
min = 30
colour = "red"
)");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].substr(0, 12), "plan.toml:3:");
  EXPECT_EQ(e[1].substr(0, 13), "plan.toml:12:") << e[1];
  EXPECT_EQ(e[2].substr(0, 13), "plan.toml:13:") << e[2];
}

// A restore file is checked with the plan: a changed file is refused by its
// checksum, one without a checksum passes with a warning.
TEST_F(PlanCheckTest, ARestoreFileIsCheckedByItsChecksum) {
  TrimBackup b;
  b.header = {{"imei", "490154203237518"}};
  // Gives every item the first value of its permitted range, in the order of trim_items(), so the
  // file is complete and only the checksum differs between the variants below.
  for (const TrimItem& item : trim_items()) b.values.push_back(trim_range(item.kind, b.form).first);
  const std::string good = format_trim_file(b);
  write("good.trim", good);
  std::string changed = good;
  // The 10 is the length of "MPL5_G = 0". Should that item no longer start at 0, find returns npos
  // and replace throws, so the test cannot go on with an unchanged file.
  changed.replace(changed.find("MPL5_G = 0"), 10, "MPL5_G = 1");
  write("changed.trim", changed);
  std::string unsummed;
  // Copies the file without its checksum line; getline strips the line ends, so each is put back.
  std::istringstream in(good);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("checksum:", 0) != 0) unsummed += l + "\n";
  write("unsummed.trim", unsummed);
  const auto step = [this](const char* name) {
    return "[[step]]\ntype = \"trim-restore\"\nfile = \"" + path(name) + "\"\n";
  };
  EXPECT_TRUE(plan(step("good.trim")).warnings.empty());
  const std::vector<std::string> e = problems(step("changed.trim"));
  // Exactly one problem: the altered value 1 draws no complaint of its own, so the checksum alone
  // gives the change away.
  ASSERT_EQ(e.size(), 1u);
  EXPECT_NE(e[0].find(": the checksum does not match the trim form and item lines"), std::string::npos) << e[0];
  const Plan p = plan(step("unsummed.trim"));
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_EQ(p.warnings[0].rfind("plan.toml:3: '" + path("unsummed.trim") + "' has no checksum line", 0), 0u)
      << p.warnings[0];
}

// Keys, tables and arrays nested past 64 are refused with their line before
// the TOML reader sees them (it recurses per level); 64 is read.
TEST_F(PlanCheckTest, NestingIsBoundedBeforeTheTextIsParsed) {
  const std::string step = "[[step]]\ntype = \"pause\"\nms = 1\n";
  const auto dotted = [](int parts) {
    std::string k = "k";
    for (int i = 1; i < parts; ++i) k += ".k";
    return k;
  };
  const auto nested = [](int n, const char* open, const char* close, const char* inner) {
    std::string v;
    for (int i = 0; i < n; ++i) v += open;
    v += inner;
    for (int i = 0; i < n; ++i) v += close;
    return v;
  };
  struct Case {
    std::string text;
    std::string error;  // empty: the nesting passes (the plan may still be refused for its keys)
  };
  const Case cases[] = {
      {step + "\n[" + dotted(40000) + "]\n", "plan.toml:5: nested too deep: a table header of more than 64 parts"},
      {"# a comment\n" + dotted(40000) + " = 1\n" + step, "plan.toml:2: nested too deep: a dotted key of more than 64 parts"},
      {step + "x = \"a.b.c\"\n[t]\n" + dotted(64) + " = 1\n", "plan.toml:6: nested too deep: tables more than 64 deep"},
      {step + "x = " + nested(65, "[", "]", "1") + "\n", "plan.toml:4: nested too deep: arrays more than 64 deep"},
      {step + "x = " + nested(40000, "{a=", "}", "1") + "\n", "plan.toml:4: nested too deep: tables more than 64 deep"},
      {step + "x = '''\n" + dotted(100) + "\n'''\ny = \"\"\"\n[[[\n\"\"\"\nz = " + nested(65, "[", "]", "") + "\n",
       "plan.toml:10: nested too deep: arrays more than 64 deep"},
      {step + "x = " + nested(64, "[", "]", "1") + "\n", ""},
      {step + "[" + dotted(63) + "]\n" + "a = 1\n", ""},
      {step + "x = " + nested(62, "{a=", "}", "1") + "\n", ""},  // x is in the step table already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const std::vector<std::string> e = problems(c.text);
    ASSERT_FALSE(e.empty());
    if (c.error.empty()) {
      EXPECT_EQ(e.front().find("nested too deep"), std::string::npos) << e.front();
    } else {
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e.front().rfind(c.error, 0), 0u) << e.front();
    }
  }
}

// An operator question needs no default at a terminal.
TEST_F(PlanCheckTest, AnOperatorQuestionAtATerminalNeedsNoDefault) {
  // The same question without a terminal and without a default is refused in the table above.
  const Plan p = plan("[[step]]\ntype = \"operator\"\nquestion = \"LCD ok?\"\n", /*terminal=*/true);
  ASSERT_EQ(p.steps.size(), 1u);
  EXPECT_EQ(p.steps[0].default_answer, -1);
}

}  // namespace
}  // namespace kr7q::testing
