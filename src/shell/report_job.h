#pragma once
// The report job: kr7q-station report [DIR ...] [filters] [--html FILE].
#include <cstdint>
#include <ostream>
#include <string>

#include "db/database.h"
#include "shell/options.h"

namespace kr7q {

// Reads the session records of opt.job_args (or records_dir when none is
// named) through the options' filters and writes the report: as text on
// out, or as HTML into opt.html (under a temporary name, then renamed; "-"
// is out). now_ms: the page's time of making. Returns 0 when written, 2 when
// a directory cannot be read or no session is in the window, 1 when the
// page cannot be written; the reason goes to err. With opt.db the sessions
// come from the records database db names instead (null: none is set, exit
// 2); 3 when it cannot be reached.
int run_report_job(const Options& opt, const std::string& records_dir, const db::DbUrl* db, int64_t now_ms,
                   std::ostream& out, std::ostream& err);

}  // namespace kr7q
