#include "db/database.h"

#include <dirent.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#ifndef KR7Q_MIGRATIONS_INSTALLED
#define KR7Q_MIGRATIONS_INSTALLED "share/kr7q-station/migrations"
#endif

namespace kr7q::db {

namespace {

using Json = nlohmann::ordered_json;

// The first line of a libpq or server message, without its trailing blanks.
std::string first_line(const char* msg) {
  std::string s = msg ? msg : "";
  s = s.substr(0, s.find('\n'));
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s.empty() ? "no reason given" : s;
}

std::string result_error(PGconn* conn, PGresult* r) {
  const char* m = r ? PQresultErrorMessage(r) : nullptr;
  return first_line(m && *m ? m : PQerrorMessage(conn));
}

// A "t" the database reads as a time: YYYY-MM-DDTHH:MM:SS[.fff]Z; anything
// else is stored as none (the event's jsonb keeps it as written).
bool is_stamp(const std::string& t) {
  static const char kForm[] = "dddd-dd-ddTdd:dd:dd";
  if (t.size() < 20 || t.size() > 30 || t.back() != 'Z') return false;
  for (size_t i = 0; i + 1 < sizeof kForm; ++i) {
    if (kForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != kForm[i]) return false;
  }
  if (t.size() == 20) return true;
  if (t[19] != '.') return false;
  return std::all_of(t.begin() + 20, t.end() - 1, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// What a field of an event gives a column; nullopt: NULL.
using Field = std::optional<std::string>;

Field text_of(const Json& e, const char* key) {
  if (!e.is_object() || !e.contains(key) || !e[key].is_string()) return std::nullopt;
  return text_value(e[key].get<std::string>());
}

Field stamp_of(const Json& e) {
  const Field t = text_of(e, "t");
  return t && is_stamp(*t) ? t : std::nullopt;
}

std::string number_text(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

Field number_of(const Json& e, const char* key) {
  if (!e.is_object() || !e.contains(key) || !e[key].is_number()) return std::nullopt;
  const double v = e[key].get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return number_text(v);
}

// An integer field within [lo, hi]; anything else NULL.
Field integer_of(const Json& e, const char* key, int64_t lo, int64_t hi) {
  if (!e.is_object() || !e.contains(key)) return std::nullopt;
  const Json& v = e[key];
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) return std::nullopt;
    return std::to_string(u);
  }
  if (!v.is_number_integer()) return std::nullopt;
  const int64_t i = v.get<int64_t>();
  if (i < lo || i > hi) return std::nullopt;
  return std::to_string(i);
}

Field int_of(const Json& e, const char* key) { return integer_of(e, key, INT32_MIN, INT32_MAX); }

Field bool_of(const Json& e, const char* key) {
  if (!e.is_object() || !e.contains(key) || !e[key].is_boolean()) return std::nullopt;
  return e[key].get<bool>() ? "t" : "f";
}

// One field of a COPY text line: backslash, tab, line feed and carriage
// return escaped; \N for NULL.
void copy_field(std::string* out, const Field& f) {
  if (!f) {
    *out += "\\N";
    return;
  }
  for (const char c : *f) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      default: *out += c;
    }
  }
}

void copy_row(std::string* out, std::initializer_list<Field> fields) {
  bool first = true;
  for (const Field& f : fields) {
    if (!first) *out += '\t';
    first = false;
    copy_field(out, f);
  }
  *out += '\n';
}

Json without_nul(const Json& v) {
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    std::string out;
    for (const char c : s) {
      if (c == '\0') out += "\xE2\x90\x80";  // U+2400 SYMBOL FOR NULL
      else out += c;
    }
    return out;
  }
  if (v.is_object()) {
    Json o = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) o[without_nul(Json(it.key())).get<std::string>()] = without_nul(it.value());
    return o;
  }
  if (v.is_array()) {
    Json a = Json::array();
    for (const Json& x : v) a.push_back(without_nul(x));
    return a;
  }
  return v;
}

// Sends a statement with parameters; returns the result (the caller clears it).
PGresult* run_params(PGconn* conn, const char* sql, const std::vector<const char*>& values) {
  return PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
}

const char* c_or_null(const Field& f) { return f ? f->c_str() : nullptr; }

}  // namespace

std::string DbUrl::describe() const {
  std::map<std::string, std::string> p(params.begin(), params.end());
  std::string out = "the records database";
  if (p.count("service")) out += " of service " + p["service"];
  if (p.count("dbname")) out += " \"" + p["dbname"] + "\"";
  if (p.count("host")) out += " on " + p["host"];
  if (p.count("hostaddr") && !p.count("host")) out += " on " + p["hostaddr"];
  return out;
}

bool parse_db_url(const std::string& url, DbUrl* out, std::string* error) {
  if (url.empty()) {
    *error = "the records-db URL is empty";
    return false;
  }
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(url.c_str(), &err);
  if (opts == nullptr) {
    // libpq's reason may quote the URL, which may hold a secret: it is shown
    // only when the URL names no user information and no password.
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool secret = lower.find('@') != std::string::npos || lower.find("password") != std::string::npos;
    *error = "the records-db URL cannot be read";
    if (err && !secret) *error += ": " + first_line(err);
    *error += " (a libpq connection string \"host=H dbname=D\" or a postgresql://H/D URI)";
    PQfreemem(err);
    return false;
  }
  DbUrl u;
  bool timeout = false, password = false;
  for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    const std::string key = o->keyword;
    if (key == "password") {
      password = true;
      continue;
    }
    if (key == "connect_timeout") timeout = true;
    u.params.emplace_back(key, o->val);
  }
  PQconninfoFree(opts);
  if (password) {
    *error = "the records-db URL holds a password: take it out and give it in the password file "
             "(~/.pgpass or PGPASSFILE), a service file or PGPASSWORD";
    return false;
  }
  if (!timeout) u.params.emplace_back("connect_timeout", "5");
  u.params.emplace_back("client_encoding", "UTF8");
  u.params.emplace_back("fallback_application_name", "kr7q-station");
  *out = std::move(u);
  return true;
}

std::string text_value(const std::string& s) {
  if (s.find('\0') == std::string::npos) return s;
  std::string out;
  for (const char c : s) {
    if (c == '\0') out += "\\0";
    else out += c;
  }
  return out;
}

std::string jsonb_value(const Json& event) {
  return without_nul(event).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Connection::~Connection() { close(); }

void Connection::close() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
}

bool Connection::is_open() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

bool Connection::lost() const { return conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

bool Connection::connect(const DbUrl& url, std::string* error) {
  close();
  std::vector<const char*> keys, values;
  for (const auto& [k, v] : url.params) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = PQconnectdbParams(keys.data(), values.data(), 0);
  if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return true;
  std::string why = conn_ ? first_line(PQerrorMessage(conn_)) : "out of memory";
  if (conn_ && PQconnectionNeedsPassword(conn_))
    why += " (give the password in the password file ~/.pgpass or PGPASSFILE, a service file or PGPASSWORD)";
  else if (conn_ && PQconnectionUsedPassword(conn_))
    why += " (check the password in the password file, the service file or PGPASSWORD)";
  *error = "cannot reach " + url.describe() + ": " + why;
  close();
  return false;
}

bool Connection::exec(const char* sql, std::string* error) {
  PGresult* r = PQexec(conn_, sql);
  const ExecStatusType st = PQresultStatus(r);
  const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  if (!ok) *error = result_error(conn_, r);
  PQclear(r);
  return ok;
}

bool Connection::exec_params(const char* sql, const std::vector<const char*>& values, std::vector<std::string>* rows,
                             std::string* error) {
  PGresult* r = run_params(conn_, sql, values);
  const ExecStatusType st = PQresultStatus(r);
  const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  if (!ok) {
    *error = result_error(conn_, r);
  } else if (rows) {
    rows->clear();
    for (int i = 0; i < PQntuples(r); ++i) rows->push_back(PQgetisnull(r, i, 0) ? "" : PQgetvalue(r, i, 0));
  }
  PQclear(r);
  return ok;
}

bool Connection::copy_rows(const std::string& head, const std::string& data, std::string* error) {
  const std::string sql = "COPY " + head + " FROM STDIN";
  PGresult* r = PQexec(conn_, sql.c_str());
  if (PQresultStatus(r) != PGRES_COPY_IN) {
    *error = result_error(conn_, r);
    PQclear(r);
    return false;
  }
  PQclear(r);
  const bool sent = PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1;
  const bool ended = PQputCopyEnd(conn_, sent ? nullptr : "the rows could not be sent") == 1;
  bool ok = sent && ended;
  while ((r = PQgetResult(conn_)) != nullptr) {
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      if (ok) *error = result_error(conn_, r);
      ok = false;
    }
    PQclear(r);
  }
  if (!ok && error->empty()) *error = first_line(PQerrorMessage(conn_));
  return ok;
}

int Connection::schema_version(std::string* error) {
  std::vector<std::string> rows;
  if (!exec_params("SELECT to_regclass('kr7q_schema') IS NOT NULL", {}, &rows, error)) return -1;
  if (rows.empty() || rows[0] != "t") return 0;
  if (!exec_params("SELECT coalesce(max(version), 0) FROM kr7q_schema", {}, &rows, error)) return -1;
  return rows.empty() ? 0 : std::atoi(rows[0].c_str());
}

std::string migrations_dir() {
  const char* env = std::getenv("KR7Q_MIGRATIONS");
  if (env && *env) return env;
  // PREFIX/bin/kr7q-station reads PREFIX/share/...: the package's /usr and an
  // install's /usr/local alike.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path prefix = ec ? std::filesystem::path("/usr") : exe.parent_path().parent_path();
  return (prefix / KR7Q_MIGRATIONS_INSTALLED).string();
}

bool read_migrations(const std::string& dir, std::vector<Migration>* out, std::string* error) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    *error = "cannot read the schema migrations in " + dir + " (is the package installed whole?)";
    return false;
  }
  std::map<int, std::string> files;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 8 && std::isdigit(static_cast<unsigned char>(name[0])) &&
        name.compare(name.size() - 4, 4, ".sql") == 0)
      files[std::atoi(name.c_str())] = name;
  }
  ::closedir(d);
  out->clear();
  for (int v = 1; v <= kSchemaVersion; ++v) {
    if (!files.count(v)) {
      *error = "the schema migration " + std::to_string(v) + " is missing from " + dir;
      return false;
    }
    std::ifstream in(dir + "/" + files[v]);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      *error = "cannot read the schema migration " + dir + "/" + files[v];
      return false;
    }
    out->push_back({v, files[v], text.str()});
  }
  return true;
}

int db_init(const DbUrl& url, const std::vector<Migration>& migrations, std::string* message) {
  Connection c;
  if (!c.connect(url, message)) return kStatusUnreachable;
  std::string error;
  // One transaction, and one db-init at a time: two benches set up together
  // apply each migration once.
  if (!c.exec("BEGIN", &error) || !c.exec("SELECT pg_advisory_xact_lock(7370420)", &error) ||
      !c.exec("CREATE TABLE IF NOT EXISTS kr7q_schema (version integer PRIMARY KEY, "
              "applied timestamptz NOT NULL DEFAULT now())",
              &error)) {
    *message = "cannot set up " + url.describe() + ": " + error;
    return c.lost() ? kStatusUnreachable : kStatusRefused;
  }
  const int found = c.schema_version(&error);
  if (found < 0) {
    *message = "cannot read the schema version of " + url.describe() + ": " + error;
    return c.lost() ? kStatusUnreachable : kStatusRefused;
  }
  if (found > kSchemaVersion) {
    c.exec("ROLLBACK", &error);
    *message = url.describe() + " has schema version " + std::to_string(found) + ", newer than this station's " +
               std::to_string(kSchemaVersion) + ": left as it is (update the station)";
    return kStatusRefused;
  }
  int applied = 0;
  for (const Migration& m : migrations) {
    if (m.version <= found) continue;
    const std::string v = std::to_string(m.version);
    if (!c.exec(m.sql.c_str(), &error) ||
        !c.exec_params("INSERT INTO kr7q_schema (version) VALUES ($1)", {v.c_str()}, nullptr, &error)) {
      *message = "the schema migration " + m.file + " failed: " + error + "; nothing was changed";
      return c.lost() ? kStatusUnreachable : kStatusRefused;
    }
    ++applied;
  }
  if (!c.exec("COMMIT", &error)) {
    *message = "the schema could not be committed: " + error;
    return c.lost() ? kStatusUnreachable : kStatusRefused;
  }
  *message = applied == 0 ? url.describe() + " has schema version " + std::to_string(found) + " already: nothing to do"
                          : url.describe() + " is at schema version " + std::to_string(kSchemaVersion) + " (" +
                                std::to_string(applied) + (applied == 1 ? " migration" : " migrations") + " applied)";
  return kStatusDone;
}

namespace {

// The columns of the session's own row, from its events.
struct SessionRow {
  Field version, schema, device, mode, job, op, end_how, imei, plan_sha, plan_name, plan_file, plan_steps, verdict,
      status, first_fail, first_error;
};

SessionRow session_row(const SessionFile& s) {
  SessionRow row;
  for (const RecordLine& l : s.lines) {
    if (l.damaged) continue;
    const Json& e = l.event;
    const std::string kind = e["event"].get<std::string>();
    if (kind == "session" && l.seq == 1) {
      row.version = text_of(e, "version");
      row.schema = int_of(e, "schema");
      row.device = text_of(e, "device");
      row.mode = text_of(e, "mode");
      row.job = text_of(e, "job");
      row.op = text_of(e, "operator");
    } else if (kind == "identity" && !row.imei) {
      const Field imei = text_of(e, "imei");
      if (imei && !imei->empty()) row.imei = imei;
    } else if (kind == "plan" && !row.plan_name) {
      row.plan_name = text_of(e, "name");
      row.plan_file = text_of(e, "file");
      row.plan_steps = int_of(e, "steps");
      const Field sha = text_of(e, "sha256");
      if (sha && !sha->empty()) row.plan_sha = sha;
    } else if (kind == "verdict") {
      if (!row.plan_name) row.plan_name = text_of(e, "plan");
      row.verdict = text_of(e, "verdict");
      row.status = int_of(e, "status");
      row.first_fail = text_of(e, "first_fail");
      if (!row.first_fail) row.first_fail = text_of(e, "first_failed");
      row.first_error = text_of(e, "first_error");
    } else if (kind == "end") {
      row.end_how = text_of(e, "how");
    }
  }
  return row;
}

// The COPY rows of the session's child tables.
struct ChildRows {
  std::string identities, steps, backups, restores, events;
};

ChildRows child_rows(const SessionFile& s, const std::string& id) {
  ChildRows c;
  for (const RecordLine& l : s.lines) {
    const std::string seq = std::to_string(l.seq);
    if (l.damaged) {
      copy_row(&c.events, {id, seq, std::nullopt, std::nullopt, std::nullopt, "t", text_value(l.raw)});
      continue;
    }
    const Json& e = l.event;
    const std::string kind = e["event"].get<std::string>();
    const Field t = stamp_of(e);
    copy_row(&c.events, {id, seq, t, text_value(kind), jsonb_value(e), "f", std::nullopt});
    if (kind == "identity") {
      copy_row(&c.identities, {id, seq, t, text_of(e, "imei"), text_of(e, "sw_version"), text_of(e, "product_1"),
                               text_of(e, "product_2"), text_of(e, "station_info"), text_of(e, "product_type"),
                               text_of(e, "trim_form")});
    } else if (kind == "step") {
      // The older records give the value as text only, and "limits".
      Field value_text = text_of(e, "value_text");
      if (!value_text) value_text = text_of(e, "value");
      Field limits = text_of(e, "limits_text");
      if (!limits) limits = text_of(e, "limits");
      copy_row(&c.steps, {id, seq, t, int_of(e, "number"), text_of(e, "name"), text_of(e, "kind"),
                          text_of(e, "verdict"), number_of(e, "value"), value_text, text_of(e, "unit"),
                          number_of(e, "low"), number_of(e, "high"), number_of(e, "equals"), text_of(e, "equals"),
                          limits, text_of(e, "detail"), text_of(e, "raw"), int_of(e, "attempt"),
                          integer_of(e, "ms", INT64_MIN, INT64_MAX)});
    } else if (kind == "backup") {
      copy_row(&c.backups, {id, seq, t, text_of(e, "file"), text_of(e, "checksum"), int_of(e, "items"),
                            text_of(e, "trim_form"), text_of(e, "result")});
    } else if (kind == "restore") {
      copy_row(&c.restores, {id, seq, t, text_of(e, "file"), text_of(e, "checksum"), text_of(e, "checksum_state"),
                             int_of(e, "items"), int_of(e, "written"), int_of(e, "verified"), bool_of(e, "lossy"),
                             bool_of(e, "other_imei")});
    }
  }
  return c;
}

// One try of the session's transaction. *retry: a deadlock or serialization
// failure the server resolved by cancelling it (worth one more try).
Upload try_upload(Connection& c, const SessionFile& s, const SessionRow& row, const ChildRows& rows,
                  std::string* error, bool* retry) {
  *retry = false;
  const std::string id = text_value(s.id);
  const std::string bench = text_value(s.bench);
  const std::string file = text_value(s.file_name);
  const std::string damaged = std::to_string(s.damaged_lines);
  const Field started = is_stamp(s.started) ? Field(s.started) : std::nullopt;
  const Field ended = is_stamp(s.ended) ? Field(s.ended) : std::nullopt;
  auto failed = [&](const std::string& what) {
    PGresult* r = PQexec(c.raw(), "ROLLBACK");
    PQclear(r);
    *error = what;
    return c.lost() ? Upload::kLost : Upload::kRefused;
  };
  auto fails_with_retry = [&](const std::string& what) {
    // 40P01 deadlock, 40001 serialization failure: the server undid the transaction.
    *retry = what.find("deadlock") != std::string::npos || what.find("serializ") != std::string::npos;
    return failed(what);
  };
  std::string why;
  if (!c.exec("BEGIN", &why)) return failed(why);
  // Shared rows first and always in this order (bench, plan, handset), so
  // that uploaders running together never wait on each other in a circle.
  if (!c.exec_params("INSERT INTO benches (name) VALUES ($1) ON CONFLICT DO NOTHING", {bench.c_str()}, nullptr, &why))
    return fails_with_retry(why);
  if (row.plan_sha &&
      !c.exec_params("INSERT INTO plans (sha256, name, file, steps) VALUES ($1, coalesce($2, ''), $3, $4) "
                     "ON CONFLICT DO NOTHING",
                     {c_or_null(row.plan_sha), c_or_null(row.plan_name), c_or_null(row.plan_file),
                      c_or_null(row.plan_steps)},
                     nullptr, &why))
    return fails_with_retry(why);
  if (row.imei &&
      !c.exec_params("INSERT INTO handsets (imei) VALUES ($1) ON CONFLICT DO NOTHING", {c_or_null(row.imei)},
                     nullptr, &why))
    return fails_with_retry(why);
  std::vector<std::string> added;
  if (!c.exec_params(
          "INSERT INTO sessions (id, id_derived, bench, file_name, started, ended, cut_off, damaged_lines, version, "
          "record_schema, device, mode, job, operator, end_how, imei, plan_sha256, plan_name, verdict, status, "
          "first_fail, first_error) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, "
          "$17, $18, $19, $20, $21, $22) ON CONFLICT (id) DO NOTHING RETURNING id",
          {id.c_str(), s.id_derived ? "t" : "f", bench.c_str(), file.c_str(), c_or_null(started), c_or_null(ended),
           s.cut_off ? "t" : "f", damaged.c_str(), c_or_null(row.version), c_or_null(row.schema),
           c_or_null(row.device), c_or_null(row.mode), c_or_null(row.job), c_or_null(row.op), c_or_null(row.end_how),
           c_or_null(row.imei), c_or_null(row.plan_sha), c_or_null(row.plan_name), c_or_null(row.verdict),
           c_or_null(row.status), c_or_null(row.first_fail), c_or_null(row.first_error)},
          &added, &why))
    return fails_with_retry(why);
  if (added.empty()) {
    // Uploaded before (by this bench or a run of upload): nothing to add.
    c.exec("ROLLBACK", &why);
    return Upload::kAlreadyThere;
  }
  const std::pair<const char*, const std::string*> tables[] = {
      {"identities (session_id, seq, t, imei, sw_version, product_1, product_2, station_info, product_type, "
       "trim_form)",
       &rows.identities},
      {"steps (session_id, seq, t, number, name, kind, verdict, value, value_text, unit, low, high, equals_number, "
       "equals_text, limits_text, detail, raw, attempt, ms)",
       &rows.steps},
      {"backups (session_id, seq, t, file, checksum, items, trim_form, result)", &rows.backups},
      {"restores (session_id, seq, t, file, checksum, checksum_state, items, written, verified, lossy, other_imei)",
       &rows.restores},
      {"events (session_id, seq, t, kind, body, damaged, raw)", &rows.events},
  };
  for (const auto& [head, data] : tables) {
    if (data->empty()) continue;
    if (!c.copy_rows(head, *data, &why)) return fails_with_retry(why);
  }
  if (!c.exec("COMMIT", &why)) return fails_with_retry(why);
  return Upload::kAdded;
}

}  // namespace

Upload upload_session(Connection& c, const SessionFile& s, std::string* error) {
  const SessionRow row = session_row(s);
  const ChildRows rows = child_rows(s, text_value(s.id));
  for (int attempt = 1;; ++attempt) {
    bool retry = false;
    const Upload u = try_upload(c, s, row, rows, error, &retry);
    if (u != Upload::kRefused || !retry || attempt == 3) return u;
  }
}

bool ids_present(Connection& c, const std::vector<std::string>& ids, std::vector<std::string>* present,
                 std::string* error) {
  // The ids go in as one array parameter: each element quoted, with its
  // backslashes and quotes escaped.
  std::string array = "{";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) array += ',';
    array += '"';
    for (const char ch : text_value(ids[i])) {
      if (ch == '"' || ch == '\\') array += '\\';
      array += ch;
    }
    array += '"';
  }
  array += '}';
  return c.exec_params("SELECT id FROM sessions WHERE id = ANY ($1::text[])", {array.c_str()}, present, error);
}

}  // namespace kr7q::db
