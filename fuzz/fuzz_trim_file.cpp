// Arbitrary text through the trim backup file check. Checks that a file it
// takes holds one value in range for its form for every item, and that
// writing that backup out again gives a file the check takes with the same
// form, the same values and a checksum that matches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "trimproc/trim_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kr7q::TrimBackup b;
  std::string error;
  if (!kr7q::parse_trim_file(text, &b, &error)) {
    check(!error.empty());
    return 0;
  }
  const auto items = kr7q::trim_items();
  check(b.values.size() == items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const auto [lo, hi] = kr7q::trim_range(items[i].kind, b.form);
    check(b.values[i] >= lo && b.values[i] <= hi);
  }
  // The writer adds the form and the checksum lines itself.
  std::erase_if(b.header, [](const auto& kv) { return kv.first == "trim form" || kv.first == "checksum"; });
  kr7q::TrimBackup again;
  check(kr7q::parse_trim_file(kr7q::format_trim_file(b), &again, &error));
  check(again.values == b.values);
  check(again.form == b.form);
  check(again.checksum_line != 0 && again.checksum_matches);
  return 0;
}
