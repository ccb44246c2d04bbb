#include "link/frame_receiver.h"

namespace kr7q {

namespace {

// Texts the handset returns with a NAK, by code; codes above 0x0D have none.
constexpr const char* kNakText[] = {
    "NAK 00:COMMAND NOT RECOGNISED",
    "NAK 01:DATA OUT OF RANGE",
    "NAK 02:COMMAND NOT SUPPORTED",
    "NAK 03:SIM PERSONAL CORRUPT",
    "NAK 04:SIM PERSONAL NOT ACTIVATED",
    "NAK 05:SIM PERSONAL ALREADY ENABLED",
    "NAK 06:SIM PERSONAL CONFLICT",
    "NAK 07:SIM PERSONAL NOT INITIALISED",
    "NAK 08:SIM PERSONAL LOCKED",
    "NAK 09:HKD ACTION LOCKED",
    "NAK 0A:FLASH ACCESS FAILED",
    "NAK 0B:OTHER COMMAND NEEDED PREVIOUSLY",
    "NAK 0C:CLOCK NOT INITIALISED",
    "NAK 0D:WRITE DATA PROHIBITED",
};
constexpr int kNakTexts = static_cast<int>(sizeof kNakText / sizeof kNakText[0]);

}  // namespace

const char* FrameReceiver::nak_text(int code) { return code >= 0 && code < kNakTexts ? kNakText[code] : nullptr; }

}  // namespace kr7q
