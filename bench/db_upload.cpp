// The records database's upload against psql: N sessions (100 000 unless the
// first argument says) of 20 benches uploaded by 20 uploaders at once, in
// sessions per second, against 20 psql processes loading the same rows with
// one transaction per session. Goal: the upload within 2 times psql's time.
//
// Runs a private PostgreSQL cluster of its own (tests/db/pg_cluster.sh: under
// /tmp, a Unix socket only, removed at the end). Exit 0 when the goal is met,
// 1 when it is missed, 2 when it could not run.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/uploader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kUploaders = 20;

int sh(const std::string& cmd) {
  const int w = std::system(cmd.c_str());
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

// The cluster, stopped and removed when the benchmark ends.
struct Cluster {
  std::string dir = "/tmp/kr7q-pgb-" + std::to_string(::getpid());
  bool up = false;
  Cluster() { up = sh("bash '" KR7Q_PG_CLUSTER "' setup '" + dir + "'") == 0; }
  ~Cluster() { sh("bash '" KR7Q_PG_CLUSTER "' cleanup '" + dir + "'"); }
  std::string url(const std::string& db) const { return "host=" + dir + " dbname=" + db + " user=postgres"; }
  bool psql(const std::string& db, const std::string& sql) const {
    return sh("'" + psql_bin() + "' -X -q -h '" + dir + "' -U postgres -d " + db + " -c \"" + sql + "\" >/dev/null") == 0;
  }
  static std::string psql_bin() {
    std::string best;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql"))
      if (fs::exists(e.path() / "bin/psql") && e.path().string() > best) best = e.path().string();
    return best + "/bin/psql";
  }
};

std::string id_of(int bench, int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012d", bench, n);
  return buf;
}

// One schema-2 session of a plan run: session, identity, plan, two steps,
// three commands, verdict, end.
std::vector<std::string> session_lines(int bench, int n) {
  const std::string b = "bench-" + std::to_string(bench);
  const std::string imei = "35" + std::to_string(1000000000000 + (n % 5000));
  return {
      R"({"t":"2026-12-23T14:03:43.512Z","event":"session","version":"1.0.0","bench":")" + b +
          R"(","device":"simulated","mode":"test-set","schema":2,"id":")" + id_of(bench, n) + R"(","job":"run"})",
      R"({"t":"2026-12-23T14:03:45.001Z","event":"identity","imei":")" + imei +
          R"(","sw_version":"V 7.10","product_1":"KR7Q","product_2":"NSE-3","station_info":"S1"})",
      R"({"t":"2026-12-23T14:03:45.100Z","event":"plan","name":"KR7Q bench check","file":"bench-check.toml","sha256":"aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11","steps":2})",
      R"({"t":"2026-12-23T14:03:45.500Z","event":"command","name":"MEAS_RSSI","frame":"1E 00 01 02","result":"ack","reply":"00 80 03"})",
      R"({"t":"2026-12-23T14:03:46.000Z","event":"step","number":1,"name":"RSSI","kind":"measure","verdict":"pass","value_text":"-88.0 dBm","limits_text":"-100.0 .. -70.0 dBm","value":-88.0,"unit":"dBm","low":-100.0,"high":-70.0,"raw":"00 80 03","attempt":1,"ms":123})",
      R"({"t":"2026-12-23T14:03:46.500Z","event":"command","name":"EPROM_CHECKSUM","frame":"1E 00 01 05","result":"ack","reply":"1F A0"})",
      R"({"t":"2026-12-23T14:03:47.000Z","event":"step","number":2,"name":"Checksum","kind":"measure","verdict":"pass","value_text":"1FA0","value":8096,"equals":8096,"attempt":1,"ms":40})",
      R"({"t":"2026-12-23T14:03:47.500Z","event":"command","name":"SIM_STATUS","frame":"1E 00 01 07","result":"ack","reply":"01"})",
      R"({"t":"2026-12-23T14:03:48.000Z","event":"verdict","plan":"KR7Q bench check","verdict":"pass","status":0,"first_failed":"","counts":{"pass":2,"fail":0,"error":0,"not-run":0}})",
      R"({"t":"2026-12-23T14:03:50.000Z","event":"end","how":"power-off"})",
  };
}

std::string q(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The same rows as upload_session writes, as psql would be given them: one
// transaction a session, one INSERT a table.
void psql_session(std::ostream& out, int bench, int n, const std::vector<std::string>& lines) {
  const std::string id = q(id_of(bench, n)), b = q("bench-" + std::to_string(bench));
  const std::string imei = q("35" + std::to_string(1000000000000 + (n % 5000)));
  const std::string sha = q("aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11aa11");
  out << "BEGIN;\n"
      << "INSERT INTO benches (name) VALUES (" << b << ") ON CONFLICT DO NOTHING;\n"
      << "INSERT INTO plans (sha256, name, file, steps) VALUES (" << sha
      << ", 'KR7Q bench check', 'bench-check.toml', 2) ON CONFLICT DO NOTHING;\n"
      << "INSERT INTO handsets (imei) VALUES (" << imei << ") ON CONFLICT DO NOTHING;\n"
      << "INSERT INTO sessions (id, id_derived, bench, file_name, started, ended, cut_off, damaged_lines, version, "
         "record_schema, device, mode, job, operator, end_how, imei, plan_sha256, plan_name, verdict, status, "
         "first_fail, first_error) VALUES ("
      << id << ", false, " << b << ", 's" << n << ".jsonl', '2026-12-23T14:03:43.512Z', '2026-12-23T14:03:50.000Z', "
      << "false, 0, '1.0.0', 2, 'simulated', 'test-set', 'run', NULL, 'power-off', " << imei << ", " << sha
      << ", 'KR7Q bench check', 'pass', 0, '', NULL) ON CONFLICT (id) DO NOTHING;\n"
      << "INSERT INTO identities VALUES (" << id << ", 2, '2026-12-23T14:03:45.001Z', " << imei
      << ", 'V 7.10', 'KR7Q', 'NSE-3', 'S1', NULL, NULL);\n"
      << "INSERT INTO steps VALUES (" << id
      << ", 5, '2026-12-23T14:03:46.000Z', 1, 'RSSI', 'measure', 'pass', -88, '-88.0 dBm', 'dBm', -100, -70, NULL, "
         "NULL, '-100.0 .. -70.0 dBm', NULL, '00 80 03', 1, 123), ("
      << id << ", 7, '2026-12-23T14:03:47.000Z', 2, 'Checksum', 'measure', 'pass', 8096, '1FA0', NULL, NULL, NULL, "
               "8096, NULL, NULL, NULL, NULL, 1, 40);\n"
      << "INSERT INTO events VALUES ";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string kind = lines[i].substr(lines[i].find("\"event\":\"") + 9);
    out << (i ? ", " : "") << "(" << id << ", " << i + 1 << ", " << q(lines[i].substr(6, 24)) << ", "
        << q(kind.substr(0, kind.find('"'))) << ", " << q(lines[i]) << ", false, NULL)";
  }
  out << ";\nCOMMIT;\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (sessions < kUploaders) {
    std::fprintf(stderr, "usage: db_upload [SESSIONS] (at least %d)\n", kUploaders);
    return 2;
  }
  Cluster cluster;
  if (!cluster.up) {
    std::fprintf(stderr, "db_upload: the private PostgreSQL cluster did not start (is postgresql installed?)\n");
    return 2;
  }
  const fs::path work = cluster.dir + "-files";
  fs::remove_all(work);
  std::vector<kr7q::db::Migration> migrations;
  std::string error;
  if (!kr7q::db::read_migrations(KR7Q_SOURCE_DIR "/src/db/migrations", &migrations, &error)) {
    std::fprintf(stderr, "db_upload: %s\n", error.c_str());
    return 2;
  }
  // The record files of 20 benches, and the same rows as psql scripts.
  const int per_bench = sessions / kUploaders;
  for (int b = 0; b < kUploaders; ++b) {
    const fs::path dir = work / std::to_string(b);
    fs::create_directories(dir);
    std::ofstream sql(work / ("psql-" + std::to_string(b) + ".sql"));
    for (int n = 0; n < per_bench; ++n) {
      const auto lines = session_lines(b, n);
      std::ofstream f(dir / ("s" + std::to_string(n) + ".jsonl"));
      for (const std::string& l : lines) f << l << "\n";
      psql_session(sql, b, n, lines);
    }
  }
  const int total = per_bench * kUploaders;
  double rate[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    const std::string db = round == 0 ? "upload" : "psql";
    kr7q::db::DbUrl url;
    if (!cluster.psql("postgres", "CREATE DATABASE " + db) || !kr7q::db::parse_db_url(cluster.url(db), &url, &error) ||
        kr7q::db::db_init(url, migrations, &error) != kr7q::db::kStatusDone) {
      std::fprintf(stderr, "db_upload: cannot make the database %s: %s\n", db.c_str(), error.c_str());
      return 2;
    }
    const auto start = Clock::now();
    std::vector<int> status(kUploaders, -1);
    std::vector<std::thread> threads;
    for (int b = 0; b < kUploaders; ++b) {
      threads.emplace_back([&, b] {
        if (round == 0) {
          std::ostringstream out, err;
          status[b] = kr7q::db::upload_dir(url, (work / std::to_string(b)).string(), false, false, out, err);
          if (status[b] != 0) std::fprintf(stderr, "%s", err.str().c_str());
        } else {
          status[b] = sh("'" + Cluster::psql_bin() + "' -X -q -v ON_ERROR_STOP=1 -h '" + cluster.dir +
                         "' -U postgres -d psql -f '" + (work / ("psql-" + std::to_string(b) + ".sql")).string() +
                         "' >/dev/null");
        }
      });
    }
    for (std::thread& t : threads) t.join();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    for (int st : status) {
      if (st != 0) {
        std::fprintf(stderr, "db_upload: a %s run failed (%d)\n", round == 0 ? "upload" : "psql", st);
        return 2;
      }
    }
    // Both loaded the same rows.
    kr7q::db::Connection c;
    std::vector<std::string> rows;
    if (!c.connect(url, &error) ||
        !c.exec_params("SELECT (SELECT count(*) FROM sessions) || '/' || (SELECT count(*) FROM events) || '/' || "
                       "(SELECT count(*) FROM steps)",
                       {}, &rows, &error) ||
        rows.empty() || rows[0] != std::to_string(total) + "/" + std::to_string(total * 10) + "/" +
                                       std::to_string(total * 2)) {
      std::fprintf(stderr, "db_upload: the %s database does not hold the rows: %s %s\n", db.c_str(),
                   rows.empty() ? "" : rows[0].c_str(), error.c_str());
      return 2;
    }
    rate[round] = total / s;
    std::printf("%-28s %7d sessions in %6.2f s: %8.0f sessions/s\n",
                round == 0 ? "upload, 20 uploaders" : "psql, 20 processes", total, s, rate[round]);
    std::fflush(stdout);
  }
  fs::remove_all(work);
  const double ratio = rate[1] / rate[0];
  std::printf("upload takes %.2fx psql's time (goal: at most 2x)\n", ratio);
  return ratio <= 2.0 ? 0 : 1;
}
