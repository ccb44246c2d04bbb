// Uploading records into a database of the private cluster: rows and
// numbers, the same session twice, NUL in texts, damaged lines, the schema's
// versions and db-init.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>

#include "db/database.h"
#include "db/pg_support.h"
#include "db/uploader.h"

namespace kr7q::db {
namespace {

namespace fs = std::filesystem;
using testing::PgDatabase;

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_dir("kr7q-upload"); }
  void TearDown() override { fs::remove_all(dir_); }

  // upload_dir on dir_ (or dir); *err gets its standard error.
  int upload(bool dry_run = false, std::string* out_text = nullptr, const fs::path& dir = {}) {
    std::ostringstream out, err;
    const int status = upload_dir(db_.parsed(), (dir.empty() ? dir_ : dir).string(), dry_run, false, out, err);
    err_ = err.str();
    if (out_text) *out_text = out.str();
    return status;
  }

  PgDatabase db_;
  fs::path dir_;
  std::string err_;
};

TEST_F(UploadTest, ASessionArrivesWithItsRowsAndStepsAsNumbers) {
  testing::write_record(dir_, "350000000000001-a.jsonl",
                        testing::schema2_session(testing::test_id(1, 1), "bench-A", "350000000000001"));
  ASSERT_EQ(upload(), kStatusDone) << err_;
  EXPECT_EQ(db_.rows("SELECT bench, imei, plan_name, verdict, status, first_fail, cut_off, damaged_lines, "
                     "started = '2026-12-23T14:03:43.512Z', job FROM sessions"),
            std::vector<std::string>{"bench-A|350000000000001|KR7Q bench check|fail|4|Checksum|f|0|t|run"});
  EXPECT_EQ(db_.rows("SELECT number, name, verdict, value, unit, low, high, equals_number, limits_text, ms "
                     "FROM steps ORDER BY number"),
            (std::vector<std::string>{"1|RSSI|pass|-88|dBm|-100|-70||-100.0 .. -70.0 dBm|123",
                                      "2|Checksum|fail|8095||||8096||40"}));
  EXPECT_EQ(db_.value("SELECT count(*) FROM events"), "7") << "every line is an event";
  EXPECT_EQ(db_.value("SELECT body->>'sw_version' FROM events WHERE kind = 'identity'"), "V 7.10");
  EXPECT_EQ(db_.rows("SELECT name FROM benches"), std::vector<std::string>{"bench-A"});
  EXPECT_EQ(db_.rows("SELECT imei FROM handsets"), std::vector<std::string>{"350000000000001"});
  EXPECT_EQ(db_.value("SELECT name || '|' || steps FROM plans"), "KR7Q bench check|2");
}

TEST_F(UploadTest, TheSameSessionTwiceAddsNothing) {
  for (int n = 1; n <= 3; ++n)
    testing::write_record(dir_, "s" + std::to_string(n) + ".jsonl",
                          testing::schema2_session(testing::test_id(1, n), "bench-A", "35000000000000" + std::to_string(n)));
  // An older record: keyed by its bench, file name and first line.
  testing::write_record(dir_, "old.jsonl",
                        {R"({"t":"2026-01-02T10:00:00.000Z","event":"session","version":"0.9","bench":"bench-A","device":"COM1","mode":"test-set"})",
                         R"({"t":"2026-01-02T10:00:09.000Z","event":"end","how":"power-off"})"});
  ASSERT_EQ(upload(), kStatusDone) << err_;
  EXPECT_NE(err_.find("4 sessions added, 0 already in the database"), std::string::npos) << err_;
  std::string listed;
  EXPECT_EQ(upload(true, &listed), kStatusDone);
  EXPECT_EQ(listed, "") << "nothing left to upload";
  ASSERT_EQ(upload(), kStatusDone) << err_;
  EXPECT_NE(err_.find("0 sessions added, 4 already in the database"), std::string::npos) << err_;
  // The same file under another directory is the same session too.
  const fs::path copy = dir_ / "copy";
  fs::create_directories(copy);
  fs::copy_file(dir_ / "old.jsonl", copy / "old.jsonl");
  ASSERT_EQ(upload(false, nullptr, copy), kStatusDone);
  EXPECT_EQ(db_.value("SELECT count(*) || '/' || count(DISTINCT id) || '/' || sum(CASE WHEN id_derived THEN 1 ELSE 0 END) FROM sessions"),
            "4/4/1");
  EXPECT_EQ(db_.value("SELECT count(*) FROM events"), "23");
}

TEST_F(UploadTest, DryRunListsWhatIsNotInTheDatabaseAndLeavesSessionsBeingWritten) {
  const fs::path a = testing::write_record(dir_, "a.jsonl", testing::schema2_session(testing::test_id(2, 1), "B", "1"));
  ASSERT_EQ(upload(), kStatusDone);
  const fs::path b = testing::write_record(dir_, "b.jsonl", testing::schema2_session(testing::test_id(2, 2), "B", "1"));
  // A session still being written: its writer holds the lock, no end yet.
  const fs::path c = testing::write_record(dir_, "c.jsonl", {testing::schema2_session(testing::test_id(2, 3), "B", "1")[0]});
  const int fd = ::open(c.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::string listed;
  EXPECT_EQ(upload(true, &listed), kStatusDone);
  EXPECT_EQ(listed, b.string() + "\n");
  EXPECT_NE(err_.find("1 of 2 closed sessions are not in the database yet; 1 still being written"), std::string::npos)
      << err_;
  EXPECT_EQ(db_.value("SELECT count(*) FROM sessions"), "1") << "a dry run uploads nothing";
  ::close(fd);
  EXPECT_EQ(upload(), kStatusDone);
  EXPECT_EQ(db_.value("SELECT count(*) FROM sessions"), "3") << "once its writer let go, it is closed (cut off)";
  EXPECT_EQ(db_.value("SELECT cut_off FROM sessions WHERE file_name = 'c.jsonl'"), "t");
}

TEST_F(UploadTest, ANulInATextGoesInAsBackslashZeroAndAsU2400InJsonb) {
  auto lines = testing::schema2_session(testing::test_id(3, 1), "bench-N", "35000\\u00001");
  lines[1] = R"({"t":"2026-12-23T14:03:45.001Z","event":"identity","imei":"35000\u00001","sw_version":"V\u0000 7","product_1":"A\tB\\C","product_2":"x","station_info":"\u0000"})";
  testing::write_record(dir_, "nul.jsonl", lines);
  ASSERT_EQ(upload(), kStatusDone) << err_;
  EXPECT_EQ(db_.rows("SELECT imei, sw_version, product_1, station_info FROM identities"),
            std::vector<std::string>{"35000\\01|V\\0 7|A\tB\\C|\\0"});
  EXPECT_EQ(db_.value("SELECT imei FROM sessions"), "35000\\01");
  EXPECT_EQ(db_.value("SELECT body->>'sw_version' FROM events WHERE kind = 'identity'"), "V\u2400 7");
  EXPECT_EQ(db_.value("SELECT body->>'station_info' = U&'\\2400' FROM events WHERE kind = 'identity'"), "t");
}

TEST_F(UploadTest, ATornLastLineIsKeptFlaggedAndTheSessionMarkedCutOff) {
  auto lines = testing::schema2_session(testing::test_id(4, 1), "bench-T", "350000000000004");
  lines.resize(4);  // killed in the middle of the plan
  lines.push_back(R"({"t":"2026-12-23T14:03:47.000Z","event":"step","number":2,"name":"Chec)");
  testing::write_record(dir_, "torn.jsonl", lines, true);
  ASSERT_EQ(upload(), kStatusDone) << err_;
  EXPECT_EQ(db_.value("SELECT cut_off || '|' || damaged_lines || '|' || coalesce(ended::text, 'none') FROM sessions"),
            "true|1|none");
  EXPECT_EQ(db_.rows("SELECT seq, damaged, kind IS NULL, raw FROM events WHERE damaged"),
            std::vector<std::string>{
                R"(5|t|t|{"t":"2026-12-23T14:03:47.000Z","event":"step","number":2,"name":"Chec)"});
  EXPECT_EQ(db_.value("SELECT count(*) FROM events WHERE NOT damaged"), "4") << "the good lines go in";
  EXPECT_EQ(db_.value("SELECT count(*) FROM steps"), "1");
}

TEST_F(UploadTest, RecordTextIsDataNeverSql) {
  const std::string nasty = R"(x'); DROP TABLE sessions; --)";
  auto lines = testing::schema2_session(testing::test_id(5, 1), nasty, "35'0", {});
  lines[1] = R"({"t":"not a time","event":"identity","imei":"35'0","product_1":"\\N","sw_version":"a\nb"})";
  testing::write_record(dir_, "q.jsonl", lines);
  ASSERT_EQ(upload(), kStatusDone) << err_;
  EXPECT_EQ(db_.value("SELECT bench FROM sessions"), nasty);
  EXPECT_EQ(db_.rows("SELECT imei, product_1, sw_version, t IS NULL FROM identities"),
            std::vector<std::string>{"35'0|\\N|a\nb|t"});
}

TEST_F(UploadTest, DbInitTwiceChangesNothingAndANewerSchemaIsRefusedUntouched) {
  std::vector<Migration> migrations;
  std::string message;
  ASSERT_TRUE(read_migrations(KR7Q_SOURCE_DIR "/src/db/migrations", &migrations, &message)) << message;
  EXPECT_EQ(db_init(db_.parsed(), migrations, &message), kStatusDone);
  EXPECT_NE(message.find("schema version 1 already: nothing to do"), std::string::npos) << message;
  EXPECT_EQ(db_.value("SELECT count(*) FROM kr7q_schema"), "1");

  db_.rows("INSERT INTO kr7q_schema (version) VALUES (2)");
  const std::string tables = db_.value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");
  EXPECT_EQ(db_init(db_.parsed(), migrations, &message), kStatusRefused);
  EXPECT_NE(message.find("schema version 2, newer than this station's 1: left as it is"), std::string::npos) << message;
  EXPECT_EQ(db_.value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), tables);
  testing::write_record(dir_, "a.jsonl", testing::schema2_session(testing::test_id(6, 1), "B", "1"));
  EXPECT_EQ(upload(), kStatusRefused);
  EXPECT_NE(err_.find("newer than this station's 1: update the station; the files stay"), std::string::npos) << err_;
  EXPECT_TRUE(fs::exists(dir_ / "a.jsonl"));
}

TEST(DbInit, MakesTheSchemaOnAnEmptyDatabaseAndUploadAsksForItBefore) {
  PgDatabase empty(testing::pg_dir(), false);
  const fs::path dir = testing::fresh_test_dir("kr7q-dbinit");
  testing::write_record(dir, "a.jsonl", testing::schema2_session(testing::test_id(7, 1), "B", "1"));
  std::ostringstream out, err;
  EXPECT_EQ(upload_dir(empty.parsed(), dir.string(), false, false, out, err), kStatusRefused);
  EXPECT_NE(err.str().find("has no records schema: run kr7q-station db-init"), std::string::npos) << err.str();
  std::vector<Migration> migrations;
  std::string message;
  ASSERT_TRUE(read_migrations(KR7Q_SOURCE_DIR "/src/db/migrations", &migrations, &message));
  EXPECT_EQ(db_init(empty.parsed(), migrations, &message), kStatusDone) << message;
  EXPECT_NE(message.find("is at schema version 1 (1 migration applied)"), std::string::npos) << message;
  EXPECT_EQ(empty.value("SELECT count(*) FROM pg_indexes WHERE indexname LIKE 'sessions_%'"), "5");
  EXPECT_EQ(upload_dir(empty.parsed(), dir.string(), false, false, out, err), kStatusDone);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr7q::db
