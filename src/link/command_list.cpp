/*
 * Walks the command table by its entry count, without stopping at the terminator, printing
 * tab-separated fields.
 */
#include "link/command_list.h"

#include "link/dictionary.h"

namespace kr7q {

void print_command_list(std::FILE* out) {
  for (size_t i = 0; i < kGsmHhEntries; ++i) {
    const GSM_HH_CODE& e = gsm_hh[i];
    std::fprintf(out, "%zu\t%s\t%s\t%d\t%d\t%d\n", i, e.inst, e.useri, e.dlen, e.resp, e.wait);
  }
}

}  // namespace kr7q
