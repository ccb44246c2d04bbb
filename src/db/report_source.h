#pragma once
// The records database as a source of sessions for the report: every
// uploaded session's events, in the order of their lines, looked at by the
// same event reader and built by the same session builder as the record
// files, so the report's page and figures are the same from either source.
#include <ostream>

#include "db/database.h"
#include "report/record_files.h"

namespace kr7q::db {

// Reads every session of the database url names into sink (one at a time:
// the rows are taken as the server sends them, not held). A line the upload
// kept as damaged is handed to sink.damaged with the reason the event reader
// gives it. Returns kStatusDone, kStatusUnreachable (the database cannot be
// reached, or the connection broke) or kStatusRefused (no schema of this
// station's version); the reason is on err.
int read_record_db(const DbUrl& url, report::SessionSink& sink, std::ostream& err);

}  // namespace kr7q::db
