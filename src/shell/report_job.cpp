#include "shell/report_job.h"

#include <sstream>

#include "db/report_source.h"
#include "jobs/backup_file.h"
#include "report/aggregate.h"
#include "report/record_files.h"
#include "report/render.h"
#include "version.h"

namespace kr7q {

int run_report_job(const Options& opt, const std::string& records_dir, const db::DbUrl* db, int64_t now_ms,
                   std::ostream& out, std::ostream& err) {
  std::vector<std::string> dirs = opt.job_args;
  if (opt.db) {
    if (db == nullptr) {
      err << "kr7q-station: report: --db needs a records database: records-db = URL in the configuration, or "
             "--records-db URL\n";
      return 2;
    }
    dirs = {db->describe()};
  } else if (dirs.empty()) {
    if (records_dir.empty()) {
      err << "kr7q-station: report: no records directory is set (name one: report DIR)\n";
      return 2;
    }
    dirs.push_back(records_dir);
  }
  // The same filters as the summary's, with the same meaning; the operator
  // only as the command line names it (the one a bench records under is no filter).
  const SessionFilter& f = opt.summary_options.filter;
  report::Filter filter;
  filter.since_ms = f.since_ms;
  filter.until_ms = f.until_ms;
  filter.plan = f.plan.value_or("");
  filter.bench = f.bench.value_or("");
  filter.imei = f.imei.value_or("");
  filter.op = opt.operator_name;

  report::Report report(filter);
  if (opt.db) {
    if (const int status = db::read_record_db(*db, report, err); status != 0) return status;
  } else if (report::read_record_dirs(dirs, report, err) != 0) {
    return 2;
  }
  const report::ReportData data = report.data();
  for (const report::DamagedLine& l : data.first_damaged)
    err << l.file << ":" << l.line << ": damaged line skipped (" << l.why << ")\n";
  if (data.damaged > static_cast<int64_t>(data.first_damaged.size()))
    err << "kr7q-station: report: " << data.damaged << " damaged lines skipped in all\n";
  if (data.sessions == 0) {
    err << "kr7q-station: report: no session record in the window (in";
    for (const std::string& d : dirs) err << " " << d;
    err << "; the filters leave none, or nothing was recorded)\n";
    return 2;
  }
  if (opt.html.empty()) {
    report::write_text(data, out);
    return 0;
  }
  std::string sources;
  for (const std::string& d : dirs) sources += (sources.empty() ? "" : ", ") + d;
  const report::PageInfo info{std::string("kr7q-station ") + KR7Q_STATION_VERSION, sources, now_ms};
  if (opt.html == "-") {
    report::write_html(data, info, out);
    return 0;
  }
  std::ostringstream page;
  report::write_html(data, info, page);
  // The page appears whole or not at all; a page from an earlier run is replaced.
  NewFile file;
  std::string error;
  if (!file.create(opt.html, true, &error) || !file.commit(page.str(), &error)) {
    err << "kr7q-station: report: cannot write " << opt.html << ": " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kr7q
