#include "shell/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/excerpt.h"
#include "platform/file_open.h"
#include "platform/settings_file.h"

namespace kr7q {

namespace {

// The value a key sets in ConfigValues.
struct KeySlot {
  const char* name;
  std::optional<std::string> ConfigValues::*slot;
};

const KeySlot kSlots[] = {
    {"device", &ConfigValues::device},         {"devices", &ConfigValues::devices},
    {"port", &ConfigValues::port},
    {"records", &ConfigValues::records},       {"bench-id", &ConfigValues::bench_id},
    {"operator", &ConfigValues::operator_name},
    {"trace", &ConfigValues::trace},           {"trace-keep", &ConfigValues::trace_keep},
    {"drive-root", &ConfigValues::drive_root}, {"log", &ConfigValues::log},
    {"records-db", &ConfigValues::records_db},
};

// A whole decimal number from lo to hi.
bool whole_number(const std::string& s, int lo, int hi, int* out) {
  // Four digits at most keep std::stoi from overflowing, and the digit test refuses signs and
  // blanks, so it cannot throw here. Leading zeros pass: "0004" is 4.
  if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const int v = std::stoi(s);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// What is wrong with the value of key, or "" when it is fine.
std::string check(const std::string& key, const std::string& value) {
  if (value.empty()) return key + " needs a value";
  int n = 0;
  if (key == "port" && !whole_number(value, 1, 4, &n))
    return "port must be a COM port number from 1 to 4, not " + quoted(value) +
           " (name any other port with device = PATH)";
  if (key == "trace-keep" && !whole_number(value, 0, 99, &n))
    return "trace-keep must be a number of files from 0 to 99, not " + quoted(value);
  // The cast matters where char is signed: without it bytes from 0x80 up, as in UTF-8 names, would
  // be negative and refused as control characters.
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20) return key + " may not hold control characters";
  return "";
}

// An absolute directory from variable `name`, else $HOME/`fallback`; empty
// when neither is set.
std::string base_dir(const Env& env, const char* name, const char* fallback) {
  const std::optional<std::string> v = env.get(name);
  if (v && !v->empty() && v->front() == '/') return *v;
  const std::optional<std::string> home = env.get("HOME");
  if (!home || home->empty()) return "";
  return *home + "/" + fallback;
}

// Whether something is at path: true when it is, or when looking failed for
// another reason than its absence (a read then says why). A directory on the
// way that cannot be searched sets *unsearchable and counts as no file.
bool exists(const std::string& path, bool* unsearchable) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == EACCES) {
    *unsearchable = true;
    return false;
  }
  return errno != ENOENT;
}

// The strongest file's value of a key, if any gives it.
std::optional<std::string> from_files(const std::vector<ConfigValues>& files,
                                      std::optional<std::string> ConfigValues::*slot) {
  for (auto f = files.rbegin(); f != files.rend(); ++f)
    if ((*f).*slot) return (*f).*slot;
  return std::nullopt;
}

}  // namespace

const std::vector<ConfigKey>& config_keys() {
  static const std::vector<ConfigKey> keys = {
      {"device", "PATH", "the adapter's serial port (as --device)"},
      {"devices", "PATH PATH ...", "run: one slot per adapter, blank-separated paths or globs (as --device "
                                   "given again); devices beats device in the same file"},
      {"port", "N", "COM port number 1 to 4 (as PORT); device beats port in the same file"},
      {"records", "DIR|off", "the session records directory (as --records), or off (as --no-records)"},
      {"bench-id", "NAME", "the bench named in the records (as --bench-id)"},
      {"operator", "NAME", "the operator named in the records (as --operator)"},
      {"trace", "FILE", "the frame trace file (as --trace)"},
      {"trace-keep", "N", "older trace files kept, 0 to 99 (as --trace-keep)"},
      {"drive-root", "DIR", "what a DOS drive letter stands for (as --drive-root)"},
      {"log", "SIZE[, FILE[, APP]]", "the link trace (as LOG)"},
      {"records-db", "URL", "the records database sessions are uploaded to (as --records-db)"},
  };
  return keys;
}

bool read_config_file(const std::string& path, ConfigValues* out, std::string* error) {
  ConfigValues v;
  v.source = excerpt(path, 200);
  // Judges one setting: an empty return accepts it, other text says what is wrong with it.
  const auto take = [&](const Setting& s) -> std::string {
    for (const KeySlot& k : kSlots) {
      if (s.key != k.name) continue;
      if (std::string wrong = check(s.key, s.value); !wrong.empty()) return wrong;
      v.*(k.slot) = s.value;
      return "";
    }
    std::string known;
    for (const KeySlot& k : kSlots) known += (known.empty() ? "" : ", ") + std::string(k.name);
    return "unknown key " + quoted(s.key) + " (known: " + known + ")";
  };
  // The values are gathered in v and moved out only after the whole file has passed, so a failed
  // read leaves *out as it was.
  if (!read_settings_file(path, "configuration file", take, error)) return false;
  *out = std::move(v);
  return true;
}

std::string user_config_file(const Env& env) {
  const std::string base = base_dir(env, "XDG_CONFIG_HOME", ".config");
  return base.empty() ? "" : base + "/kr7q-station/config";
}

std::string default_records_dir(const Env& env) {
  const std::string base = base_dir(env, "XDG_STATE_HOME", ".local/state");
  return base.empty() ? "" : base + "/kr7q-station/records";
}

bool read_config_files(const Options& cli, const Env& env, const std::string& system_file,
                       std::vector<ConfigValues>* out, std::string* error, std::vector<std::string>* notes) {
  std::vector<ConfigValues> files;
  std::vector<std::string> paths;
  if (!cli.config.empty()) {
    paths.push_back(cli.config);
  } else {
    // A file that is not there is no setting; one that is there but cannot be
    // read is an error like any other, so a bench never runs half-configured.
    // Behind a directory this user may not search (another user's home) the
    // file cannot be there for this user either: no setting, said once.
    for (const std::string& p : {system_file, user_config_file(env)}) {
      bool unsearchable = false;
      if (p.empty()) continue;
      if (exists(p, &unsearchable)) paths.push_back(p);
      else if (unsearchable && notes)
        notes->push_back("no configuration read from " + excerpt(p, 200) +
                         ": a directory on its way cannot be searched (" + std::strerror(EACCES) +
                         "); taken as no file");
    }
  }
  for (const std::string& p : paths) {
    ConfigValues v;
    if (!read_config_file(p, &v, error)) return false;
    files.push_back(std::move(v));
  }
  *out = std::move(files);
  return true;
}

RunSettings resolve_settings(const Options& cli, const Env& env, const std::vector<ConfigValues>& files) {
  RunSettings r;
  const auto env_value = [&](const char* name) -> std::optional<std::string> {
    std::optional<std::string> v = env.get(name);
    if (v && v->empty()) return std::nullopt;
    return v;
  };

  // The port: the strongest source that names one decides, device before port.
  if (!cli.simulate) {
    if (!cli.device.empty()) {
      r.device = cli.device;
      r.devices = cli.devices;
    } else if (!env.get("PORT")) {
      for (auto f = files.rbegin(); f != files.rend(); ++f) {
        if (f->devices) {
          std::istringstream words(*f->devices);
          for (std::string w; words >> w;) r.devices.push_back(w);
          if (!r.devices.empty()) r.device = r.devices.front();
          break;
        }
        if (f->device) {
          r.device = *f->device;
          r.devices = {r.device};
          break;
        }
        if (f->port) {
          r.env_fallback["PORT"] = *f->port;
          break;
        }
      }
    }
  }
  if (!env.get("LOG")) {
    if (const auto log = from_files(files, &ConfigValues::log)) r.env_fallback["LOG"] = *log;
  }

  if (!cli.drive_root.empty()) r.drive_root = cli.drive_root;
  else if (const auto d = from_files(files, &ConfigValues::drive_root)) r.drive_root = *d;

  if (cli.no_records) {
    r.records_dir.clear();
  } else if (!cli.records.empty()) {
    r.records_dir = cli.records;
  } else if (const auto e = env_value("KR7Q_RECORDS")) {
    r.records_dir = *e;
  } else if (const auto f = from_files(files, &ConfigValues::records)) {
    if (*f != "off") r.records_dir = *f;
  } else {
    r.records_dir = default_records_dir(env);
    r.records_default = !r.records_dir.empty();
    r.records_unplaced = r.records_dir.empty();
  }

  if (!cli.trace.empty()) r.trace = cli.trace;
  else if (const auto e = env_value("KR7Q_TRACE")) r.trace = *e;
  else if (const auto f = from_files(files, &ConfigValues::trace)) r.trace = *f;

  if (cli.trace_keep >= 0) r.trace_keep = cli.trace_keep;
  else if (const auto f = from_files(files, &ConfigValues::trace_keep)) r.trace_keep = std::stoi(*f);

  if (!cli.bench_id.empty()) r.bench_id = cli.bench_id;
  else if (const auto f = from_files(files, &ConfigValues::bench_id)) r.bench_id = *f;

  if (!cli.operator_name.empty()) r.operator_name = cli.operator_name;
  else if (const auto e = env_value("KR7Q_OPERATOR")) r.operator_name = *e;
  else if (const auto f = from_files(files, &ConfigValues::operator_name)) r.operator_name = *f;

  if (!cli.records_db.empty()) r.records_db = cli.records_db;
  else if (const auto f = from_files(files, &ConfigValues::records_db)) r.records_db = *f;
  return r;
}

// base_ is a reference, so the wrapped environment must outlive this object.
std::optional<std::string> FallbackEnv::get(const std::string& name) const {
  if (std::optional<std::string> v = base_.get(name)) return v;
  const auto it = fallback_.find(name);
  if (it == fallback_.end()) return std::nullopt;
  return it->second;
}

bool make_records_dir(const std::string& dir, bool* created, std::string* error) {
  std::string failed_at;
  if (make_directories(dir, 0750, created, &failed_at)) return true;
  if (errno == ENOTDIR && failed_at == dir) {
    *error = "records directory " + excerpt(dir, 200) + " is not a directory";
  } else {
    *error = "cannot create the records directory " + excerpt(failed_at.empty() ? dir : failed_at, 200) + ": " +
             std::strerror(errno);
  }
  return false;
}

}  // namespace kr7q
