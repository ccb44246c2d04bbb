// The faults an upload must survive: the server stopped in the middle of
// uploads and started again, a wrong password, an unknown host, twenty
// uploaders at once.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "db/database.h"
#include "db/pg_support.h"
#include "db/uploader.h"
#include "platform/clock.h"
#include "record/session_record.h"

namespace kr7q::db {
namespace {

namespace fs = std::filesystem;
using testing::PgDatabase;

int cluster(const std::string& what, const std::string& dir) {
  const std::string cmd = "bash '" KR7Q_PG_CLUSTER "' " + what + " '" + dir + "'";
  return std::system(cmd.c_str());
}

// A cluster of the test's own, for a test that stops and starts its server;
// removed at the end whatever the test's outcome.
class OwnCluster {
 public:
  OwnCluster() : dir_("/tmp/kr7q-pgo-" + std::to_string(::getpid())) { EXPECT_EQ(cluster("setup", dir_), 0); }
  ~OwnCluster() { cluster("cleanup", dir_); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Blocks until the database has told n sessions' commits (LISTEN uploaded).
class CommitWatch {
 public:
  explicit CommitWatch(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    PQclear(PQexec(conn_, "LISTEN uploaded"));
  }
  ~CommitWatch() { PQfinish(conn_); }
  void wait_for(int n) {
    while (seen_ < n) {
      const int fd = PQsocket(conn_);
      fd_set in;
      FD_ZERO(&in);
      FD_SET(fd, &in);
      ASSERT_GE(::select(fd + 1, &in, nullptr, nullptr, nullptr), 0);
      ASSERT_EQ(PQconsumeInput(conn_), 1) << PQerrorMessage(conn_);
      while (PGnotify* note = PQnotifies(conn_)) {
        ++seen_;
        PQfreemem(note);
      }
    }
  }

 private:
  PGconn* conn_;
  int seen_ = 0;
};

class TestClock : public Clock {
 public:
  int64_t now_ms() const override { return ms_ += 10; }
  int64_t wall_ms() const override { return 1'798'000'000'000 + now_ms(); }
  LocalTime local_time() const override { return {}; }
  void wait_until(int64_t) override {}

 private:
  mutable int64_t ms_ = 0;
};

TEST(UploadFaults, ServerStoppedInTheMiddleAndStartedAgainEverySessionArrivesOnce) {
  OwnCluster own;
  PgDatabase db(own.dir());
  db.rows("CREATE FUNCTION tell_upload() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM pg_notify('uploaded', NEW.id); RETURN NEW; END $$");
  db.rows("CREATE TRIGGER tell AFTER INSERT ON sessions FOR EACH ROW EXECUTE FUNCTION tell_upload()");
  const fs::path dir = testing::fresh_test_dir("kr7q-outage");
  constexpr int kSessions = 600;
  std::vector<std::string> extra;
  for (int i = 0; i < 40; ++i)
    extra.push_back(R"({"t":"2026-12-23T14:03:47.500Z","event":"command","name":"MEAS_RSSI","result":"ack"})");
  for (int n = 1; n <= kSessions; ++n)
    testing::write_record(dir, "s" + std::to_string(n) + ".jsonl",
                          testing::schema2_session(testing::test_id(9, n), "bench-O", "350000000000009", extra));

  CommitWatch watch(db.url());
  std::atomic<int> first_status{-1};
  std::string first_err;
  std::thread uploader([&] {
    std::ostringstream out, err;
    first_status = upload_dir(db.parsed(), dir.string(), false, false, out, err);
    first_err = err.str();
  });
  watch.wait_for(50);
  ASSERT_EQ(cluster("stop", own.dir()), 0);
  uploader.join();
  EXPECT_EQ(first_status, kStatusUnreachable) << first_err;
  EXPECT_NE(first_err.find("was lost after"), std::string::npos) << first_err;
  EXPECT_NE(first_err.find("the rest stay for the next upload"), std::string::npos) << first_err;

  // Meanwhile the bench goes on testing: its sessions are written whole, and
  // their uploads fail with one line to show for the run of failures.
  TestClock clock;
  SessionRecord record(clock);
  std::string error;
  ASSERT_TRUE(record.open(dir.string(), {"1.0.0", "bench-O", "simulated", ""}, &error)) << error;
  SessionUploader station(db.parsed());
  record.set_on_closed([&](const std::string& p) { station.submit(p); });
  for (int i = 0; i < 2; ++i) {
    record.begin(7);
    record.identity({"35000000000010" + std::to_string(i), "V1", "P1", "P2", "S", "", ""});
    record.end();
  }
  EXPECT_EQ(station.finish(60'000), 0);
  const auto failures = station.take_failures();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_TRUE(failures[0].show);
  EXPECT_FALSE(failures[1].show) << "one status line for a run of failures";
  EXPECT_NE(failures[0].text.find("cannot reach the records database"), std::string::npos) << failures[0].text;
  EXPECT_NE(testing::file_text(record.path()).find(R"("event":"end")"), std::string::npos);

  ASSERT_EQ(cluster("start", own.dir()), 0);
  std::ostringstream out, err;
  EXPECT_EQ(upload_dir(db.parsed(), dir.string(), false, false, out, err), kStatusDone) << err.str();
  EXPECT_EQ(db.value("SELECT count(*) || '/' || count(DISTINCT id) FROM sessions"),
            std::to_string(kSessions + 2) + "/" + std::to_string(kSessions + 2));
  EXPECT_EQ(db.value("SELECT count(*) FROM events"), std::to_string(kSessions * 47 + 2 * 3));
  EXPECT_EQ(db.value("SELECT count(*) FROM (SELECT session_id FROM events GROUP BY session_id "
                     "HAVING count(*) <> max(seq)) AS uneven"),
            "0")
      << "no session arrived in part";
  fs::remove_all(dir);
}

TEST(UploadFaults, TheStationsConnectionDroppedBetweenSessionsIsMadeAgain) {
  OwnCluster own;
  PgDatabase db(own.dir());
  const fs::path dir = testing::fresh_test_dir("kr7q-restart");
  const fs::path a = testing::write_record(dir, "a.jsonl", testing::schema2_session(testing::test_id(11, 1), "B", "1"));
  const fs::path b = testing::write_record(dir, "b.jsonl", testing::schema2_session(testing::test_id(11, 2), "B", "1"));
  SessionUploader station(db.parsed());
  station.submit(a.string());
  EXPECT_EQ(station.wait(60'000), 0);
  EXPECT_EQ(station.uploaded(), 1);
  // The server restarts while the station waits for its next session.
  ASSERT_EQ(cluster("stop", own.dir()), 0);
  ASSERT_EQ(cluster("start", own.dir()), 0);
  station.submit(b.string());
  EXPECT_EQ(station.finish(60'000), 0);
  EXPECT_EQ(station.uploaded(), 2);
  EXPECT_TRUE(station.take_failures().empty());
  EXPECT_EQ(db.value("SELECT count(*) FROM sessions"), "2");
  fs::remove_all(dir);
}

TEST(UploadFaults, AServerThatNeverAnswersHoldsTheEndOnlyAsLongAsItsBound) {
  // A socket that takes connections and never answers: the upload's thread
  // waits inside libpq for its connect_timeout.
  const fs::path dir = testing::fresh_test_dir("kr7q-mute");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dir / ".s.PGSQL.5999").string();
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  DbUrl url;
  std::string error;
  ASSERT_TRUE(parse_db_url("host=" + dir.string() + " port=5999 dbname=x connect_timeout=60", &url, &error));
  const fs::path a = testing::write_record(dir, "a.jsonl", testing::schema2_session(testing::test_id(12, 1), "B", "1"));
  SessionUploader station(url);
  station.submit(a.string());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(station.finish(300), 1) << "one session left for upload";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(fs::exists(a));
  ::close(fd);
  fs::remove_all(dir);
}

struct ReachCase {
  const char* what;
  std::string url_tail;   // after "host=...": what makes the connection fail
  std::string passfile;   // the password file's line ("" none)
  const char* expected;   // in the one line
};

TEST(UploadFaults, AWrongPasswordOrAnUnknownHostIsOneClearLineAndTheFilesStay) {
  PgDatabase db;
  db.rows("GRANT ALL ON ALL TABLES IN SCHEMA public TO kr7q_pw");
  const fs::path dir = testing::fresh_test_dir("kr7q-reach");
  fs::create_directories(dir / "records");
  testing::write_record(dir / "records", "a.jsonl", testing::schema2_session(testing::test_id(10, 1), "B", "1"));
  const std::string sock = db.dir();
  const ReachCase cases[] = {
      {"wrong password", "host=" + sock + " dbname=" + db.name() + " user=kr7q_pw",
       "*:*:*:kr7q_pw:wrong-secret-1", "password authentication failed for user \"kr7q_pw\""},
      {"no password anywhere", "host=" + sock + " dbname=" + db.name() + " user=kr7q_pw", "",
       "give the password in the password file"},
      {"unknown host", "host=no-such-host.invalid dbname=records", "", "no-such-host.invalid"},
      {"no server on the socket", "host=/nonexistent-kr7q dbname=records", "", "/nonexistent-kr7q"},
  };
  for (const ReachCase& c : cases) {
    std::ofstream(dir / "pgpass") << c.passfile << "\n";
    fs::permissions(dir / "pgpass", fs::perms::owner_read | fs::perms::owner_write);
    std::string err;
    const int status = testing::run_station(
        dir, "--records-db '" + c.url_tail + "' upload '" + (dir / "records").string() + "'", &err,
        "PGPASSFILE='" + (dir / "pgpass").string() + "' PGPASSWORD= ");
    EXPECT_EQ(status, kStatusUnreachable) << c.what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("the files stay"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(err.find("wrong-secret"), std::string::npos) << c.what << ": " << err;
    EXPECT_TRUE(fs::exists(dir / "records" / "a.jsonl"));
  }
  // The right password from the password file: in.
  std::ofstream(dir / "pgpass") << "*:*:*:kr7q_pw:right-password\n";
  std::string err;
  EXPECT_EQ(testing::run_station(dir,
                                 "--records-db 'host=" + sock + " dbname=" + db.name() +
                                     " user=kr7q_pw' upload '" + (dir / "records").string() + "'",
                                 &err, "PGPASSFILE='" + (dir / "pgpass").string() + "'"),
            kStatusDone)
      << err;
  EXPECT_EQ(db.value("SELECT count(*) FROM sessions"), "1");
  fs::remove_all(dir);
}

TEST(UploadFaults, TwentyUploadersAtOnceLoseNothingAndDuplicateNothing) {
  PgDatabase db;
  const fs::path root = testing::fresh_test_dir("kr7q-twenty");
  constexpr int kBenches = 20, kOwn = 30, kShared = 30;
  // Every bench's own sessions, and one directory all twenty upload at once
  // (the same sessions racing); the plan and five handsets are shared by all.
  for (int b = 0; b < kBenches; ++b) {
    fs::create_directories(root / std::to_string(b));
    for (int n = 0; n < kOwn; ++n)
      testing::write_record(root / std::to_string(b), "s" + std::to_string(n) + ".jsonl",
                            testing::schema2_session(testing::test_id(100 + b, n), "bench-" + std::to_string(b),
                                                     "35000000000000" + std::to_string(n % 5)));
  }
  fs::create_directories(root / "shared");
  for (int n = 0; n < kShared; ++n)
    testing::write_record(root / "shared", "s" + std::to_string(n) + ".jsonl",
                          testing::schema2_session(testing::test_id(999, n), "bench-" + std::to_string(n % kBenches),
                                                   "35000000000000" + std::to_string(n % 5)));
  std::vector<int> status(kBenches * 2, -1);
  std::vector<std::string> errs(kBenches * 2);
  std::vector<std::thread> threads;
  for (int i = 0; i < kBenches * 2; ++i) {
    threads.emplace_back([&, i] {
      std::ostringstream out, err;
      const fs::path dir = i < kBenches ? root / std::to_string(i) : root / "shared";
      status[i] = upload_dir(db.parsed(), dir.string(), false, false, out, err);
      errs[i] = err.str();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kBenches * 2; ++i) EXPECT_EQ(status[i], kStatusDone) << errs[i];
  const int total = kBenches * kOwn + kShared;
  EXPECT_EQ(db.value("SELECT count(*) || '/' || count(DISTINCT id) FROM sessions"),
            std::to_string(total) + "/" + std::to_string(total));
  EXPECT_EQ(db.value("SELECT count(*) FROM events"), std::to_string(total * 7));
  EXPECT_EQ(db.value("SELECT count(*) FROM benches"), std::to_string(kBenches));
  EXPECT_EQ(db.value("SELECT count(*) FROM handsets"), "5");
  fs::remove_all(root);
}

}  // namespace
}  // namespace kr7q::db
