#pragma once
// The dictionary as text for the technician (--list-commands): one line per
// entry in table order, the terminator included.
#include <cstdio>

namespace kr7q {

// Writes "index<TAB>name<TAB>prefix<TAB>dlen<TAB>resp<TAB>wait\n" for every
// entry of gsm_hh, index from 0, prefix exactly as stored.
void print_command_list(std::FILE* out);

}  // namespace kr7q
