// The trim procedures' pieces that need no handset: a backup's name, the
// values a form change loses bits of, and the restore tally's lines.
#include "trimproc/trim_procedures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kr7q::testing {
namespace {

TEST(TrimProcedures, ABackupsNameTakesTheImeiAndTimeOnlyWhenSafe) {
  const int64_t wall_ms = 1797933600000;  // 2026-12-22 10:00:00 UTC
  const struct {
    std::string path, imei;
    std::string name;  // "" when refused
  } rows[] = {
      {"b.trim", "../../etc", "b.trim"},  // no {imei}: the IMEI is not used
      {"{imei}.trim", "490154203237518", "490154203237518.trim"},
      {"out/{imei}-{time}.trim", "KR7Q_1-a", "out/KR7Q_1-a-20261222T100000.000Z.trim"},
      {"{imei}/{imei}.trim", "12", "12/12.trim"},
      {"{imei}.trim", "../x", ""},
      {"{imei}.trim", "", ""},
      {"{imei}.trim", "4901 5420", ""},
  };
  for (const auto& r : rows) {
    std::string name, why;
    const bool ok = backup_file_name(r.path, r.imei, wall_ms, &name, &why);
    EXPECT_EQ(ok, !r.name.empty()) << r.path << " / " << r.imei;
    EXPECT_EQ(ok ? name : "", r.name) << why;
    EXPECT_EQ(backup_name_has_placeholders(r.path), r.path.find('{') != std::string::npos) << r.path;
  }
}

TEST(TrimProcedures, TheTallySaysWhatDiffersFailedAndWasNotWritten) {
  const auto items = trim_items();
  TrimProcedures::RestoreTally all;
  all.tried = items.size();
  TrimProcedures::RestoreTally cut;
  cut.tried = 3;
  cut.differing = {"MPL5_G: file 645, handset 644"};
  cut.failed = {"HPL7_G: PRG_TD_HPL7_G TIME OUT"};
  const struct {
    const TrimProcedures::RestoreTally& tally;
    std::vector<std::string> lines;
  } rows[] = {
      {all, {}},
      {cut,
       {"differs: MPL5_G: file 645, handset 644", "failed: HPL7_G: PRG_TD_HPL7_G TIME OUT",
        "not written: the " + std::to_string(items.size() - 3) + " items after " + items[2].name +
            " (the handset stopped answering)"}},
  };
  for (const auto& r : rows) EXPECT_EQ(TrimProcedures::tally_lines(r.tally), r.lines);
}

}  // namespace
}  // namespace kr7q::testing
