// The settings of a bench: configuration files under the environment under the
// command line, the port rule, records on by default.
#include "shell/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fake_env.h"
#include "support/test_dir.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

// A file's settings written the short way: {"device", "/dev/x"}, ...
ConfigValues file(std::initializer_list<std::pair<const char*, const char*>> keys) {
  ConfigValues v;
  for (const auto& [k, val] : keys) {
    const std::string key = k;
    if (key == "device") v.device = val;
    if (key == "port") v.port = val;
    if (key == "records") v.records = val;
    if (key == "bench-id") v.bench_id = val;
    if (key == "operator") v.operator_name = val;
    if (key == "trace") v.trace = val;
    if (key == "trace-keep") v.trace_keep = val;
    if (key == "drive-root") v.drive_root = val;
    if (key == "log") v.log = val;
  }
  return v;
}

// Which port a run uses: by path ("dev:PATH"), by a PORT the files supply
// ("port:N"), or left to the environment's PORT or its default ("env").
std::string port_choice(const RunSettings& r) {
  // The device is looked at first, so a setting that should lose must be gone from the result, not
  // merely outranked. A user file's port 3 over a system file's /dev/sys gives "port:3" only when
  // resolve_settings leaves the device empty.
  if (!r.device.empty()) return "dev:" + r.device;
  const auto it = r.env_fallback.find("PORT");
  if (it != r.env_fallback.end()) return "port:" + it->second;
  // Also the answer when the process itself has PORT: the files' port is then left out of
  // env_fallback, so that case and no port at all look alike here.
  return "env";
}

TEST(ConfigPrecedence, ThePortComesFromTheStrongestSourceThatNamesOne) {
  struct Case {
    const char* what;
    std::vector<const char*> cli;          // command line words
    std::map<std::string, std::string> env;
    ConfigValues system, user;
    std::string port;                      // port_choice
  };
  const Case cases[] = {
      {"nothing anywhere", {}, {}, {}, {}, "env"},
      {"system device", {}, {}, file({{"device", "/dev/sys"}}), {}, "dev:/dev/sys"},
      {"system port", {}, {}, file({{"port", "2"}}), {}, "port:2"},
      {"device beats port in one file", {}, {}, file({{"port", "2"}, {"device", "/dev/sys"}}), {}, "dev:/dev/sys"},
      {"user port beats system device", {}, {}, file({{"device", "/dev/sys"}}), file({{"port", "3"}}), "port:3"},
      {"user device beats system port", {}, {}, file({{"port", "2"}}), file({{"device", "/dev/usr"}}), "dev:/dev/usr"},
      {"PORT beats a file's device", {}, {{"PORT", "4"}}, {}, file({{"device", "/dev/usr"}}), "env"},
      {"PORT beats a file's port", {}, {{"PORT", "4"}}, file({{"port", "2"}}), {}, "env"},
      {"--device beats PORT and files", {"--device", "/dev/cli"}, {{"PORT", "4"}}, {}, file({{"port", "3"}}),
       "dev:/dev/cli"},
      {"-d beats a file's device", {"-d", "/dev/cli"}, {}, {}, file({{"device", "/dev/usr"}}), "dev:/dev/cli"},
      {"a simulation takes no device from the files", {"--simulate"}, {}, file({{"device", "/dev/sys"}}), {}, "env"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<const char*> argv{"kr7q-station"};
    argv.insert(argv.end(), c.cli.begin(), c.cli.end());
    Options opt;
    std::string error;
    ASSERT_TRUE(parse_options(static_cast<int>(argv.size()), argv.data(), &opt, &error)) << error;
    const MapEnv env(c.env);
    // The files go in from weak to strong: a later one overrides an earlier one, so the system
    // file must come before the user's.
    const RunSettings r = resolve_settings(opt, env, {c.system, c.user});
    EXPECT_EQ(port_choice(r), c.port);
  }
}

TEST(ConfigPrecedence, EachSettingCommandLineOverEnvironmentOverUserOverSystem) {
  const ConfigValues system = file({{"records", "/sys/rec"}, {"bench-id", "SYS"}, {"trace", "/sys/t"},
                                    {"trace-keep", "7"}, {"drive-root", "/sys/c"}, {"log", "8, SYS.LOG"},
                                    {"operator", "SYS-OP"}});
  const ConfigValues user =
      file({{"records", "/usr/rec"}, {"bench-id", "USR"}, {"trace-keep", "9"}, {"operator", "USR-OP"}});
  struct Case {
    std::vector<const char*> cli;
    std::map<std::string, std::string> env;
    std::vector<ConfigValues> files;
    std::string records, bench, trace, drive_root, log;  // log: the LOG the files supply ("" none)
    int keep;
    std::string op;  // the operator
  };
  const Case cases[] = {
      {{}, {}, {}, "/home/t/.local/state/kr7q-station/records", "", "", ".", "", 5, ""},
      {{}, {}, {system}, "/sys/rec", "SYS", "/sys/t", "/sys/c", "8, SYS.LOG", 7, "SYS-OP"},
      {{}, {}, {system, user}, "/usr/rec", "USR", "/sys/t", "/sys/c", "8, SYS.LOG", 9, "USR-OP"},
      {{},
       {{"KR7Q_RECORDS", "/env/rec"}, {"KR7Q_TRACE", "/env/t"}, {"LOG", "1"}, {"KR7Q_OPERATOR", "ENV-OP"}},
       {system, user},
       "/env/rec", "USR", "/env/t", "/sys/c", "", 9, "ENV-OP"},
      {{"--records", "/cli/rec", "--bench-id", "CLI", "--trace", "/cli/t", "--trace-keep", "0", "--drive-root",
        "/cli/c", "--operator", "CLI-OP"},
       {{"KR7Q_RECORDS", "/env/rec"}, {"KR7Q_TRACE", "/env/t"}, {"KR7Q_OPERATOR", "ENV-OP"}},
       {system, user},
       "/cli/rec", "CLI", "/cli/t", "/cli/c", "8, SYS.LOG", 0, "CLI-OP"},
      // Records off wherever a stronger source does not name a directory.
      {{"--no-records"}, {{"KR7Q_RECORDS", "/env/rec"}}, {system}, "", "SYS", "/sys/t", "/sys/c", "8, SYS.LOG", 7,
       "SYS-OP"},
      {{}, {}, {system, file({{"records", "off"}})}, "", "SYS", "/sys/t", "/sys/c", "8, SYS.LOG", 7, "SYS-OP"},
      {{}, {{"KR7Q_RECORDS", "/env/rec"}}, {file({{"records", "off"}})}, "/env/rec", "", "", ".", "", 5, ""},
      // An empty variable names nothing.
      {{}, {{"KR7Q_RECORDS", ""}, {"KR7Q_OPERATOR", ""}}, {user}, "/usr/rec", "USR", "", ".", "", 9, "USR-OP"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    std::vector<const char*> argv{"kr7q-station"};
    argv.insert(argv.end(), c.cli.begin(), c.cli.end());
    Options opt;
    std::string error;
    ASSERT_TRUE(parse_options(static_cast<int>(argv.size()), argv.data(), &opt, &error)) << error;
    std::map<std::string, std::string> vars = c.env;
    vars["HOME"] = "/home/t";
    const MapEnv env(vars);
    const RunSettings r = resolve_settings(opt, env, c.files);
    EXPECT_EQ(r.records_dir, c.records);
    EXPECT_EQ(r.records_default, i == 0);
    EXPECT_FALSE(r.records_unplaced);
    EXPECT_EQ(r.bench_id, c.bench);
    EXPECT_EQ(r.operator_name, c.op);
    EXPECT_EQ(r.trace, c.trace);
    EXPECT_EQ(r.trace_keep, c.keep);
    EXPECT_EQ(r.drive_root, c.drive_root);
    const auto log = r.env_fallback.find("LOG");
    EXPECT_EQ(log == r.env_fallback.end() ? "" : log->second, c.log);
  }
}

// What the program's environment then shows: the process's own variables
// first, the files' PORT and LOG only where it has none.
TEST(ConfigPrecedence, FallbackEnvLooksAtTheProcessFirst) {
  const MapEnv process(std::map<std::string, std::string>{{"LOG", "1"}});
  const FallbackEnv env(process, {{"LOG", "8, SYS.LOG"}, {"PORT", "2"}});
  EXPECT_EQ(env.get("LOG"), "1");
  EXPECT_EQ(env.get("PORT"), "2");
  EXPECT_EQ(env.get("TERM"), std::nullopt);
}

TEST(ConfigPaths, FollowTheXdgVariablesWithTheHomeAsFallback) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string config, records;
  };
  // XDG_STATE_HOME=/x/s replaces /home/t/.local/state whole, so the records go to
  // /x/s/kr7q-station/records. The last row has neither HOME nor an XDG variable and yields empty
  // paths.
  const Case cases[] = {
      {{{"HOME", "/home/t"}}, "/home/t/.config/kr7q-station/config", "/home/t/.local/state/kr7q-station/records"},
      {{{"HOME", "/home/t"}, {"XDG_CONFIG_HOME", "/x/c"}, {"XDG_STATE_HOME", "/x/s"}},
       "/x/c/kr7q-station/config", "/x/s/kr7q-station/records"},
      // A relative or empty XDG directory is not one.
      {{{"HOME", "/home/t"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_STATE_HOME", ""}},
       "/home/t/.config/kr7q-station/config", "/home/t/.local/state/kr7q-station/records"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    const MapEnv env(c.env);
    EXPECT_EQ(user_config_file(env), c.config);
    EXPECT_EQ(default_records_dir(env), c.records);
    // Without a place for them the run is told, not given a relative one.
    const RunSettings r = resolve_settings(Options{}, env, {});
    EXPECT_EQ(r.records_dir, c.records);
    EXPECT_EQ(r.records_unplaced, c.records.empty());
  }
}

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_dir("kr7q-config"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the caller gets the path to read.
    std::ofstream(p) << text;
    return p.string();
  }
  fs::path dir_;
};

// The text puts a # in two places: outside quotes it begins a comment, inside quotes it belongs to
// the value. The log line shows that commas and backslashes pass through as written.
TEST_F(ConfigFile, ReadsEveryKeyWithCommentsAndQuotes) {
  const std::string path = write("bench.conf",
                                 "# bench 7\n"
                                 "device = /dev/serial/by-id/usb-Acme  # the red adapter\n"
                                 "port = 2\n"
                                 "records = \"/srv/records #7\"\n"
                                 "bench-id = BENCH-07\n"
                                 "trace = /var/log/kr7q.trace\n"
                                 "trace-keep = 3\n"
                                 "drive-root = /srv/c\n"
                                 "log = 200, C:\\TRACE.TXT, APP\n");
  ConfigValues v;
  std::string error;
  ASSERT_TRUE(read_config_file(path, &v, &error)) << error;
  EXPECT_EQ(v.device, "/dev/serial/by-id/usb-Acme");
  EXPECT_EQ(v.port, "2");
  EXPECT_EQ(v.records, "/srv/records #7");
  EXPECT_EQ(v.bench_id, "BENCH-07");
  EXPECT_EQ(v.trace, "/var/log/kr7q.trace");
  EXPECT_EQ(v.trace_keep, "3");
  EXPECT_EQ(v.drive_root, "/srv/c");
  EXPECT_EQ(v.log, "200, C:\\TRACE.TXT, APP");
}

TEST_F(ConfigFile, MistakesNameTheFileAndTheLine) {
  struct Case {
    std::string text;
    std::string message;  // after "path:"
  };
  const Case cases[] = {
      {"colour = blue\n", "2: unknown key 'colour' (known: device, devices, port, records, bench-id, operator, trace, "
                          "trace-keep, "
                          "drive-root, log, records-db)"},
      {"device /dev/ttyUSB0\n", "2: expected 'key = value', found 'device /dev/ttyUSB0'"},
      {"= 3\n", "2: expected 'key = value', found '= 3'"},
      {"port = 5\n", "2: port must be a COM port number from 1 to 4, not '5'"},
      {"port = COM1\n", "2: port must be a COM port number from 1 to 4, not 'COM1'"},
      {"trace-keep = 100\n", "2: trace-keep must be a number of files from 0 to 99, not '100'"},
      {"records =\n", "2: records needs a value"},
      {"device = \"/dev/ttyUSB0\n", "2: device: the text has no closing '\"'"},
      {"bench-id = A\nbench-id = B\n", "3: bench-id is given again (first on line 2)"},
      {"bench-id = \"A\x1B[2J\"\n", "2: bench-id may not hold control characters"},
      {std::string(401, 'x') + "\n", "2: the line is 401 characters long, at most 400 are read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = write("bad.conf", "# first line\n" + c.text + "port = 1\n");
    ConfigValues v;
    std::string error;
    EXPECT_FALSE(read_config_file(path, &v, &error));
    EXPECT_EQ(error.rfind(path + ":" + c.message, 0), 0u) << error;
  }
}

// Each file carries a different bench-id, so the joined ids show both which files were read and in
// what order.
TEST_F(ConfigFile, WhichFilesAreRead) {
  const std::string system = write("etc/kr7q-station.conf", "bench-id = SYS\n");
  write("home/.config/kr7q-station/config", "bench-id = USR\n");
  const std::string given = write("given.conf", "bench-id = GIVEN\n");
  const MapEnv env(std::map<std::string, std::string>{{"HOME", (dir_ / "home").string()}});
  const auto benches = [&](const std::vector<const char*>& cli, const std::string& sys) {
    std::vector<const char*> argv{"kr7q-station"};
    argv.insert(argv.end(), cli.begin(), cli.end());
    Options opt;
    std::string error;
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which does not compile in a
    // lambda that returns a string.
    EXPECT_TRUE(parse_options(static_cast<int>(argv.size()), argv.data(), &opt, &error)) << error;
    std::vector<ConfigValues> files;
    if (!read_config_files(opt, env, sys, &files, &error)) return "error: " + error;
    std::string out;
    for (const ConfigValues& f : files) out += f.bench_id.value_or("-") + " ";
    return out;
  };
  // System first, then user: the weak to strong order that resolve_settings takes.
  EXPECT_EQ(benches({}, system), "SYS USR ");
  EXPECT_EQ(benches({}, (dir_ / "absent.conf").string()), "USR ");
  EXPECT_EQ(benches({"--config", given.c_str()}, system), "GIVEN ");
  // A file named outright must be there; one that is there must be readable.
  const std::string absent = (dir_ / "absent.conf").string();
  EXPECT_EQ(benches({"--config", absent.c_str()}, system).rfind("error: " + absent + ": cannot read the "
                                                                "configuration file: ", 0),
            0u);
  // A directory is there but cannot be read as a file, and this holds for root too, whom a mere
  // lack of read permission would not stop.
  fs::create_directories(dir_ / "etc/dir.conf");
  EXPECT_NE(benches({}, (dir_ / "etc/dir.conf").string()).find("dir.conf: cannot read the configuration file"),
            std::string::npos);
}

// The example the package installs sets nothing as it comes, and every key it
// shows is one the station takes once its line is uncommented.
TEST_F(ConfigFile, InstalledExampleIsValidWithEveryLineUncommented) {
  const std::string example = KR7Q_SOURCE_DIR "/packaging/kr7q-station.conf";
  ConfigValues as_shipped;
  std::string error;
  ASSERT_TRUE(read_config_file(example, &as_shipped, &error)) << error;
  EXPECT_FALSE(as_shipped.device || as_shipped.port || as_shipped.records || as_shipped.log);

  std::ifstream in(example);
  std::string text, line;
  // Rebuilds the example with its settings active: "#port = 2" becomes "port = 2", while a lone
  // "#" stays a comment. The size is tested first, so line[1] is read only where there is one.
  while (std::getline(in, line)) {
    // "#key = value" lines are settings; "# words" lines stay comments.
    if (line.size() > 1 && line[0] == '#' && line[1] != ' ') line = line.substr(1);
    text += line + "\n";
  }
  ConfigValues all;
  ASSERT_TRUE(read_config_file(write("all.conf", text), &all, &error)) << error;
  // The station's own key table leads the check, so a key added there fails here until the example
  // shows it. The newline in the search makes the key start its line, so a mention inside a
  // comment does not count.
  for (const ConfigKey& k : config_keys()) {
    SCOPED_TRACE(k.name);
    EXPECT_NE(text.find(std::string("\n") + k.name + " = "), std::string::npos) << "the example lacks the key";
  }
}

TEST_F(ConfigFile, DefaultRecordsDirectoryIsMadeWithItsParents) {
  const std::string dir = (dir_ / "state/kr7q-station/records").string();
  // With 077 a plain mkdir asking for 0750 would end as 0700. The check for 0750 below therefore
  // holds only if the mode is set regardless of the umask.
  const mode_t old = ::umask(077);
  bool created = false;
  std::string error;
  ASSERT_TRUE(make_records_dir(dir, &created, &error)) << error;
  ::umask(old);
  EXPECT_TRUE(created);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Once there, it is only used.
  ASSERT_TRUE(make_records_dir(dir, &created, &error)) << error;
  // The flag must be written on this path too: it still holds true from the first call.
  EXPECT_FALSE(created);

  // A regular file blocks the path in two ways: as the directory itself, and as the parent of one.
  // The two have different messages.
  write("plain", "x");
  EXPECT_FALSE(make_records_dir((dir_ / "plain").string(), &created, &error));
  EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;
  EXPECT_FALSE(make_records_dir((dir_ / "plain/records").string(), &created, &error));
  EXPECT_NE(error.find("cannot create the records directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace kr7q
