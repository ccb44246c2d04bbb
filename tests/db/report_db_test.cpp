// report --db: the same week of sessions read from the records directory and
// from the database it was uploaded to gives the same report, text and page.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "db/pg_support.h"
#include "db/uploader.h"
#include "shell/report_job.h"
#include "support/report_fixture.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

class ReportDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_dir("kr7q-report-db");
    records_ = dir_ / "records";
    fs::create_directories(records_);
    testing::write_week_fixture(records_);
    std::ostringstream out, err;
    ASSERT_EQ(db::upload_dir(db_.parsed(), records_.string(), false, false, out, err), db::kStatusDone) << err.str();
    url_ = db_.parsed();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The report job's status, standard output and standard error.
  struct Run {
    int status;
    std::string out, err;
  };
  Run report(Options opt, bool from_db) {
    opt.job = "report";
    opt.db = from_db;
    if (!from_db) opt.job_args = {records_.string()};
    std::ostringstream out, err;
    const int status = run_report_job(opt, "", from_db ? &url_ : nullptr, testing::kWeekStartMs, out, err);
    return {status, out.str(), err.str()};
  }

  testing::ScopedTimeZone zone_{"UTC0"};
  testing::PgDatabase db_;
  db::DbUrl url_;
  fs::path dir_, records_;
};

TEST_F(ReportDbTest, TheDatabaseGivesTheSamePageAndNumbersAsTheDirectory) {
  Options filtered;
  filtered.summary_options.filter.plan = testing::WeekFixture::kPlan;
  Options page;
  page.html = "-";
  for (const Options& opt : {Options{}, filtered, page}) {
    const Run files = report(opt, false), database = report(opt, true);
    ASSERT_EQ(files.status, 0) << files.err;
    ASSERT_EQ(database.status, 0) << database.err;
    std::string expected = files.out, source = url_.describe();
    // The page names its source: the directory, or the database (quoted
    // as HTML in the page).
    if (!opt.html.empty())
      for (size_t at; (at = source.find('"')) != std::string::npos;) source.replace(at, 1, "&quot;");
    for (size_t at; (at = expected.find(records_.string())) != std::string::npos;)
      expected.replace(at, records_.string().size(), source);
    // Where they part, if they do (the page is long).
    const auto diverge = std::mismatch(expected.begin(), expected.end(), database.out.begin(), database.out.end());
    EXPECT_TRUE(database.out == expected)
        << "from byte " << (diverge.first - expected.begin()) << ": directory '"
        << std::string(diverge.first, std::min(diverge.first + 120, expected.end())) << "', database '"
        << std::string(diverge.second, std::min(diverge.second + 120, database.out.end())) << "'";
    EXPECT_EQ(database.err, files.err);
  }
  EXPECT_NE(report({}, true).out.find("first-pass yield  86.7 %  (52 of 60)"), std::string::npos);
}

TEST_F(ReportDbTest, AReportFromADatabaseThatCannotBeReachedOrIsNotSetSaysSo) {
  Options opt;
  opt.job = "report";
  opt.db = true;
  std::ostringstream out, err;
  EXPECT_EQ(run_report_job(opt, "", nullptr, testing::kWeekStartMs, out, err), db::kStatusRefused);
  EXPECT_NE(err.str().find("--db needs a records database"), std::string::npos) << err.str();
  db::DbUrl nowhere;
  std::string error;
  ASSERT_TRUE(db::parse_db_url("host=/nonexistent-kr7q dbname=x", &nowhere, &error));
  err.str("");
  EXPECT_EQ(run_report_job(opt, "", &nowhere, testing::kWeekStartMs, out, err), db::kStatusUnreachable);
  EXPECT_NE(err.str().find("cannot reach the records database"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kr7q
