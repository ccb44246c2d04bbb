// Test-mode commands: the answers to the start-up frame, leaving test mode,
// status reports and the dummy SIM, the test grid's settings (channel, power
// level, AGC, audio paths and volumes, control outputs ...), the identity
// reads, and the key events of the keypad modes.
#include <string>

#include "sim/handset.h"

namespace kr7q::sim {

namespace {

// What the handset does with a test-mode command.
enum TestOp : uint8_t {
  // These numbers mean something only together with Family::kTest, since the trim commands number
  // their own operations from 0 as well.
  kAck,            // accepted, nothing to answer but the ACK
  kStartTest,      // 5C: answer to the start-up frame, test mode
  kStartNormal,    // 52: answer to the start-up frame, normal mode
  kTermTest,       // leave test mode and start again
  kEnableStatus,   // send status reports from now on
  kDummySim,       // arg 0 off, 1 on
  kKey,            // key event (channel 0x02); arg: the key's code
  kInit,
  kChangeChannel,
  kSetPowerLevel,
  kAgc,
  kMeasRssi,
  kSwVersion,
  kImei,
  kProductNumber,  // arg 1 or 2
  kStationInfo,
  kChecksum,       // arg: block 0..2
  kSimStatus,
};

// Commands with a message id and fixed parameters of their own.
const std::vector<CommandRow>& test_rows() {
  // Built at the first call and kept. The braces hold the message id and then the fixed
  // parameters, and a last number is the arg that test_command works with: GET_PNUM2 is id 0x92
  // with parameter 0x02, and its arg 2 selects the second product number.
  static const std::vector<CommandRow> rows = {
      {"TEST_MODE_ACK", {0x5C}, kStartTest},
      {"TEST_MODE_ACK_7Q", {0x5C}, kStartTest},
      {"NORM_MODE_ACK_7Q", {0x52}, kStartNormal},
      {"NORM_MODE_ACK", {0x52}, kStartNormal},
      {"TERM_TEST", {0x23}, kTermTest},
      {"ENAB_TI_SCR", {0xD9}, kEnableStatus},
      {"DMY_SIM_DIS", {0xB2, 0x00}, kDummySim, 0},
      {"DMY_SIM_ENA", {0xB2, 0x01}, kDummySim, 1},
      {"INIT", {0x60}, kInit},
      {"CHG_CH", {0x70}, kChangeChannel},
      {"MEAS_RSSI", {0x71}, kMeasRssi},
      {"SP_STOP", {0x80, 0x00}, kAck},
      {"SP_START", {0x80, 0x01}, kAck},
      {"BUZZ_TONE_OFF_7Q", {0x83, 0x00}, kAck},
      {"BUZZ_TONE_ON_7Q", {0x83, 0x01}, kAck},
      {"TAM_P_OFF", {0xD0, 0x00}, kAck},
      {"TAM_P_ON", {0xD0, 0x01}, kAck},
      {"TAM_R_OFF", {0xD0, 0x02}, kAck},
      {"TAM_R_ON", {0xD0, 0x03}, kAck},
      {"CHK_LCD1", {0xC0}, kAck},
      {"CHK_LCD1_P1", {0xC0, 0x00}, kAck},
      {"CHK_LCD1_P2", {0xC0, 0x01}, kAck},
      {"CHK_LCD1_P3", {0xC0, 0x02}, kAck},
      {"CHK_LCD1_P4", {0xC0, 0x03}, kAck},
      {"GET_KEY_DIS", {0xC6, 0x00}, kAck},
      {"GET_KEY_ENA", {0xC6, 0x01}, kAck},
      {"CONTRL_OUT_7Q", {0xC1}, kAck},
      {"PATH_CONT", {0x81}, kAck},
      {"SET_PL", {0x72}, kSetPowerLevel},
      {"SET_PL_OFF", {0x72, 0xFF}, kSetPowerLevel},
      {"AGC", {0x74}, kAgc},
      {"SP1_VOL", {0x82, 0x00}, kAck},
      {"SP2_VOL", {0x82, 0x01}, kAck},
      {"MIC_VOL", {0x82, 0x02}, kAck},
      {"SIDE_VOL", {0x82, 0x03}, kAck},
      {"TX_DAT_OFF", {0x73, 0x00}, kAck},
      {"TX_DAT_N0", {0x73, 0x01}, kAck},
      {"TX_DAT_N1", {0x73, 0x02}, kAck},
      {"TX_DAT_NR", {0x73, 0x03}, kAck},
      {"TX_DAT_AR", {0x73, 0x04}, kAck},
      {"GET_SW_VER", {0x94, 0x00}, kSwVersion},
      {"GET_IMEI", {0x90}, kImei},
      {"GET_PNUM1", {0x92, 0x01}, kProductNumber, 1},
      {"GET_PNUM2", {0x92, 0x02}, kProductNumber, 2},
      {"GET_ST_INFO", {0x96}, kStationInfo},
      {"GET_CHK_S_00", {0x95, 0x00}, kChecksum, 0},
      {"GET_CHK_S_01", {0x95, 0x01}, kChecksum, 1},
      {"GET_CHK_S_02", {0x95, 0x02}, kChecksum, 2},
      {"GET_SIM_STAT", {0xC4}, kSimStatus},
  };
  return rows;
}

// The eighteen fixed control-output settings, sixteen output bytes each.
struct Control {
  const char* name;
  // Sent whole as the command's parameters, so a setting that turns one output on also carries 0
  // for the others.
  uint8_t outputs[16];
};

// Byte 9 is the one that takes more than 0 and 1: the LGRE, LRED, LBLU and LRGB settings put 1, 2,
// 3 and 4 there, so they exclude one another. CONTRL_ALL_LED_7Q joins the CLED, PAGE, LRGB and
// KEY_LIT settings.
constexpr Control kControls[] = {
    {"CONTRL_ALL_OFF_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_AUD_ON_7Q", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_CLED_ON_7Q", {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_CHAR_ON_7Q", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_PAGE_ON_7Q", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_VIB_ON_7Q", {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_SIM_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_LGRE_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_LRED_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_LBLU_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_LRGB_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}},
    {"CONTRL_PA_GATE_ON", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
    {"CONTRL_RTS_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    {"CONTRL_VCO_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    {"CONTRL_KEY_LIT_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
    {"CONTRL_AADC_ON_7Q", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
    {"CONTRL_ALL_ON_7Q", {1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1, 1, 1, 1, 1, 1}},
    {"CONTRL_ALL_LED_7Q", {0, 0, 1, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0}},
};

struct KeyName {
  const char* name;
  uint8_t code;
};

// Codes must stay below 0xC0, because add_test_commands adds 0x40 for the second set of key events
// and the sum has to fit a byte; the highest here, 0x3A, becomes 0x7A.
constexpr KeyName kKeys[] = {
    {"1", 0x21},     {"2", 0x22},    {"3", 0x23},    {"4", 0x24},     {"5", 0x25},
    {"6", 0x26},     {"7", 0x27},    {"8", 0x28},    {"9", 0x29},     {"0", 0x2A},
    {"ASTER", 0x2B}, {"HASH", 0x2C}, {"LEFT", 0x30}, {"UP", 0x31},    {"DOWN", 0x32},
    {"RIGHT", 0x33}, {"SEND", 0x34}, {"CLR", 0x35},  {"END", 0x36},   {"BOOK", 0x37},
    {"KSOFT", 0x38}, {"P", 0x3A},
};

}  // namespace

// Appends the fixed rows first and then the commands whose names and parameters follow a pattern.
// What is generated here must agree with the checks and formulas in test_command.
void add_test_commands(CommandTable& table) {
  add_rows(table, Family::kTest, test_rows());
  auto add = [&table](std::string name, uint8_t id, std::vector<uint8_t> params, TestOp op, int arg = 0,
                      uint8_t channel = 0x80) {
    table.push_back(Command{std::move(name), channel, id, std::move(params), {}, Family::kTest, op, arg});
  };

  // Levels 0 to 19 are also the ones test_command accepts, besides the 0xFF of SET_PL_OFF.
  for (int level = 0; level <= 19; ++level)
    add("SET_PL" + std::to_string(level), 0x72, {static_cast<uint8_t>(level)}, kSetPowerLevel);
  // Fifty odd values from +69 down to -29, coded as steps of two from the bottom: 69 gives (69 +
  // 29) / 2 = 49, 1 gives 15 and -29 gives 0. The kAgc case turns the byte back with f[4] * 2 -
  // 29. to_string supplies a minus but no plus, hence the sign in the name.
  for (int value = 69; value >= -29; value -= 2) {
    const std::string name = std::string("AGC") + (value > 0 ? "+" : "") + std::to_string(value);
    add(name, 0x74, {static_cast<uint8_t>((value + 29) / 2), 0x01}, kAgc);
  }
  struct Volume {
    const char* name;
    uint8_t selector;
    int max;
  };
  // The selectors are those of the plain SP1_VOL to SIDE_VOL rows. max is included, so SP1_VOL_
  // runs from 0 to 12, thirteen commands.
  for (const Volume& v : {Volume{"SP1_VOL_", 0, 12}, Volume{"SP2_VOL_", 1, 5},
                          Volume{"MIC_VOL_", 2, 24}, Volume{"SIDE_VOL_", 3, 7}}) {
    for (int n = 0; n <= v.max; ++n)
      add(v.name + std::to_string(n), 0x82, {v.selector, static_cast<uint8_t>(n)}, kAck);
  }
  // A letter's position is the byte sent, so the order matters: PATH_MI_SE carries 1 and 2.
  const char mic[] = {'O', 'I', 'E', 'H'};
  const char spk[] = {'O', 'I', 'E', 'R', 'H'};
  for (uint8_t m = 0; m < 4; ++m) {
    for (uint8_t s = 0; s < 5; ++s)
      add(std::string("PATH_M") + mic[m] + "_S" + spk[s], 0x81, {m, s}, kAck);
    // A second name for speaker byte 3: PATH_MO_SD sends the same bytes as PATH_MO_SR. Microphone
    // H gets no such name.
    if (mic[m] != 'H') add(std::string("PATH_M") + mic[m] + "_SD", 0x81, {m, 3}, kAck);
  }
  for (const Control& c : kControls)
    add(c.name, 0xC1, std::vector<uint8_t>(c.outputs, c.outputs + 16), kAck);

  // The code is both the message id and the arg passed to on_key, so KEY_M_1 arrives there as 0x21
  // and KEY_B_1 as 0x61. Key events use channel 0x02 in place of the default 0x80.
  for (const KeyName& k : kKeys) {
    add(std::string("KEY_M_") + k.name, k.code, {}, kKey, k.code, 0x02);
    add(std::string("KEY_B_") + k.name, static_cast<uint8_t>(k.code + 0x40), {}, kKey, k.code + 0x40, 0x02);
  }
}

// Before the start-up frame is answered only the answers count.
void Handset::answer_startup(const Command& c, const Frame& f, int64_t at) {
  // The family has to be checked before op: kStartTest is 1, and so is kTrimPut among the trim
  // commands, which would otherwise switch to test mode.
  const bool test = c.family == Family::kTest;
  if (test && c.op == kStartTest) {
    phase_ = Phase::kTest;
  } else if (test && c.op == kStartNormal) {
    phase_ = Phase::kNormal;
    state_ = kStateIdle;
    // Cleared along with the idle state, so that the new normal phase starts as not yet reported;
    // the first report falls due half a second after at, which counts in microseconds.
    reported_ = false;
    // It reports its state once it has found the network, then now and then.
    status_due_us_ = at + 500 * 1000;
  } else if (f[1] == 0x80) {
    reply_nak(0x0B, at);  // the start-up frame must be answered first
  }
}

// Each case sends its own reply, and a refused parameter leaves through range_error before any
// member is changed. The start-up answers and key events get no reply here.
void Handset::test_command(const Command& c, const Frame& f, int64_t at) {
  switch (static_cast<TestOp>(c.op)) {
    case kAck:
    // Answered like kAck: nothing in the handset changes.
    case kInit:
      reply_ack(at);
      return;
    case kStartTest:
    case kStartNormal:
      return;  // only an answer to the start-up frame means anything
    case kTermTest:
      // Leaves test mode and starts again; its start-up frame is the answer.
      restarting_ = true;
      // Milliseconds to microseconds, widened first so that the product is computed in 64 bits: a
      // boot_ms of 3000 starts the boot 3000000 after at.
      start_boot(at + int64_t{profile_.boot_ms} * 1000);
      return;
    case kEnableStatus:
      status_enabled_ = true;
      // The setting is kept in either phase, but a report is scheduled here only in test mode and
      // with a positive interval. In normal mode the due time already set stays as it is.
      if (phase_ == Phase::kTest && profile_.status_ms > 0)
        status_due_us_ = at + int64_t{profile_.status_ms} * 1000;
      reply_ack(at);
      return;
    case kDummySim:
      dummy_sim_ = c.arg != 0;
      reply_ack(at);
      return;
    case kKey:
      // Outside normal mode a key event is dropped silently.
      if (phase_ == Phase::kNormal) on_key(static_cast<uint8_t>(c.arg), at);
      return;
    case kChangeChannel:
      if (!has(f, 2)) return range_error(at);
      // Low byte first: 0x7C then 0x03 gives 0x037C, channel 892.
      channel_ = f[4] | f[5] << 8;
      reply_ack(at);
      return;
    case kSetPowerLevel:
      if (!has(f, 1)) return range_error(at);
      // 0xFF is let through for SET_PL_OFF and stored as it is, so power_level_ holds 0 to 19 or
      // 255.
      if (f[4] > 19 && f[4] != 0xFF) return range_error(at);
      power_level_ = f[4];
      reply_ack(at);
      return;
    case kAgc:
      if (!has(f, 1)) return range_error(at);
      agc_ = f[4] * 2 - 29;
      reply_ack(at);
      return;
    case kMeasRssi:
      reply_data({rssi_level()}, at);
      return;
    case kSwVersion: {
      std::string v = profile_.sw_version;
      // Pads a short version with blanks and cuts a long one, so the text handed on has 16
      // characters.
      v.resize(16, ' ');
      reply_data(text_field(v, 16), at);
      return;
    }
    case kImei:
      reply_data(text_field(profile_.imei, 15), at);
      return;
    case kProductNumber:
      reply_data(text_field(c.arg == 1 ? profile_.product_number_1 : profile_.product_number_2, 15), at);
      return;
    case kStationInfo: {
      // Positions count from 1, so 0 is refused along with anything above 13. Only then is f[4] -
      // 1 a valid index, 0 to 12, into the text resized to 13 characters below.
      if (!has(f, 1) || f[4] < 1 || f[4] > 13) return range_error(at);
      std::string info = profile_.station_info;
      info.resize(13, ' ');
      reply_data({static_cast<uint8_t>(info[f[4] - 1])}, at);
      return;
    }
    case kChecksum: {
      // Indexed directly by the command's arg, without a check: the GET_CHK_S rows give 0 to 2,
      // and a further block needs a further pair here. Block 1 answers 0x3C, 0x21.
      static constexpr uint8_t sums[3][2] = {{0x1F, 0xA0}, {0x3C, 0x21}, {0x0B, 0x7E}};
      reply_data({sums[c.arg][0], sums[c.arg][1]}, at);
      return;
    }
    case kSimStatus:
      reply_data({0x01}, at);
      return;
  }
}

}  // namespace kr7q::sim
