// The report job's outcomes: text, page, and each way it can fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "shell/report_job.h"
#include "support/report_fixture.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

class ReportJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kr7q::testing::fresh_test_dir("kr7q-report-job");
    records_ = dir_ / "records";
    std::filesystem::create_directories(records_);
    kr7q::testing::write_week_fixture(records_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int run(Options opt, const std::string& records_dir = "") {
    opt.job = "report";
    out_.str("");
    err_.str("");
    return run_report_job(opt, records_dir, nullptr, kr7q::testing::kWeekStartMs, out_, err_);
  }
  Options in_records() {
    Options o;
    o.job_args = {records_.string()};
    return o;
  }

  kr7q::testing::ScopedTimeZone zone_{"UTC0"};
  std::filesystem::path dir_, records_;
  std::ostringstream out_, err_;
};

TEST_F(ReportJobTest, TextByDefaultFromTheRecordsDirectory) {
  EXPECT_EQ(run({}, records_.string()), 0) << err_.str();
  EXPECT_NE(out_.str().find("first-pass yield  86.7 %  (52 of 60)"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("final yield       96.7 %  (58 of 60)"), std::string::npos);
  EXPECT_NE(out_.str().find("retest rate       9.1 %  (6 of 66 runs)"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ReportJobTest, PageWrittenWholeAndReplacingTheLastOne) {
  const std::filesystem::path page = dir_ / "week.html";
  {
    std::ofstream old(page);
    old << "last week's page";
  }
  Options o = in_records();
  o.html = page.string();
  EXPECT_EQ(run(o), 0) << err_.str();
  const std::string html = kr7q::testing::file_text(page);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("</html>\n"), std::string::npos);
  EXPECT_EQ(out_.str(), "");
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);  // no temporary file left beside it

  o.html = "-";
  EXPECT_EQ(run(o), 0);
  EXPECT_EQ(out_.str().rfind("<!DOCTYPE html>", 0), 0u);
}

TEST_F(ReportJobTest, FailuresSayWhatHappened) {
  const struct {
    const char* what;
    std::function<void(Options*)> change;
    std::string records_dir;
    int status;
    const char* says;
  } cases[] = {
      {"no session in the window", [](Options* o) { o->summary_options.filter.since_ms = kr7q::testing::kWeekStartMs + 7 * 86400000LL; }, "", 2, "no session record in the window"},
      {"a directory that is not there", [this](Options* o) { o->job_args = {(dir_ / "none").string()}; }, "", 2,
       "cannot read the records directory"},
      {"no records directory set", [](Options* o) { o->job_args.clear(); }, "", 2, "no records directory is set"},
      {"a page that cannot be written", [this](Options* o) { o->html = (dir_ / "none" / "week.html").string(); }, "",
       1, "cannot write"},
  };
  for (const auto& c : cases) {
    Options o = in_records();
    c.change(&o);
    EXPECT_EQ(run(o, c.records_dir), c.status) << c.what;
    EXPECT_NE(err_.str().find(c.says), std::string::npos) << c.what << ": " << err_.str();
  }
}

}  // namespace
}  // namespace kr7q
