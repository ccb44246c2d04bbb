#pragma once
// The station's settings as a bench keeps them: configuration files of
// "key = value" lines, the environment and the command line, in that order of
// strength. The files are /etc/kr7q-station.conf (the system's) and
// $XDG_CONFIG_HOME/kr7q-station/config (the user's, default
// ~/.config/kr7q-station/config), or the one file --config names instead of
// both. Session records are kept by default in
// $XDG_STATE_HOME/kr7q-station/records (default ~/.local/state/...).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "shell/options.h"

namespace kr7q {

// One key a configuration file may set, for --help, the manual and messages.
struct ConfigKey {
  const char* name;   // "device"
  const char* value;  // "PATH"
  const char* help;   // what it sets, and what it stands for on the command line
};
const std::vector<ConfigKey>& config_keys();

// What one configuration file sets; a key it does not give is empty.
struct ConfigValues {
  std::string source;  // the file's name, for messages
  std::optional<std::string> device, devices, port, records, bench_id, operator_name, trace, trace_keep, drive_root, log,
      records_db;
};

// Reads one configuration file. Returns false with one line in *error naming
// the file and the line: what read_settings_file refuses, an unknown key, an
// empty value, a port outside 1 to 4, a trace-keep outside 0 to 99.
bool read_config_file(const std::string& path, ConfigValues* out, std::string* error);

constexpr const char* kSystemConfigFile = "/etc/kr7q-station.conf";

// $XDG_CONFIG_HOME/kr7q-station/config, or $HOME/.config/kr7q-station/config
// when XDG_CONFIG_HOME is unset, empty or not an absolute path; empty when
// HOME is not set either.
std::string user_config_file(const Env& env);
// $XDG_STATE_HOME/kr7q-station/records, or $HOME/.local/state/... the same
// way; empty when neither can be found.
std::string default_records_dir(const Env& env);

// Reads the files a run takes its settings from, weakest first: the one --config
// names (which must exist, whatever keeps it from being read), or the
// system file then the user file, each skipped when it does not exist or
// when a directory on its way cannot be searched (then one line for the
// technician goes to *notes, when given). False: *error says which file and
// line.
bool read_config_files(const Options& cli, const Env& env, const std::string& system_file,
                       std::vector<ConfigValues>* out, std::string* error,
                       std::vector<std::string>* notes = nullptr);

// The settings of one run.
struct RunSettings {
  std::string device;          // the adapter's port by path; empty: COM n (PORT)
  std::vector<std::string> devices;  // run PLAN's slots, one adapter each (globs unexpanded); device is the first
  std::string drive_root = ".";
  std::string records_dir;     // empty: no session records
  bool records_default = false;  // records_dir is the default one (created when missing)
  bool records_unplaced = false; // records were not turned off, but no default place exists (no HOME)
  std::string trace;           // empty: no frame trace
  int trace_keep = 5;
  std::string bench_id;        // empty: the host name
  std::string operator_name;   // empty: none named
  std::string records_db;      // the records database's URL; empty: none
  // PORT and LOG as the files give them, for a run whose environment has
  // none: looked at after the process environment (FallbackEnv).
  std::map<std::string, std::string> env_fallback;
};

// Puts the sources together: the command line beats the environment (PORT,
// LOG, KR7Q_RECORDS, KR7Q_TRACE, KR7Q_OPERATOR), which beats the files, a later file beating
// an earlier one. The port is the strongest source's that names one; within
// one source `devices` (blank-separated paths) beats a device path, which
// beats a COM number (as --device beats PORT). A
// simulated run takes no device from the files. `records = off` or
// --no-records: no records; nothing anywhere: the default directory.
RunSettings resolve_settings(const Options& cli, const Env& env, const std::vector<ConfigValues>& files);

// The process environment with PORT and LOG taken from the files where the
// environment has none.
class FallbackEnv : public Env {
 public:
  FallbackEnv(const Env& base, std::map<std::string, std::string> fallback)
      : base_(base), fallback_(std::move(fallback)) {}
  std::optional<std::string> get(const std::string& name) const override;

 private:
  const Env& base_;                               // the process environment, looked at first
  std::map<std::string, std::string> fallback_;   // what the files give
};

// Makes the default records directory when it is missing: its parents too,
// itself with mode 0750. Returns true with *created telling whether it was
// made now, or false with the reason in *error.
bool make_records_dir(const std::string& dir, bool* created, std::string* error);

}  // namespace kr7q
