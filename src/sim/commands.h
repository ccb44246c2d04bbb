#pragma once
// The handset's own view of the station's command frames: which command a
// received frame is, by its channel byte, message id, fixed parameters and
// count byte. The handset keeps this table for itself (it does not share the
// station's dictionary), so it checks the station's frames independently.
//
// One frame may carry several names (the station's dictionary has aliases,
// for example GET_PRD_TYP and GET_PROD_TYPE are both 00 80 01 88); every one of
// them is reported, and a fault in a profile may use any of them.
#include <cstdint>
#include <string>
#include <vector>

namespace kr7q::sim {

// What the handset does with a frame.
enum class Op {
  kAck,            // accepted, nothing to answer but the ACK
  kStartTest,      // 5C: answer to the start-up frame, test mode
  kStartNormal,    // 52: answer to the start-up frame, normal mode
  kTermTest,       // leave test mode and start again
  kEnableStatus,   // send status reports from now on
  kDummySim,       // arg 0 off, 1 on
  kKey,            // key event (channel 0x02)
  kInit,
  kChangeChannel,
  kSetPowerLevel,
  kAgc,
  kMeasRssi,
  kTrimGet,
  kTrimPut,
  kTrimGroup,      // arg: first item id of the group, or -1 for all groups of a band
  kTrimDefault,
  kTrimSave,
  kSwVersion,
  kTranData,
  kImei,
  kProductNumber,  // arg 1 or 2
  kStationInfo,
  kProductTypeGet,
  kProductTypePut,
  kHwRevision,
  kChecksum,       // arg: block 0..2
  kSimStatus,
  kSimId,
  kErrFlagSet,     // arg 0 or 1
  kErrFlagGet,
  kMemErase,
  kGreeting,
  kLockGet,
  kLockPut,
  kDac,
  kCallLimitGet,
  kCallLimitPut,
  kClockGet,
  kClockPut,
  kUlpdGet,
  kUlpdPut,
  kUlpdGauging,
  kUlpdWake,
  kChargeGet,
  kChargePut,
  kAdc,
  kMobileStatus,
  kDspVersion,
  kEepromState,
  kConfig,
  kMobileVarGet,
  kMobileVarPut,
  kHkdGet,
  kHkdSource,
  kHkdEntry,
  kHkdReset,
  kHkdState,
  kHkdStatus,
  kPhbPut,
  kPhbGet,
  kRateGet,
  kRatePut,
  kMediaChecksum,
  kMediaBlank,
  kMediaRecord,
  kMediaId,
};

struct Command {
  std::string name;
  uint8_t channel = 0x80;
  uint8_t id = 0;
  std::vector<uint8_t> params;  // fixed bytes after the message id
  std::vector<uint8_t> counts;  // count bytes this command comes with; empty: any
  Op op = Op::kAck;
  int arg = 0;
};

// A decoded frame: the command it is (nullptr when the handset does not know
// it) and every name it goes by.
struct Decoded {
  const Command* command = nullptr;
  std::vector<std::string> names;
};

class Commands {
 public:
  Commands();

  // frame: a whole frame, start byte to last byte.
  Decoded decode(const std::vector<uint8_t>& frame) const;
  // Whether a command name (any case) is one the handset knows.
  bool knows(const std::string& name) const;

  const std::vector<Command>& all() const { return table_; }

 private:
  std::vector<Command> table_;
};

// Upper-case copy of a command name (names are compared without regard to case).
std::string upper(std::string s);

}  // namespace kr7q::sim
