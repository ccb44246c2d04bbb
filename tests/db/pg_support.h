#pragma once
// The records database's tests: a fresh database for each test in the private
// cluster the ctest fixture started (KR7Q_PG_DIR), made at the current schema,
// with helpers to ask it what it holds and to write schema-2 record files.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/test_dir.h"

namespace kr7q::testing {

// The private cluster's directory (its Unix socket is there).
inline std::string pg_dir() {
  const char* d = std::getenv("KR7Q_PG_DIR");
  return d ? d : "";
}

// A database of its own for one test, dropped at the end.
class PgDatabase {
 public:
  explicit PgDatabase(std::string cluster_dir = pg_dir(), bool init = true) : dir_(std::move(cluster_dir)) {
    static std::atomic<int> n{0};
    name_ = "kr7q_t_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
    admin("CREATE DATABASE " + name_);
    if (init) {
      std::vector<db::Migration> migrations;
      std::string error;
      EXPECT_TRUE(db::read_migrations(KR7Q_SOURCE_DIR "/src/db/migrations", &migrations, &error)) << error;
      db::DbUrl u;
      EXPECT_TRUE(db::parse_db_url(url(), &u, &error)) << error;
      EXPECT_EQ(db::db_init(u, migrations, &error), db::kStatusDone) << error;
    }
  }
  ~PgDatabase() { admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"); }
  PgDatabase(const PgDatabase&) = delete;
  PgDatabase& operator=(const PgDatabase&) = delete;

  // The records-db URL of this database, as the superuser.
  std::string url() const { return "host=" + dir_ + " dbname=" + name_ + " user=postgres"; }
  db::DbUrl parsed() const {
    db::DbUrl u;
    std::string error;
    EXPECT_TRUE(db::parse_db_url(url(), &u, &error)) << error;
    return u;
  }
  const std::string& name() const { return name_; }
  const std::string& dir() const { return dir_; }

  // The rows of a query, each row its columns ("" for NULL), "|"-joined.
  std::vector<std::string> rows(const std::string& sql) const { return query(url(), sql); }
  // The one value of a query ("" when none).
  std::string value(const std::string& sql) const {
    const auto r = rows(sql);
    return r.empty() ? "" : r[0];
  }

  static std::vector<std::string> query(const std::string& conninfo, const std::string& sql) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    std::vector<std::string> out;
    EXPECT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType st = PQresultStatus(r);
    EXPECT_TRUE(st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) << sql << ": " << PQresultErrorMessage(r);
    for (int i = 0; i < PQntuples(r); ++i) {
      std::string row;
      for (int j = 0; j < PQnfields(r); ++j) row += (j ? "|" : "") + std::string(PQgetvalue(r, i, j));
      out.push_back(row);
    }
    PQclear(r);
    PQfinish(c);
    return out;
  }

 private:
  void admin(const std::string& sql) const { query("host=" + dir_ + " dbname=postgres user=postgres", sql); }

  std::string dir_;
  std::string name_;
};

// One schema-2 session record's lines: session, identity, plan, steps,
// verdict, end. id: the session's id; extra: more lines before the verdict.
inline std::vector<std::string> schema2_session(const std::string& id, const std::string& bench,
                                                const std::string& imei, std::vector<std::string> extra = {}) {
  std::vector<std::string> lines = {
      R"({"t":"2026-12-23T14:03:43.512Z","event":"session","version":"1.0.0","bench":")" + bench +
          R"(","device":"simulated","mode":"test-set","schema":2,"id":")" + id + R"(","job":"run"})",
      R"({"t":"2026-12-23T14:03:45.001Z","event":"identity","imei":")" + imei +
          R"(","sw_version":"V 7.10","product_1":"KR7Q","product_2":"NSE-3","station_info":"S1"})",
      R"({"t":"2026-12-23T14:03:45.100Z","event":"plan","name":"KR7Q bench check","file":"bench-check.toml","sha256":"aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11","steps":2})",
      R"({"t":"2026-12-23T14:03:46.000Z","event":"step","number":1,"name":"RSSI","kind":"measure","verdict":"pass","value_text":"-88.0 dBm","limits_text":"-100.0 .. -70.0 dBm","value":-88.0,"unit":"dBm","low":-100.0,"high":-70.0,"raw":"00 80 03","attempt":1,"ms":123})",
      R"({"t":"2026-12-23T14:03:47.000Z","event":"step","number":2,"name":"Checksum","kind":"measure","verdict":"fail","value_text":"8095","value":8095,"equals":8096,"attempt":1,"ms":40})",
  };
  for (std::string& e : extra) lines.push_back(std::move(e));
  lines.push_back(
      R"({"t":"2026-12-23T14:03:48.000Z","event":"verdict","plan":"KR7Q bench check","verdict":"fail","status":4,"first_failed":"Checksum","first_fail":"Checksum","first_error":"","counts":{"pass":1,"fail":1,"error":0,"not-run":0}})");
  lines.push_back(R"({"t":"2026-12-23T14:03:50.000Z","event":"end","how":"power-off"})");
  return lines;
}

// Writes lines into dir/name, each with its line feed (torn: the last without).
inline std::filesystem::path write_record(const std::filesystem::path& dir, const std::string& name,
                                          const std::vector<std::string>& lines, bool torn = false) {
  const std::filesystem::path p = dir / name;
  std::ofstream out(p, std::ios::binary);
  for (size_t i = 0; i < lines.size(); ++i) out << lines[i] << (torn && i + 1 == lines.size() ? "" : "\n");
  return p;
}

// A v4-form id made from a number, for fixtures.
inline std::string test_id(int bench, int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012d", bench, n);
  return buf;
}

// Runs the program with args (shell words), output to files in dir; env:
// "NAME=value" words put before it. Returns the exit status; *err gets
// standard error.
inline int run_station(const std::filesystem::path& dir, const std::string& args, std::string* err,
                       const std::string& env = "", std::string* out = nullptr) {
  const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' XDG_CONFIG_HOME='" +
                          dir.string() + "/config' XDG_STATE_HOME='" + dir.string() + "/state' KR7Q_MIGRATIONS='" KR7Q_SOURCE_DIR "/src/db/migrations' " + env + " '" +
                          KR7Q_BINARY "' " + args + " </dev/null >'" + dir.string() + "/out' 2>'" +
                          dir.string() + "/err'";
  const int w = std::system(cmd.c_str());
  if (err) *err = file_text(dir / "err");
  if (out) *out = file_text(dir / "out");
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

}  // namespace kr7q::testing
