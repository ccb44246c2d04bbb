// The program with a records database: a plan run arrives with its steps, a
// URL with a password or records turned off is refused, a database it cannot
// use leaves testing going on with one line, db-init through the program.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/database.h"
#include "db/pg_support.h"

namespace kr7q::db {
namespace {

namespace fs = std::filesystem;
using testing::PgDatabase;

class ProgramDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_dir("kr7q-progdb");
    fs::create_directories(dir_ / "records");
  }
  void TearDown() override { fs::remove_all(dir_); }

  int run(const std::string& args, const std::string& env = "") {
    return testing::run_station(dir_, args, &err_, env, &out_);
  }
  std::string records() const { return (dir_ / "records").string(); }
  std::vector<std::string> record_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "records")) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
  std::string out_, err_;
};

TEST_F(ProgramDbTest, APlanRunAppearsInTheDatabaseWithItsSteps) {
  PgDatabase db;
  const int status = run("--simulate --bench-id bench-7 --records '" + records() + "' --records-db '" + db.url() +
                         "' run '" KR7Q_SOURCE_DIR "/plans/bench-check.toml'");
  ASSERT_EQ(status, 0) << err_ << out_;
  EXPECT_EQ(err_.find("RECORDS NOT UPLOADED"), std::string::npos) << err_;
  EXPECT_EQ(db.value("SELECT bench || '|' || verdict || '|' || cut_off FROM sessions"), "bench-7|pass|false");
  EXPECT_EQ(db.value("SELECT count(*) FROM steps"), db.value("SELECT (body->>'steps') FROM events WHERE kind = 'plan'"));
  // The readings as numbers, with their units and limits.
  EXPECT_EQ(db.rows("SELECT value, unit, low, high FROM steps WHERE name = 'RSSI'"),
            std::vector<std::string>{"-88|dBm|-100|-70"});
  EXPECT_EQ(db.value("SELECT value = equals_number FROM steps WHERE name = 'EPROM checksum'"), "t");
  EXPECT_EQ(db.value("SELECT count(*) FROM steps WHERE kind = 'measure' AND value IS NULL"), "0");
  EXPECT_EQ(db.value("SELECT count(*) FROM identities WHERE imei = (SELECT imei FROM sessions)"), "1");
  // The same file uploaded again adds nothing.
  EXPECT_EQ(run("--records-db '" + db.url() + "' upload '" + records() + "'"), kStatusDone) << err_;
  EXPECT_NE(err_.find("0 sessions added, 1 already in the database"), std::string::npos) << err_;
  EXPECT_EQ(db.value("SELECT count(*) FROM sessions"), "1");
}

TEST_F(ProgramDbTest, ADatabaseItCannotUseLeavesTestingGoingOnWithOneLine) {
  PgDatabase db;
  db.rows("INSERT INTO kr7q_schema (version) VALUES (5)");
  ASSERT_EQ(run("--simulate --records '" + records() + "' --records-db '" + db.url() + "' identify"), 0) << err_;
  EXPECT_NE(out_.find("imei: "), std::string::npos) << out_;
  EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
  EXPECT_NE(err_.find("RECORDS NOT UPLOADED: "), std::string::npos) << err_;
  EXPECT_NE(err_.find("newer than this station's 1"), std::string::npos) << err_;
  EXPECT_NE(err_.find("kr7q-station upload sends it later"), std::string::npos) << err_;
  EXPECT_EQ(record_files().size(), 1u) << "the record stays";
  EXPECT_EQ(db.value("SELECT count(*) FROM sessions"), "0");
}

struct Refusal {
  const char* what;
  std::string args;
  std::string config;   // the --config file's text ("" none)
  const char* expected;
};

TEST_F(ProgramDbTest, BadSettingsAreRefusedWithExitTwoAndNoSecretEchoed) {
  const std::string upload_dir = " upload '" + (dir_ / "records").string() + "'";
  const Refusal cases[] = {
      {"password in a URI", "--records-db 'postgresql://tech:hunter2-secret@db.example/records'" + upload_dir, "",
       "the records-db URL holds a password"},
      {"password in a connection string", "--simulate --records-db 'host=db.example password=hunter2-secret' identify",
       "", "the records-db URL holds a password"},
      {"password in the configuration", "--config cfg" + upload_dir,
       "records-db = postgresql://tech:hunter2-secret@db.example/records\n", "the records-db URL holds a password"},
      {"a URL libpq cannot read, with a secret in it", "--records-db 'postgresql://tech:hunter2-secret@db/x?bogus=1'" +
       upload_dir, "", "the records-db URL cannot be read"},
      {"a URL libpq cannot read", "--records-db 'host=db.example bogus=1'" + upload_dir, "",
       "invalid connection option \"bogus\""},
      {"records off on the command line", "--simulate --no-records --records-db 'host=db.example' identify", "",
       "records-db needs the session records"},
      {"records off in the configuration", "--config cfg --simulate identify",
       "records = off\nrecords-db = host=db.example\n", "records-db needs the session records"},
      {"upload without a database", "upload", "", "upload needs a records database"},
      {"db-init without a database", "db-init", "", "db-init needs a records database"},
      {"--dry-run without upload", "--simulate --dry-run identify", "", "--dry-run goes with the job upload"},
  };
  for (const Refusal& c : cases) {
    if (!c.config.empty()) std::ofstream(dir_ / "cfg") << c.config;
    EXPECT_EQ(run(c.args), kStatusRefused) << c.what << ": " << err_;
    EXPECT_NE(err_.find(c.expected), std::string::npos) << c.what << ": " << err_;
    EXPECT_EQ(err_.find("hunter2"), std::string::npos) << c.what << ": " << err_;
    EXPECT_TRUE(record_files().empty()) << c.what << ": nothing was recorded";
  }
}

TEST_F(ProgramDbTest, DbInitMakesTheSchemaOnceThenChangesNothing) {
  PgDatabase db(testing::pg_dir(), false);
  ASSERT_EQ(run("--records-db '" + db.url() + "' db-init"), kStatusDone) << err_;
  EXPECT_NE(err_.find("is at schema version 1 (1 migration applied)"), std::string::npos) << err_;
  const std::string tables = db.value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'");
  EXPECT_EQ(tables, "10");
  ASSERT_EQ(run("--records-db '" + db.url() + "' db-init"), kStatusDone) << err_;
  EXPECT_NE(err_.find("nothing to do"), std::string::npos) << err_;
  EXPECT_EQ(db.value("SELECT count(*) FROM kr7q_schema"), "1");
  EXPECT_EQ(run("--records-db 'host=/nonexistent-kr7q dbname=x' db-init"), kStatusUnreachable) << err_;
  EXPECT_EQ(run("--records-db '" + db.url() + "' db-init", "KR7Q_MIGRATIONS=/nonexistent-kr7q"), kStatusRefused);
  EXPECT_NE(err_.find("cannot read the schema migrations in /nonexistent-kr7q"), std::string::npos) << err_;
}

}  // namespace
}  // namespace kr7q::db
