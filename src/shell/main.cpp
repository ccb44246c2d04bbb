// kr7q-station: the program. Reads the command line, builds one Station on the
// real terminal and serial port (or on the simulated handset) and runs it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/uploader.h"
#include "trimproc/backup_file.h"
#include "jobs/jobs.h"
#include "link/command_list.h"
#include "plan/handset_adapter.h"
#include "plan/junit.h"
#include "plan/plan.h"
#include "plan/plan_runner.h"
#include "platform/env.h"
#include "platform/excerpt.h"
#include "platform/line_input.h"
#include "platform/port_list.h"
#include "platform/poll_clock.h"
#include "platform/posix_serial.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "record/records.h"
#include "record/summary.h"
#include "shell/config.h"
#include "shell/line_station.h"
#include "shell/options.h"
#include "shell/plan_operator.h"
#include "shell/report_job.h"
#include "shell/sim_memory.h"
#include "shell/slot_supervisor.h"
#include "shell/slots.h"
#include "shell/station.h"
#include "sim/sim_handset.h"
#include "version.h"

namespace {

constexpr const char* kProgram = "kr7q-station";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
  return 2;
}

// What the records and the trace are to be, as the settings give them.
kr7q::RecordSettings record_settings(const kr7q::Options& opt, const kr7q::RunSettings& run,
                                     const kr7q::Env& env) {
  using namespace kr7q;
  RecordSettings rs;
  rs.records_dir = run.records_dir;
  rs.trace_path = run.trace;
  rs.trace_keep = run.trace_keep;
  rs.station.version = KR7Q_STATION_VERSION;
  rs.station.bench = run.bench_id;
  rs.station.operator_name = run.operator_name;
  if (rs.station.bench.empty()) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) rs.station.bench = host;
  }
  if (opt.simulate) {
    rs.station.device = "simulated";
  } else if (!run.device.empty()) {
    rs.station.device = run.device;
  } else {
    const int com = parse_port(env);
    rs.station.device = "COM" + std::to_string(com) + " (/dev/ttyS" + std::to_string(com - 1) + ")";
  }
  return rs;
}

// Opens the records and the trace the settings name. The default records
// directory is made when missing (and the technician told once where records
// go, in *notes); when it cannot be made the run goes on without records, also
// told. False: a named directory or trace cannot be written; the reason is
// printed.
bool open_records(const kr7q::Options& opt, kr7q::RunSettings run, const kr7q::Env& env,
                  kr7q::Records* records, std::vector<std::string>* notes, int slot = 0) {
  if (run.records_unplaced)
    notes->push_back("session records are off: neither XDG_STATE_HOME nor HOME is set (--records DIR names a place)");
  if (run.records_default) {
    bool created = false;
    std::string why;
    if (!kr7q::make_records_dir(run.records_dir, &created, &why)) {
      notes->push_back(why + "; session records are off (--records DIR or records = DIR names another place)");
      run.records_dir.clear();
    } else if (created) {
      notes->push_back("session records go to " + kr7q::excerpt(run.records_dir, 200) +
                       " (--no-records or records = off in the configuration turns them off)");
    }
  }
  std::string error;
  kr7q::RecordSettings settings = record_settings(opt, run, env);
  settings.station.slot = slot;
  if (records->open(settings, &error)) return true;
  std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
  return false;
}

// The progress a job writes, as --quiet and --verbose say.
kr7q::Jobs::Progress job_progress(const kr7q::Options& opt) {
  if (opt.quiet) return kr7q::Jobs::Progress::kQuiet;
  return opt.verbose ? kr7q::Jobs::Progress::kVerbose : kr7q::Jobs::Progress::kNormal;
}

// The notes for the technician on standard error, then what went wrong with
// the records or the trace, if anything did.
void print_notes(const std::vector<std::string>& notes, const kr7q::Records& records) {
  for (const std::string& note : notes) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
  // One problem a line, each with the program's name like every other message.
  const std::string record_note = records.problems();
  for (size_t at = 0; at < record_note.size();) {
    const size_t nl = std::min(record_note.find('\n', at), record_note.size());
    std::fprintf(stderr, "%s: %.*s\n", kProgram, static_cast<int>(nl - at), record_note.c_str() + at);
    at = nl + 1;
  }
}

int output_status();

// The pane line a failed upload shows, once for a run of failures.
constexpr const char* kNotUploaded = " RECORDS NOT UPLOADED: SEE THE LOG ";
// The longest the station waits at its end for its uploads still running.
constexpr int kUploadWaitMs = 2000;

// The records database the settings name, checked: none (url left empty and
// *wanted false) or one whose URL libpq reads and that holds no password.
// needs_records: the session records are the spool, so records off with a
// database is refused. False: the message is printed (exit 2).
bool records_db(const kr7q::RunSettings& run, bool needs_records, kr7q::db::DbUrl* url, bool* wanted) {
  *wanted = !run.records_db.empty();
  if (!*wanted) return true;
  std::string error;
  if (!kr7q::db::parse_db_url(run.records_db, url, &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return false;
  }
  if (needs_records && run.records_dir.empty()) {
    std::fprintf(stderr,
                 "%s: records-db needs the session records (the files are what is uploaded): session records "
                 "are off (records = off, --no-records or no HOME); turn them on or leave records-db out\n",
                 kProgram);
    return false;
  }
  return true;
}

// The station's own uploads, when a records database is named: each closed
// session goes to the uploader's thread; at the end the station waits a
// little for them, and what failed or was left is told.
class SessionUploads {
 public:
  SessionUploads(bool wanted, const kr7q::db::DbUrl& url, kr7q::Records& records) {
    if (!wanted) return;
    uploader_ = std::make_unique<kr7q::db::SessionUploader>(url);
    records.session.set_on_closed([this](const std::string& path) { uploader_->submit(path); });
    records_ = &records;
  }
  ~SessionUploads() {
    if (records_) records_->session.set_on_closed(nullptr);
  }
  SessionUploads(const SessionUploads&) = delete;
  SessionUploads& operator=(const SessionUploads&) = delete;

  // For the screen: the failures since the last call go into the log, and
  // the first of a run of failures gives the pane line.
  std::string notice(kr7q::LogFile& log) {
    if (!uploader_) return "";
    bool show = false;
    for (const auto& f : uploader_->take_failures()) {
      log.log_out("RECORDS NOT UPLOADED : " + f.text);
      told_.push_back(f.text);
      show = show || f.show;
    }
    return show ? kNotUploaded : "";
  }
  // Waits at most kUploadWaitMs for the uploads still running; the notes for
  // standard error: each failure (once) and what was left for `upload`.
  void finish(std::vector<std::string>* notes) {
    if (!uploader_) return;
    const int left = uploader_->finish(kUploadWaitMs);
    for (const auto& f : uploader_->take_failures()) told_.push_back(f.text);
    for (const std::string& t : told_) notes->push_back("RECORDS NOT UPLOADED: " + t);
    told_.clear();
    if (left > 0)
      notes->push_back(std::to_string(left) + (left == 1 ? " session was" : " sessions were") +
                       " not uploaded before the end: kr7q-station upload sends them");
  }

 private:
  std::unique_ptr<kr7q::db::SessionUploader> uploader_;
  kr7q::Records* records_ = nullptr;
  std::vector<std::string> told_;  // failures the log has, for standard error at the end
};

// upload [DIR] and db-init: the records database's own jobs.
int run_db_job(const kr7q::Options& opt, const kr7q::RunSettings& run) {
  namespace db = kr7q::db;
  db::DbUrl url;
  bool wanted = false;
  const bool names_dir = opt.job == "upload" && !opt.job_args.empty();
  if (!records_db(run, opt.job == "upload" && !names_dir, &url, &wanted)) return db::kStatusRefused;
  if (!wanted) {
    std::fprintf(stderr,
                 "%s: %s needs a records database: records-db = URL in the configuration, or --records-db URL\n",
                 kProgram, opt.job.c_str());
    return db::kStatusRefused;
  }
  if (opt.job == "db-init") {
    std::vector<db::Migration> migrations;
    std::string message;
    if (!db::read_migrations(db::migrations_dir(), &migrations, &message)) {
      std::fprintf(stderr, "%s: db-init: %s\n", kProgram, message.c_str());
      return db::kStatusRefused;
    }
    const int status = db::db_init(url, migrations, &message);
    std::fprintf(stderr, "%s: db-init: %s\n", kProgram, message.c_str());
    return status;
  }
  const std::string dir = names_dir ? opt.job_args.front() : run.records_dir;
  const int status = db::upload_dir(url, dir, opt.dry_run, ::isatty(STDERR_FILENO) == 1, std::cout, std::cerr);
  std::cout.flush();
  return status != 0 ? status : output_status();
}

// The exit status after printing to standard output: 0 when all of it was
// written, else 1 with the reason (a full disk, a closed pipe).
int output_status() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  std::fprintf(stderr, "%s: cannot write the output: %s\n", kProgram, std::strerror(errno));
  return 1;
}

// --summary: the sessions of dir, then the totals, on standard output.
int summary(const std::string& dir, const kr7q::Options& opt) {
  const int status = kr7q::print_summary(dir, std::cout, std::cerr, opt.summary_options);
  std::cout.flush();
  return status != 0 ? status : output_status();
}

// --list-ports: one line per serial port, read without opening any.
// KR7Q_PORTS_ROOT (for tests only) reads a fake sys/, dev/ and proc/ tree.
int list_ports() {
  const char* root = std::getenv("KR7Q_PORTS_ROOT");
  std::string error;
  const auto ports = kr7q::list_ports(root != nullptr ? root : "", kr7q::current_user(), &error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: the serial ports cannot be listed: %s\n", kProgram, error.c_str());
    return 1;
  }
  if (ports.empty()) std::puts("no serial ports found");
  for (const kr7q::PortInfo& p : ports) std::puts(kr7q::describe_port(p).c_str());
  return output_status();
}

// The simulated handset's profile, read before anything starts so that a bad
// one changes nothing on the terminal or the serial ports. False: the message
// is printed.
bool read_profile(const kr7q::Options& opt, kr7q::sim::Profile* profile) {
  if (opt.profile.empty()) return true;
  std::string error;
  if (kr7q::sim::load_profile(opt.profile, profile, &error)) return true;
  std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
  return false;
}

std::unique_ptr<kr7q::SerialDevices> serial_devices(const kr7q::Options& opt, kr7q::PollClock& clock,
                                                    const kr7q::sim::Profile& profile) {
  if (opt.simulate) {
    auto sim = std::make_unique<kr7q::sim::SimDevices>(clock, profile);
    sim->keep_frames(false);
    return sim;
  }
  return std::make_unique<kr7q::PosixSerialDevices>(clock, opt.device);
}

// Keeps the simulated handset's memory in the profile's state file for one
// run: read at the start, written when the run ends, whatever way it ends (a
// signal or a fatal error unwinds through the destructor too).
class SimMemoryKeeper {
 public:
  // No state file (no --simulate, or none in the profile): keeps nothing.
  SimMemoryKeeper(const kr7q::Options& opt, const kr7q::sim::Profile& profile, const kr7q::Clock& clock,
                  kr7q::SerialDevices& devices)
      : clock_(clock),
        path_(profile.state_file),
        handset_(opt.simulate && !path_.empty() ? &dynamic_cast<kr7q::sim::SimDevices&>(devices).handset()
                                                : nullptr) {}
  ~SimMemoryKeeper() { save(); }
  SimMemoryKeeper(const SimMemoryKeeper&) = delete;
  SimMemoryKeeper& operator=(const SimMemoryKeeper&) = delete;

  // Reads the state file into the handset. False: the reason is printed, and
  // nothing will be written over the file.
  bool load() {
    std::string error;
    if (handset_ == nullptr || kr7q::load_sim_memory(path_, clock_, *handset_, &error)) return true;
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    handset_ = nullptr;
    return false;
  }
  // Writes the state file once. False: the reason is printed.
  bool save() {
    if (handset_ == nullptr) return true;
    kr7q::sim::Handset* handset = handset_;
    handset_ = nullptr;
    std::string error;
    if (kr7q::save_sim_memory(path_, clock_, *handset, &error)) return true;
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return false;
  }

 private:
  const kr7q::Clock& clock_;
  std::string path_;                  // the state file
  kr7q::sim::Handset* handset_;       // the handset whose memory is kept; null: nothing (left) to keep
};

// The station's own terminal is no adapter's port: setting it to 57600 raw
// would leave the technician's terminal unusable after the program ends.
// True (the message printed) when --device names it.
bool device_is_own_terminal(const kr7q::Options& opt) {
  if (opt.simulate || opt.device.empty() ||
      !kr7q::is_terminal_of(opt.device, {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}))
    return false;
  std::fprintf(stderr,
               "%s: --device %s is this program's own terminal, not the adapter's port: name "
               "the adapter's serial device (for example /dev/ttyUSB0)\n",
               kProgram, opt.device.c_str());
  return true;
}

// A job without the screen: no terminal, results on standard output, failures
// and progress on standard error. A signal ends it with the handset off.
int run_job(const kr7q::Options& opt, const kr7q::RunSettings& run, kr7q::Env& env) {
  using namespace kr7q;
  namespace db = kr7q::db;
  sim::Profile profile;
  if (!read_profile(opt, &profile)) return 2;
  if (device_is_own_terminal(opt)) return 2;
  PollClock clock;
  // The records and the trace, as for the screen: checked before anything starts.
  Records records(clock);
  std::vector<std::string> start_notes;
  db::DbUrl url;
  bool wanted = false;
  if (!records_db(run, true, &url, &wanted)) return 2;
  if (!open_records(opt, run, env, &records, &start_notes)) return 2;
  print_notes(start_notes, records);
  SessionUploads uploads(wanted, url, records);
  clock.install_signal_handlers();
  const std::unique_ptr<SerialDevices> serial = serial_devices(opt, clock, profile);
  SimMemoryKeeper memory(opt, profile, clock, *serial);
  if (!memory.load()) return 2;
  JobPlatform platform{clock, env, *serial, parse_port(env), run.drive_root, &records, opt.wait_port_s};
  Jobs jobs(platform, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  jobs.set_progress(job_progress(opt));
  int status = 0;
  if (opt.job == "identify") status = jobs.identify(opt.json);
  else if (opt.job == "send") status = jobs.send(opt.job_args.front(), {opt.job_args.begin() + 1, opt.job_args.end()});
  else if (opt.job == "trim-backup") status = jobs.trim_backup(opt.job_args.front(), opt.overwrite);
  else status = jobs.trim_restore(opt.job_args.front(), {opt.force, opt.lossy, opt.ignore_checksum});
  std::vector<std::string> notes = jobs.log.notes();
  uploads.finish(&notes);
  print_notes(notes, records);
  // The handset's memory not kept is a file that could not be written.
  if (!memory.save() && status == 0) status = 1;
  // A result that could not be written is no result.
  std::cout.flush();
  if (status == 0) return output_status();
  return status;
}

// The whole file of a plan or a backup: at most 1 MB, a regular file.
bool read_plan_file(const std::string& path, std::string* text, std::string* error) {
  return kr7q::read_small_file(path, 1 << 20, text, error);
}

// What one slot of a line station's plan run has of its own; the defaults
// are those of a station of one handset.
struct SlotRun {
  int number = 0;             // from 1; 0: the station's one handset (no slot in the record)
  int imei_step = 0;          // the simulated handset's IMEI counts up this far from its profile's
  kr7q::PlanWatch* watch = nullptr;  // told of the run step by step; null: nobody
  int input_fd = -1;          // --loop: where the slot's lines come from (the supervisor's pipe); -1: standard input
};

// A checked plan run on one handset: powered, the steps run, the verdict
// gives the status; the JUnit report and the simulated memory kept after it.
int run_checked_plan(const kr7q::Plan& plan, const kr7q::Options& opt, const kr7q::RunSettings& run, kr7q::Env& env,
                     bool terminal, const SlotRun& slot) {
  using namespace kr7q;
  namespace db = kr7q::db;
  const std::string& path = opt.job_args.front();
  std::string error;
  sim::Profile profile;
  if (!read_profile(opt, &profile)) return kPlanRefused;
  if (slot.imei_step > 0) profile.imei = imei_after(profile.imei, slot.imei_step);
  if (device_is_own_terminal(opt)) return kPlanRefused;
  PollClock clock;
  Records records(clock);
  std::vector<std::string> start_notes;
  db::DbUrl url;
  bool wanted = false;
  if (!records_db(run, true, &url, &wanted)) return kPlanRefused;
  if (!open_records(opt, run, env, &records, &start_notes, slot.number)) return kPlanRefused;
  print_notes(start_notes, records);
  SessionUploads uploads(wanted, url, records);
  clock.install_signal_handlers();
  const std::unique_ptr<SerialDevices> serial = serial_devices(opt, clock, profile);
  SimMemoryKeeper memory(opt, profile, clock, *serial);
  if (!memory.load()) return kPlanRefused;
  JobPlatform platform{clock, env, *serial, parse_port(env), run.drive_root, &records, opt.wait_port_s};
  PlanHandset handset(platform, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
  const RecordSettings who = record_settings(opt, run, env);
  const JunitInfo info{plan.name, path, plan.sha256, who.station.bench, who.station.operator_name,
                       KR7Q_STATION_VERSION};
  handset.set_progress(job_progress(opt));
  int status = 0;
  if (opt.loop) {
    LineInput input(clock, slot.input_fd >= 0 ? slot.input_fd : STDIN_FILENO, std::cerr);
    LoopOperator op(input, std::cerr);
    LineStation station{plan, handset, records, records.session.is_open() ? run.records_dir : std::string(),
                        input, terminal ? &op : nullptr, std::cout, std::cerr, view_style(STDOUT_FILENO),
                        opt.junit, info, opt.wait_port_s, slot.watch};
    status = run_line_station(station);
  } else {
    std::unique_ptr<TerminalOperator> op;
    if (terminal) op = std::make_unique<TerminalOperator>(clock, STDIN_FILENO, std::cerr);
    RunReport report;
    status = run_plan(plan, handset, op.get(), std::cout, std::cerr, &report, slot.watch);
    // A run whose report is missing cannot count as passed.
    if (!opt.junit.empty() && !write_run_junit(opt.junit, report, info, std::cerr) && status == kPlanPass)
      status = 1;
  }
  std::vector<std::string> notes = handset.notes();
  uploads.finish(&notes);
  print_notes(notes, records);
  // The simulated handset's memory not kept is a file that could not be written.
  if (!memory.save() && status == 0) status = 1;
  std::cout.flush();
  if (status == 0) return output_status();
  return status;
}

// The slots a plan run has: one per adapter the devices name (globs
// expanded), or per simulated handset; one slot alone is a station of one
// handset. False: a glob matched nothing or two names are one adapter (printed).
bool plan_slots(const kr7q::Options& opt, std::vector<kr7q::SlotJob>* slots) {
  using namespace kr7q;
  if (opt.simulate) {
    const int n = std::max<int>({opt.slots, static_cast<int>(opt.profiles.size()), 1});
    for (int i = 1; i <= n; ++i) slots->push_back({i, "simulated", ""});
    return true;
  }
  std::vector<std::string> devices;
  std::string error;
  if (!expand_devices(opt.devices, &devices, &error)) {
    std::fprintf(stderr, "%s: run: %s; nothing was powered\n", kProgram, error.c_str());
    return false;
  }
  for (size_t i = 0; i < devices.size(); ++i) slots->push_back({static_cast<int>(i) + 1, devices[i], devices[i]});
  return true;
}

// What a run of several slots cannot share: one LOG or trace file, one JUnit
// report, a simulated handset's state file.
// False: the reason is printed.
bool slots_can_share(const kr7q::Options& opt, const kr7q::RunSettings& run,
                     const kr7q::Env& env, size_t count) {
  using namespace kr7q;
  const std::string n = std::to_string(count);
  std::vector<std::string> why;
  if (const auto log = env.get("LOG"); log && !log->empty() && !has_slot_field(*log))
    why.push_back("LOG names one link trace for " + n + " slots: put {slot} in its file name (LOG='200, SLOT{slot}.DOC')");
  if (!run.trace.empty() && !has_slot_field(run.trace))
    why.push_back("the frame trace " + excerpt(run.trace, 200) + " is one file for " + n +
                  " slots: put {slot} in its name (--trace trace-{slot}.txt)");
  if (!opt.junit.empty() && !has_slot_field(opt.junit) && opt.junit.find("{imei}") == std::string::npos)
    why.push_back("the JUnit report " + excerpt(opt.junit, 200) + " is one file for " + n +
                  " slots: put {slot} or {imei} in its name");
  if (opt.simulate && opt.profiles.size() <= 1 && !opt.profile.empty()) {
    sim::Profile profile;
    if (read_profile(opt, &profile) && !profile.state_file.empty())
      why.push_back("the profile's state file " + excerpt(profile.state_file, 200) + " would be kept by " + n +
                    " handsets at once: give one profile per slot (--simulate=FILE for each)");
  }
  for (const std::string& w : why) std::fprintf(stderr, "%s: run: %s\n", kProgram, w.c_str());
  return why.empty();
}

// Several slots: each runs the checked plan in a process of its own; the
// supervisor shows them and gives the strongest status.
int run_plan_slots(const kr7q::Plan& plan, const std::vector<kr7q::SlotJob>& slots, const kr7q::Options& opt,
                   const kr7q::RunSettings& run, kr7q::Env& env) {
  using namespace kr7q;
  if (!slots_can_share(opt, run, env, slots.size())) {
    std::fprintf(stderr, "%s: run: the slots are refused; nothing was powered\n", kProgram);
    return kPlanRefused;
  }
  std::string error;
  for (const SlotJob& s : slots) {
    Options o = opt;
    o.device = s.port;
    if (device_is_own_terminal(o)) return kPlanRefused;
    o.profile = opt.profiles.size() > 1 ? opt.profiles[s.number - 1] : opt.profile;
    sim::Profile profile;
    if (!read_profile(o, &profile)) return kPlanRefused;
    if (!opt.junit.empty() && !junit_target_ok(slot_name(opt.junit, s.number), &error)) {
      std::fprintf(stderr, "%s: run: %s; nothing was powered\n", kProgram, error.c_str());
      return kPlanRefused;
    }
  }
  // The default records directory is made once, here, so the slots do not each say so.
  if (run.records_default) {
    bool created = false;
    if (make_records_dir(run.records_dir, &created, &error) && created)
      std::fprintf(stderr, "%s: session records go to %s (--no-records or records = off in the configuration "
                           "turns them off)\n", kProgram, excerpt(run.records_dir, 200).c_str());
  }
  const SlotBody body = [&](const SlotJob& s, SlotReporter& reporter) {
    Options o = opt;
    RunSettings r = run;
    o.device = s.port;
    o.devices = {s.port};
    o.profile = opt.profiles.size() > 1 ? opt.profiles[s.number - 1] : opt.profile;
    o.junit = slot_name(opt.junit, s.number);
    r.trace = slot_name(run.trace, s.number);
    r.records_default = false;
    SlotEnv slot_env(env, s.number);
    const SlotRun slot{s.number, opt.profiles.size() > 1 ? 0 : s.number - 1, &reporter, s.input_fd};
    return run_checked_plan(plan, o, r, slot_env, /*terminal=*/false, slot);
  };
  SlotView view;
  view.terminal = ::isatty(STDOUT_FILENO) == 1;
  view.loop = opt.loop;
  // The loop reads its lines wherever they come from; without it only a terminal's F9 is read.
  if (opt.loop || (view.terminal && ::isatty(STDIN_FILENO) == 1)) view.keys_fd = STDIN_FILENO;
  return supervise_slots(slots, body, view, stdout, stderr);
}

// run PLAN: the plan is read and checked whole before anything else starts;
// then each slot's handset is powered, the steps run and the verdict gives
// the status.
int run_plan_job(const kr7q::Options& opt, const kr7q::RunSettings& run, kr7q::Env& env) {
  using namespace kr7q;
  const std::string& path = opt.job_args.front();
  std::vector<SlotJob> slots;
  if (!plan_slots(opt, &slots)) return kPlanRefused;
  // A station of several slots has nobody at its terminal to answer a plan's questions.
  const bool terminal = ::isatty(STDIN_FILENO) == 1 && slots.size() <= 1;
  std::string text, error;
  if (!read_plan_file(path, &text, &error)) {
    std::fprintf(stderr, "%s: run: cannot read the plan %s: %s\n", kProgram, path.c_str(), error.c_str());
    return kPlanRefused;
  }
  Plan plan;
  std::vector<std::string> problems;
  // Several slots: a plan that asks the operator is refused for that first,
  // then checked as for no terminal (each question then needs its default).
  const bool several = slots.size() > 1;
  bool checked = check_plan(path, text, {terminal || several, read_plan_file}, &plan, &problems);
  if (checked && several && !plan.unattended &&
      std::any_of(plan.steps.begin(), plan.steps.end(), [](const PlanStep& s) { return s.kind == StepKind::kOperator; })) {
    problems.push_back(excerpt(path, 200) + ": the plan asks the operator, and with " + std::to_string(slots.size()) +
                       " slots nobody can tell whose question it is: add unattended = true at the top of the plan");
    checked = false;
  }
  if (checked && several) checked = check_plan(path, text, {false, read_plan_file}, &plan, &problems);
  if (!checked) {
    for (const std::string& p : problems) std::fprintf(stderr, "%s: run: %s\n", kProgram, p.c_str());
    std::fprintf(stderr, "%s: run: the plan is refused; nothing was powered\n", kProgram);
    return kPlanRefused;
  }
  // The report's place is checked with the plan: a run whose report cannot be written is not started.
  if (!opt.junit.empty() && slots.size() <= 1 && !junit_target_ok(opt.junit, &error)) {
    std::fprintf(stderr, "%s: run: %s; nothing was powered\n", kProgram, error.c_str());
    return kPlanRefused;
  }
  for (const std::string& w : plan.warnings) std::fprintf(stderr, "%s: run: warning: %s\n", kProgram, w.c_str());
  // The test hook: a first step that computes without waiting, for the test
  // of the signal handlers' safety net. No plan can ask for it.
  if (const auto busy = env.get("KR7Q_TEST_BUSY_STEP_MS"); busy && std::atoi(busy->c_str()) > 0) {
    PlanStep s;
    s.kind = StepKind::kBusy;
    s.name = "busy (test hook)";
    s.ms = std::atoi(busy->c_str());
    plan.steps.insert(plan.steps.begin(), s);
  }
  if (slots.size() > 1) return run_plan_slots(plan, slots, opt, run, env);
  Options one = opt;
  if (!slots.empty() && !slots.front().port.empty()) one.device = slots.front().port;
  return run_checked_plan(plan, one, run, env, terminal, {});
}

int run_station(const kr7q::Options& opt, const kr7q::RunSettings& run, kr7q::Env& env) {
  using namespace kr7q;
  namespace db = kr7q::db;
  sim::Profile profile;
  if (!read_profile(opt, &profile)) return 2;
  PollClock clock;
  // The records and the trace are checked before anything starts: a directory
  // that cannot be written must not be found out after the session. What the
  // technician is told about them waits until the terminal is back.
  Records records(clock);
  std::vector<std::string> notes;
  db::DbUrl url;
  bool wanted = false;
  if (!records_db(run, true, &url, &wanted)) return 2;
  if (!open_records(opt, run, env, &records, &notes)) return 2;
  SessionUploads uploads(wanted, url, records);
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "%s: standard input and output must be a terminal (run it in xterm, tmux or "
                 "the console; --help, --version, --list-ports and --list-commands work anywhere)\n",
                 kProgram);
    return 2;
  }
  if (device_is_own_terminal(opt)) return 2;
  clock.install_signal_handlers();
  Screen screen;

  const std::unique_ptr<SerialDevices> serial = serial_devices(opt, clock, profile);
  SimMemoryKeeper memory(opt, profile, clock, *serial);
  if (!memory.load()) return 2;
  std::unique_ptr<PosixComLineReset> line_reset;
  // The named port first: a handset on a USB adapter is unpowered too.
  if (!opt.simulate) line_reset = std::make_unique<PosixComLineReset>(PosixComLineReset::devices_for(opt.device));

  int status = 0;
  std::string reason;
  {
    // The terminal is restored when this scope ends, whatever way the run ended.
    Terminal terminal;
    std::string start_error;
    if (!terminal.start(screen, clock, &start_error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, start_error.c_str());
      return 2;
    }
    TerminalSpeaker speaker(terminal);
    Platform platform{screen, terminal, clock, speaker, env, *serial, line_reset.get(),
                      run.drive_root, &records, {}};
    if (wanted) platform.record_notice = [&uploads](LogFile& log) { return uploads.notice(log); };
    Station station(platform);
    status = station.run();
    reason = station.exit_reason;
    for (const std::string& n : station.log.notes()) notes.push_back(n);
    for (const std::string& n : station.zambro.exit_notes) notes.push_back(n);
    // The pane showed the last port failure's few words; standard error gets
    // its full reason, since the log is often off.
    if (!station.sfa.port_failure().line.empty())
      notes.push_back("last serial port failure: " + station.sfa.port_failure().line);
  }
  // The terminal is back as it was: now the messages can be read.
  if (!reason.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, reason.c_str());
  uploads.finish(&notes);
  print_notes(notes, records);
  if (!memory.save() && status == 0) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  kr7q::Options opt;
  std::string error;
  if (!kr7q::parse_options(argc, argv, &opt, &error)) return usage_error(error);
  if (opt.help) {
    std::fputs(kr7q::usage_text(kProgram).c_str(), stdout);
    return output_status();
  }
  if (opt.version) {
    std::printf("%s %s\n%s\nSPDX-License-Identifier: %s\n", kProgram, KR7Q_STATION_VERSION,
                KR7Q_STATION_COPYRIGHT, KR7Q_STATION_LICENSE);
    return output_status();
  }
  if (opt.list_ports) return list_ports();
  if (opt.list_commands) {
    kr7q::print_command_list(stdout);
    return output_status();
  }
  if (opt.summary && !opt.summary_dir.empty()) return summary(opt.summary_dir, opt);
  // The settings a bench keeps: the configuration files under the
  // environment under the command line.
  kr7q::ProcessEnv process_env;
  std::vector<kr7q::ConfigValues> files;
  std::vector<std::string> config_notes;
  const bool config_read =
      kr7q::read_config_files(opt, process_env, kr7q::kSystemConfigFile, &files, &error, &config_notes);
  for (const std::string& note : config_notes) std::fprintf(stderr, "%s: %s\n", kProgram, note.c_str());
  if (!config_read) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 2;
  }
  const kr7q::RunSettings run = kr7q::resolve_settings(opt, process_env, files);
  if (opt.summary) {
    // --summary alone: the directory the station records into.
    if (run.records_dir.empty()) {
      std::fprintf(stderr, "%s: --summary: no records directory: session records are off here; name the directory "
                           "(--summary DIR)\n", kProgram);
      return 2;
    }
    return summary(run.records_dir, opt);
  }
  kr7q::FallbackEnv env(process_env, run.env_fallback);
  kr7q::Options with_files = opt;
  with_files.device = run.device;
  with_files.devices = run.devices;
  if (opt.job == "report") {
    // Reads records only: no port, no handset, no signal handlers.
    const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    kr7q::db::DbUrl url;
    bool wanted = false;
    if (opt.db && !records_db(run, false, &url, &wanted)) return kr7q::db::kStatusRefused;
    const int status = kr7q::run_report_job(opt, run.records_dir, wanted ? &url : nullptr, now_ms, std::cout, std::cerr);
    std::cout.flush();
    return status != 0 ? status : output_status();
  }
  if (opt.job != "run" && run.devices.size() > 1) {
    std::fprintf(stderr, "%s: the configuration names %zu devices (devices = ...): only the job run takes "
                         "several; name one with --device\n", kProgram, run.devices.size());
    return 2;
  }
  try {
    if (opt.job == "upload" || opt.job == "db-init") return run_db_job(with_files, run);
    if (opt.job == "run") return run_plan_job(with_files, run, env);
    if (!opt.job.empty()) return run_job(with_files, run, env);
    return run_station(with_files, run, env);
  } catch (const kr7q::ExitRequest& e) {
    return e.status();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: fatal error: %s\n", kProgram, e.what());
    return 1;
  }
}
