#pragma once
// The simulated handset's memory as the text of a state file, so that what a
// run programmed (trim values, memory settings, custom data) is there in the
// next run, as in a real handset. One "key = value" line per field, every
// byte field in hexadecimal, after a first line naming the format.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "sim/handset.h"

namespace kr7q::sim {

// The first line of every state file, and the one format this reader knows.
inline constexpr const char* kStateFormatLine = "kr7q-sim-state = 1";

// The text of a state file holding memory. clock: the station's clock; the
// handset's own clock, when set, is kept as seconds ahead of the PC's calendar
// time, so that it goes on running between runs.
std::string state_text(const Eeprom& memory, const Clock& clock);

// Reads the text of a state file into *memory (the handset's clock counted
// from clock's calendar time). Every field must be given exactly once, the
// first line must be kStateFormatLine and the text must end with a newline (a
// file cut short lacks it). Returns false with *error saying what is wrong
// ("line 7: lock must be 5 bytes in hexadecimal, ..."; "line N" missing for
// the file as a whole), *memory unchanged.
bool read_state_text(const std::string& text, const Clock& clock, Eeprom* memory, std::string* error);

}  // namespace kr7q::sim
