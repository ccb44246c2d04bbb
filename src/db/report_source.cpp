#include "db/report_source.h"

#include <libpq-fe.h>

#include "report/session_facts.h"

namespace kr7q::db {

int read_record_db(const DbUrl& url, report::SessionSink& sink, std::ostream& err) {
  Connection c;
  std::string error;
  if (!c.connect(url, &error)) {
    err << "kr7q-station: report: " << error << "\n";
    return kStatusUnreachable;
  }
  const int version = c.schema_version(&error);
  if (version != kSchemaVersion) {
    err << "kr7q-station: report: " << url.describe()
        << (version < 0 ? ": " + error
                        : " has schema version " + std::to_string(version) + ", this station reads " +
                              std::to_string(kSchemaVersion))
        << "\n";
    return version < 0 && c.lost() ? kStatusUnreachable : kStatusRefused;
  }
  PGconn* conn = c.raw();
  // The body as jsonb prints it is one line of JSON: the record's line with
  // its members in jsonb's order, which the report does not depend on.
  if (!PQsendQuery(conn,
                   "SELECT s.file_name, e.seq, e.session_id, coalesce(e.body::text, e.raw, '') FROM events e "
                   "JOIN sessions s ON s.id = e.session_id ORDER BY e.session_id, e.seq") ||
      !PQsetSingleRowMode(conn)) {
    err << "kr7q-station: report: " << PQerrorMessage(conn);
    return kStatusUnreachable;
  }
  report::SessionBuilder builder;
  EventLine line;
  std::string why, current;
  int status = kStatusDone;
  while (PGresult* r = PQgetResult(conn)) {
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_SINGLE_TUPLE) {
      const std::string file = PQgetvalue(r, 0, 0);
      const int64_t seq = std::stoll(PQgetvalue(r, 0, 1));
      const std::string id = PQgetvalue(r, 0, 2);
      if (id != current) {
        if (builder.any()) sink.session(builder.facts());
        builder.begin(file);
        current = id;
      }
      const std::string text = PQgetvalue(r, 0, 3);
      if (!text.empty()) {
        if (line.scan(text, &why)) builder.event(report::LineFields(line));
        else sink.damaged(file, seq, why);
      }
    } else if (st != PGRES_TUPLES_OK) {
      err << "kr7q-station: report: reading " << url.describe() << ": " << PQresultErrorMessage(r);
      status = c.lost() ? kStatusUnreachable : kStatusRefused;
    }
    PQclear(r);
  }
  if (builder.any()) sink.session(builder.facts());
  return status;
}

}  // namespace kr7q::db
