// Arbitrary session-file text through the --summary reader: damaged lines are
// reported and skipped, nothing crashes, and the line printed holds only
// printable ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "record/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream err;
  const std::string line = kr7q::summary_line(kr7q::summarize(in, "fuzz.json", err));
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c >= 0x7F) std::abort();
  }
  return 0;
}
