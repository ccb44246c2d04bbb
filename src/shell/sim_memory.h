#pragma once
// The simulated handset's memory kept between runs in the state file its
// profile names, so that a bench procedure (back up, change, restore, back up)
// can be rehearsed over several runs of the station without a handset.
#include <string>

#include "platform/clock.h"
#include "sim/handset.h"

namespace kr7q {

// Reads the state file path into the handset's memory. A file that does not
// exist yet is no error: the handset keeps its factory state, and the file is
// made when the run ends. Returns false with *error ("PATH: ..." or
// "PATH:LINE: ...", saying what to do) when the file cannot be read or is no
// state file; the memory is then unchanged.
bool load_sim_memory(const std::string& path, const Clock& clock, sim::Handset& handset, std::string* error);

// Writes the handset's memory to path through a temporary file beside it and a
// rename, so path holds either the whole new state or what it held before.
// Returns false with *error ("PATH: ...").
bool save_sim_memory(const std::string& path, const Clock& clock, const sim::Handset& handset, std::string* error);

}  // namespace kr7q
