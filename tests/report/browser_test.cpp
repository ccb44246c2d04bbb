// The report's page as a browser shows it: the real program writes it from a
// week of records, Debian's headless Chromium opens it (no script runs: the
// page has none), and its DOM, a tall screenshot and a print to PDF are
// checked. The screenshot stays in build/report/ for a person to look at.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "report/aggregate.h"
#include "report/record_files.h"
#include "support/line_week.h"
#include "support/report_fixture.h"
#include "support/test_dir.h"

namespace kr7q::report {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium-headless-shell";

// Runs a shell command; its standard output, and its exit status in *status.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string chromium(const std::string& args) {
  // As root Chromium needs --no-sandbox; nothing but the local file is loaded.
  return std::string(kChromium) + " --no-sandbox --headless --disable-gpu --hide-scrollbars "
                                   "--no-first-run --disable-extensions " + args + " 2>/dev/null";
}

TEST(ReportBrowserTest, ChromiumShowsTheWeeksFigures) {
  ASSERT_TRUE(std::filesystem::exists(kChromium))
      << "the browser tests need Debian's headless Chromium: apt-get install chromium-headless-shell "
         "(./test.sh installs it)";
  const std::filesystem::path records = kr7q::testing::fresh_test_dir("kr7q-report-browser");
  const kr7q::testing::ScopedTimeZone zone("CET-1");
  const kr7q::testing::LineWeek week = kr7q::testing::run_line_week(records);
  // The figures as the report's own code counts them, to find on the page.
  Report counted{Filter{}};
  std::ostringstream read_err;
  ASSERT_EQ(read_record_dirs({records.string()}, counted, read_err), 0);
  const ReportData d = counted.data();
  ASSERT_EQ(d.bench_rows.size(), 2u);
  ASSERT_FALSE(d.failures.empty());
  const MeasureRow* rssi = nullptr;
  for (const MeasureRow& m : d.measures) rssi = m.step == "RSSI" ? &m : rssi;
  ASSERT_NE(rssi, nullptr);
  ASSERT_TRUE(rssi->cpk.has_value());
  const std::filesystem::path out_dir = std::filesystem::path(KR7Q_BUILD_DIR) / "report";
  std::filesystem::create_directories(out_dir);
  const std::filesystem::path page = out_dir / "week.html";
  std::filesystem::remove(page);

  int status = 0;
  run("TZ=CET-1 " + std::string(KR7Q_BINARY) + " --no-records report " + records.string() + " --html " +
          page.string(),
      &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(std::filesystem::exists(page));
  // Written under a temporary name and renamed: nothing else is left beside it.
  for (const auto& e : std::filesystem::directory_iterator(out_dir))
    EXPECT_TRUE(e.path().extension() == ".html" || e.path().extension() == ".png" ||
                e.path().extension() == ".pdf")
        << e.path();

  const std::string url = "file://" + page.string();
  const std::string dom = run(chromium("--dump-dom " + url), &status);
  ASSERT_EQ(status, 0);
  char time_outs[32];
  std::snprintf(time_outs, sizeof time_outs, "%.1f", d.bench_rows[1].time_outs_per_1000());
  const struct {
    const char* what;
    std::string text;
  } expected[] = {
      {"units", "id=\"head-units\">" + std::to_string(week.units) + "<"},
      {"runs", "id=\"head-runs\">" + std::to_string(week.runs) + "<"},
      {"first-pass yield: 52 of 60", "id=\"head-fpy\">86.7 %<"},
      {"final yield: 58 of 60", "id=\"head-final\">96.7 %<"},
      {"retest rate: 6 of 66", "id=\"head-retest\">9.1 %<"},
      {"the zone", "CET (UTC+0100)"},
      {"battery failures", "<td>battery voltage</td><td>" + d.failures[0].plan + "</td><td class=\"n\">" +
                               std::to_string(week.battery_fails) + "</td>"},
      {"bench-B's time-outs", "<td>bench-B</td>"},
      {"bench-B's time-out rate", "<td class=\"n\">" + std::string(time_outs) + "</td></tr>"},
      {"the RSSI Cpk", "class=\"n cpk\">" + number_text(*rssi->cpk, 2) + "<"},
      {"a histogram", "<title>Histogram of RSSI (dBm)</title>"},
      {"a run chart", "<title>Run chart of RSSI (dBm)</title>"},
  };
  for (const auto& e : expected) EXPECT_NE(dom.find(e.text), std::string::npos) << e.what << ": " << e.text;

  // One tall screenshot with more than a blank page in it.
  const std::filesystem::path png = out_dir / "week.png";
  std::filesystem::remove(png);
  run(chromium("--window-size=1280,5200 --screenshot=" + png.string() + " " + url), &status);
  ASSERT_TRUE(std::filesystem::exists(png));
  const std::string colours = run(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert(\"RGB\"); "
      "print(im.size[1], len(im.getcolors(1 << 24)))' " + png.string(), &status);
  ASSERT_EQ(status, 0) << "python3-pil is needed (apt-get install python3-pil)";
  int height = 0, count = 0;
  ASSERT_EQ(std::sscanf(colours.c_str(), "%d %d", &height, &count), 2) << colours;
  EXPECT_EQ(height, 5200);
  EXPECT_GT(count, 50) << "the screenshot looks blank";

  // Print to PDF succeeds.
  const std::filesystem::path pdf = out_dir / "week.pdf";
  std::filesystem::remove(pdf);
  run(chromium("--no-pdf-header-footer --print-to-pdf=" + pdf.string() + " " + url), &status);
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string head = kr7q::testing::file_text(pdf).substr(0, 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_GT(std::filesystem::file_size(pdf), 20000u);
  std::filesystem::remove_all(records);
}

}  // namespace
}  // namespace kr7q::report
