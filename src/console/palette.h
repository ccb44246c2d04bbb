#pragma once
// Attribute bytes of the station's screens, by what they are used for
// (bits 0-3 foreground, 4-6 background, 7 blink).
#include <cstdint>

namespace kr7q::palette {

constexpr uint8_t kNormal = 0x17;     // light grey on blue: ordinary text
constexpr uint8_t kBright = 0x1F;     // white on blue: banners
constexpr uint8_t kFrame = 0x1F;      // pop-up box frames
constexpr uint8_t kGood = 0x1F;       // good results (" ACK receive ")
constexpr uint8_t kHighlight = 0x70;  // black on light grey: chosen row, emphasised messages
constexpr uint8_t kPrompt = 0xF0;     // blinking black on light grey: the waiting prompt line

}  // namespace kr7q::palette
