#pragma once
// The records database (PostgreSQL, through libpq): the URL a bench names it
// by, a connection, the schema's versioned migrations (db-init) and the upload
// of one session record in one transaction.
//
// Record texts always travel as statement parameters or COPY data, never as
// SQL text. PostgreSQL's text and jsonb cannot hold U+0000: a NUL in a text
// column is stored as the two characters \0, in jsonb as U+2400.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/session_file.h"

struct pg_conn;

namespace kr7q::db {

// The exit statuses of db-init and upload.
constexpr int kStatusDone = 0;
constexpr int kStatusSomeFailed = 1;   // upload: some sessions refused by the database (the rest are in)
constexpr int kStatusRefused = 2;      // a bad URL or configuration, or a schema of another version
constexpr int kStatusUnreachable = 3;  // the database cannot be reached or logged into; the files stay

// The schema version this station reads and writes.
constexpr int kSchemaVersion = 1;

// A records-db URL (a libpq connection string or a postgresql:// URI) taken
// apart: the libpq keywords it sets, connect_timeout 5 s unless it says.
struct DbUrl {
  std::vector<std::pair<std::string, std::string>> params;
  // Where it points, for messages: "database D on H" (never a secret).
  std::string describe() const;
};

// Reads url. False with one line in *error for an empty or unreadable URL, or
// one that holds a password: passwords come only from libpq's own places (the
// password file, a service file, PGPASSWORD), and the URL is never echoed.
bool parse_db_url(const std::string& url, DbUrl* out, std::string* error);

// A text as a text column takes it: each NUL becomes the two characters \0.
std::string text_value(const std::string& s);
// The event as jsonb takes it: each NUL inside a string becomes U+2400.
std::string jsonb_value(const nlohmann::ordered_json& event);

// One open connection.
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects. False with one line in *error (what libpq says, and what to do
  // about a password refused or missing).
  bool connect(const DbUrl& url, std::string* error);
  bool is_open() const;
  // Drops the connection (nothing when none).
  void close();
  // The schema version the database holds: 0 when it has none (db-init never
  // ran), -1 with *error when it cannot be read.
  int schema_version(std::string* error);
  // Runs one statement without parameters; false with the server's message.
  bool exec(const char* sql, std::string* error);
  // Runs a statement with text parameters; false with the server's message.
  // rows (may be null) gets the first column of the rows it returns.
  bool exec_params(const char* sql, const std::vector<const char*>& values, std::vector<std::string>* rows,
                   std::string* error);
  // COPY table (columns) FROM STDIN with the rows given as COPY text lines.
  bool copy_rows(const std::string& head, const std::string& data, std::string* error);
  // True when the connection broke (the server went away).
  bool lost() const;
  pg_conn* raw() { return conn_; }

 private:
  pg_conn* conn_ = nullptr;
};

// One migration: NNN_name.sql of the migrations directory.
struct Migration {
  int version = 0;
  std::string file;
  std::string sql;
};
// The migrations directory: $KR7Q_MIGRATIONS when set, else the installed one
// (PREFIX/share/kr7q-station/migrations beside the program's PREFIX/bin).
std::string migrations_dir();
// Reads versions 1 to kSchemaVersion from dir. False with the reason in
// *error when one is missing or unreadable.
bool read_migrations(const std::string& dir, std::vector<Migration>* out, std::string* error);

// db-init: creates or upgrades the schema to kSchemaVersion in one transaction
// (a second run changes nothing). A database of a newer version is refused
// and left as it is. Returns an exit status; *message says what was done or
// what went wrong, one line.
int db_init(const DbUrl& url, const std::vector<Migration>& migrations, std::string* message);

// How the upload of one session went.
enum class Upload { kAdded, kAlreadyThere, kRefused, kLost };
// Uploads one session in one transaction: the shared rows (bench, plan,
// handset, in that order), the session row, its identity readings, steps,
// backups, restores and every line as an event. The same session twice adds
// nothing (kAlreadyThere). kRefused: the database refused it (*error says
// why); kLost: the connection broke.
Upload upload_session(Connection& c, const SessionFile& s, std::string* error);

// Of the ids given, the ones the database holds already. False with the
// server's message.
bool ids_present(Connection& c, const std::vector<std::string>& ids, std::vector<std::string>* present,
                 std::string* error);

}  // namespace kr7q::db
