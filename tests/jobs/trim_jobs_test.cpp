// trim-backup and trim-restore on simulated handsets: the file, the round trip
// into a second handset, the refusals, a failed read and a signal.
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <regex>

#include "jobs/trim_file.h"
#include "jobs_fixture.h"
#include "support/call_at.h"
#include "support/record_events.h"
#include "support/test_dir.h"

namespace kr7q::testing {
namespace {

constexpr uint8_t kTrimWrite = 0xA1;  // message id of PRG_TD_
constexpr uint8_t kTrimSave = 0xAE;   // SAVE_TRIM_DATA

// The item part of a backup: from the first blank line on.
std::string items_of(const std::string& file) {
  const size_t at = file.find("\n\n");
  return at == std::string::npos ? "" : file.substr(at + 2);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

sim::Profile one_byte_handset() {
  sim::Profile p;
  p.product_type = "KR5Q-A1";
  return p;
}

class TrimJobsTest : public JobsFixture {
 protected:
  JobRun backup(sim::SimDevices& dev, const std::string& file, bool overwrite = false) {
    return run(dev, [&](Jobs& j) { return j.trim_backup(path(file), overwrite); });
  }
  JobRun restore(sim::SimDevices& dev, const std::string& file, Jobs::RestoreOptions how = {}) {
    return run(dev, [&](Jobs& j) { return j.trim_restore(path(file), how); });
  }
  // The backup in file, read as the restore reads it.
  TrimBackup parsed(const std::string& file) {
    TrimBackup b;
    std::string error;
    EXPECT_TRUE(parse_trim_file(file_text(dir_ / file), &b, &error)) << error;
    return b;
  }
  // Writes the backup in `from` again as `to` with some values changed
  // (name, value in the file's form) and a checksum that fits them.
  void edited(const std::string& from, const std::string& to,
              const std::vector<std::pair<std::string, int>>& values) {
    TrimBackup b = parsed(from);
    std::erase_if(b.header, [](const auto& kv) { return kv.first == "trim form" || kv.first == "checksum"; });
    for (const auto& [name, v] : values) b.values[static_cast<size_t>(find_trim_item(name) - trim_items().data())] = v;
    write_file(path(to), format_trim_file(b));
  }
  // Programs and saves values that differ from the factory ones (a power
  // level, a negative word, a gain code, an RSSI value) through a restore of
  // an edited backup: each job is one power cycle, so a value must be
  // programmed and saved in the same one.
  void reprogram(sim::SimDevices& dev) {
    ASSERT_EQ(backup(dev, "factory.trim").status, Jobs::kJobDone);
    const bool two = parsed("factory.trim").form == TrimForm::kTwoByte;
    edited("factory.trim", "edited.trim",
           {{"MPL5_G", two ? 800 : 200}, {"TPL15_D", two ? 12 : 3}, {"BATHI", -1000}, {"IQG_D", 5}, {"RSSIC_D", 127}});
    ASSERT_EQ(restore(dev, "edited.trim").status, Jobs::kJobDone);
  }
};

// The header's time is local time with its zone (ISO 8601 with the offset),
// whatever zone the bench is in; a restore reads it, and the older form
// without a zone, alike.
TEST_F(TrimJobsTest, TheHeaderTimeCarriesItsZoneAndRestoreReadsBothForms) {
  const struct {
    int offset_min;
    const char* starts;  // the time line up to the seconds, then the zone
    const char* zone;
  } rows[] = {
      {0, "time: 2026-12-22T10:00:", "+00:00"},
      {60, "time: 2026-12-22T11:00:", "+01:00"},
      {-330, "time: 2026-12-22T04:30:", "-05:30"},
      {-600, "time: 2026-12-22T00:00:", "-10:00"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.zone);
    clock_.set_utc_offset_min(r.offset_min);
    sim::SimDevices& dev = handset();
    ASSERT_EQ(backup(dev, "zone.trim", true).status, Jobs::kJobDone);
    const std::string f = file_text(dir_ / "zone.trim");
    const size_t at = f.find("\ntime: ");
    ASSERT_NE(at, std::string::npos) << f;
    const std::string line = f.substr(at + 1, f.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.rfind(r.starts, 0), 0u) << line;
    EXPECT_EQ(line.size(), std::strlen(r.starts) + 2 + 6) << line;
    EXPECT_EQ(line.substr(line.size() - 6), r.zone) << line;
    EXPECT_EQ(restore(dev, "zone.trim").status, Jobs::kJobDone);
  }
  // The form written before the zone was kept.
  std::string f = file_text(dir_ / "zone.trim");
  const size_t at = f.find("\ntime: ") + 7;
  f.replace(at, f.find('\n', at) - at, "2026-12-22 00:00:00");
  std::ofstream(dir_ / "old.trim") << f;
  EXPECT_EQ(restore(handset(), "old.trim").status, Jobs::kJobDone);
}

// Progress by where standard error goes and --quiet / --verbose: on a
// terminal a bar with the time left, in a pipe nothing unless --verbose (one
// line per item), with --quiet nothing anywhere.
TEST_F(TrimJobsTest, ProgressOnATerminalSilenceInAPipe) {
  const struct {
    const char* what;
    bool terminal;
    Jobs::Progress level;
    size_t lines;       // line feeds on err
    const char* first;  // what err starts with ("" : err is empty)
    const char* last;   // err holds this
  } rows[] = {
      {"terminal", true, Jobs::Progress::kNormal, 2,
       "trim-backup: powering up ... waiting for the handset's first frame\n\rtrim-backup [", "] 151/151 00:0"},
      {"terminal, quiet", true, Jobs::Progress::kQuiet, 0, "", ""},
      {"pipe", false, Jobs::Progress::kNormal, 0, "", ""},
      {"pipe, verbose", false, Jobs::Progress::kVerbose, 151, "trim-backup: 1/151 MPL5_G 00:0",
       "\ntrim-backup: 151/151 RSSIC_D 00:0"},
      {"pipe, quiet", false, Jobs::Progress::kQuiet, 0, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    sim::SimDevices& dev = handset();
    const JobRun b = run(dev, [&](Jobs& j) { return j.trim_backup(path("p.trim"), true); }, r.terminal, nullptr,
                         r.level);
    ASSERT_EQ(b.status, Jobs::kJobDone) << b.err;
    EXPECT_EQ(b.out.rfind("151 trim items", 0), 0u) << b.out;
    EXPECT_EQ(static_cast<size_t>(std::count(b.err.begin(), b.err.end(), '\n')), r.lines) << b.err;
    EXPECT_EQ(b.err.rfind(r.first, 0), 0u) << b.err;
    EXPECT_NE(b.err.find(r.last), std::string::npos) << b.err;
    if (r.terminal && r.lines > 0) {
      // The time left: unknown after the first item, counted down to none.
      EXPECT_NE(b.err.find("] 1/151 00:0"), std::string::npos) << b.err;
      EXPECT_NE(b.err.find(" left --:--\r"), std::string::npos) << b.err;
      EXPECT_NE(b.err.find("] 76/151 "), std::string::npos);
      EXPECT_TRUE(std::regex_search(b.err, std::regex(R"(\] 76/151 [0-9:]{5} left [0-9]{2}:[0-9]{2}\r)")));
      EXPECT_NE(b.err.find(" left 00:00\n"), std::string::npos) << b.err;
    }
  }
}

TEST_F(TrimJobsTest, BackupWritesEveryItemInViewOrderInTheHandsetsForm) {
  sim::SimDevices& one = handset(one_byte_handset());
  sim::SimDevices& two = handset();
  const JobRun r1 = backup(one, "one.trim");
  const JobRun r2 = backup(two, "two.trim");
  ASSERT_EQ(r1.status, Jobs::kJobDone) << r1.err;
  ASSERT_EQ(r2.status, Jobs::kJobDone) << r2.err;
  EXPECT_EQ(r1.out, "151 trim items (one-byte) of IMEI 490154203237518 written to " + path("one.trim") + "\n");
  EXPECT_EQ(r2.out, "151 trim items (two-byte) of IMEI 490154203237518 written to " + path("two.trim") + "\n");
  expect_off(one);
  expect_off(two);

  const std::string f1 = file_text(dir_ / "one.trim"), f2 = file_text(dir_ / "two.trim");
  EXPECT_EQ(f1.rfind(std::string(kTrimFileTitle) + "\ntime: 2026-12-22T10:00:", 0), 0u) << f1;
  EXPECT_NE(f1.find("\nimei: 490154203237518\n"), std::string::npos);
  EXPECT_NE(f1.find("\ntrim form: one-byte\nchecksum: sha256 "), std::string::npos) << f1;
  EXPECT_NE(f2.find("\ntrim form: two-byte\nchecksum: sha256 "), std::string::npos) << f2;
  // Each file in its handset's own form: the two-byte handset's full values.
  const TrimBackup b1 = parsed("one.trim"), b2 = parsed("two.trim");
  EXPECT_TRUE(b1.checksum_matches);
  EXPECT_TRUE(b2.checksum_matches);
  std::string expected;
  for (size_t i = 0; i < trim_items().size(); ++i)
    expected += std::string(trim_items()[i].name) + " = " + std::to_string(b2.values[i]) + "\n";
  EXPECT_EQ(items_of(f2), expected);  // one line per item, in view order
  for (const char* line : {"MPL5_G = 644\n", "BPL15_D = 276\n", "BATHI = 4200\n", "IQG_G = 0\n", "LCDC = 40\n"})
    EXPECT_NE(f2.find(line), std::string::npos) << line;
  for (const char* line : {"MPL5_G = 161\n", "BPL15_D = 69\n", "BATHI = 4200\n", "IQG_G = 0\n", "LCDC = 40\n"})
    EXPECT_NE(f1.find(line), std::string::npos) << line;
  // In a pipe: no progress, only the result.
  EXPECT_EQ(r1.err, "");
  // Nothing but the files is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

// A two-byte handset's values come back whole: 645 and 1023 are not 644 and
// 1020 after a backup and a restore, and every one is verified in full.
TEST_F(TrimJobsTest, TwoByteValuesRestoreAndVerifyInFull) {
  sim::SimDevices& a = handset();
  ASSERT_EQ(backup(a, "factory.trim").status, Jobs::kJobDone);
  edited("factory.trim", "odd.trim", {{"MPL5_G", 645}, {"BPL15_D", 1023}, {"HPL19_G", 65535}});
  ASSERT_EQ(restore(a, "odd.trim").status, Jobs::kJobDone);
  ASSERT_EQ(backup(a, "back.trim").status, Jobs::kJobDone);
  for (const char* line : {"MPL5_G = 645\n", "BPL15_D = 1023\n", "HPL19_G = 65535\n"})
    EXPECT_NE(file_text(dir_ / "back.trim").find(line), std::string::npos) << line;

  // Into a second handset that keeps other low bits: the read-back compares
  // all 16 bits, so a handset that dropped the low bits would differ.
  sim::SimDevices& b = handset();
  const JobRun r = restore(b, "back.trim");
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_EQ(r.out, "151 written, 151 verified, 0 differing (of 151)\ntrim data saved\n");
}

// A file of the other form is converted; bits that have no place in the
// handset's form are lost only when asked for.
TEST_F(TrimJobsTest, AFileOfTheOtherFormIsConverted) {
  sim::SimDevices& one = handset(one_byte_handset());
  sim::SimDevices& two = handset();
  ASSERT_EQ(backup(one, "one.trim").status, Jobs::kJobDone);
  ASSERT_EQ(backup(two, "two.trim").status, Jobs::kJobDone);

  // One-byte values into a two-byte handset: x 4, nothing lost.
  JobRun r = restore(two, "one.trim");
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_EQ(r.out.rfind(path("one.trim") + " holds one-byte values, this handset keeps two-byte: converted, 0 "
                                           "values lost bits\n151 written, 151 verified",
                        0),
            0u)
      << r.out;

  // Two-byte values with low bits set into a one-byte handset.
  edited("two.trim", "odd.trim", {{"MPL5_G", 645}, {"BPL15_D", 1023}});
  const size_t frames_before = one.frames_received().size();
  r = restore(one, "odd.trim");
  EXPECT_EQ(r.status, Jobs::kJobRefused);
  EXPECT_NE(r.out.find("converted, 2 values lost bits\nloses bits: MPL5_G 645 -> 161\nloses bits: BPL15_D 1023 -> 255\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("2 values of " + path("odd.trim") +
                       " do not fit the one-byte form without losing bits: nothing written (--lossy writes them anyway)"),
            std::string::npos)
      << r.err;
  int writes = 0;
  for (size_t i = frames_before; i < one.frames_received().size(); ++i) writes += one.frames_received()[i][3] == kTrimWrite;
  EXPECT_EQ(writes, 0);
  // One such value is told as one.
  edited("two.trim", "one_odd.trim", {{"MPL5_G", 645}});
  r = restore(one, "one_odd.trim");
  EXPECT_EQ(r.status, Jobs::kJobRefused);
  EXPECT_NE(r.err.find("1 value of " + path("one_odd.trim") +
                       " does not fit the one-byte form without losing bits: nothing written (--lossy writes it anyway)"),
            std::string::npos)
      << r.err;
  expect_off(one);

  r = restore(one, "odd.trim", {.lossy = true});
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  ASSERT_EQ(backup(one, "after.trim").status, Jobs::kJobDone);
  EXPECT_NE(file_text(dir_ / "after.trim").find("\nMPL5_G = 161\n"), std::string::npos);
  EXPECT_NE(file_text(dir_ / "after.trim").find("\nBPL15_D = 255\n"), std::string::npos);
}

TEST_F(TrimJobsTest, RestoreIntoASecondHandsetVerifiesEveryItemAndSavesOnce) {
  sim::SimDevices& a = handset();
  reprogram(a);
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  const std::string a_file = file_text(dir_ / "a.trim");
  for (const char* line : {"MPL5_G = 800\n", "TPL15_D = 12\n", "BATHI = -1000\n", "IQG_D = 5\n", "RSSIC_D = 127\n"})
    ASSERT_NE(a_file.find(line), std::string::npos) << line;

  sim::Profile other;
  other.imei = "490154203237526";
  sim::SimDevices& b = handset(other);
  const JobRun r = restore(b, "a.trim", {.force = true});
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_EQ(r.out, "151 written, 151 verified, 0 differing (of 151)\ntrim data saved\n");
  EXPECT_NE(r.err.find("writing the backup of IMEI 490154203237518 into IMEI 490154203237526 (--force)"),
            std::string::npos);
  EXPECT_EQ(frames_with_id(b, kTrimWrite), 151);
  EXPECT_EQ(frames_with_id(b, kTrimSave), 1);
  expect_off(b);

  // Saved: after a power cycle the second handset holds the first one's values.
  ASSERT_EQ(backup(b, "b.trim").status, Jobs::kJobDone);
  EXPECT_EQ(items_of(file_text(dir_ / "b.trim")), items_of(a_file));
}

// A handset text with a line feed or another control byte cannot break the
// file: the header shows it as \xNN, and the file still restores.
TEST_F(TrimJobsTest, ControlBytesInTheIdentityStayInTheirHeaderLine) {
  sim::Profile p;
  p.station_info = "BENCH\n01\x1b" "2026";
  sim::SimDevices& dev = handset(p);
  ASSERT_EQ(backup(dev, "a.trim").status, Jobs::kJobDone);
  EXPECT_NE(file_text(dir_ / "a.trim").find("\nstation info: BENCH\\x0A01\\x1B2026\n"), std::string::npos)
      << file_text(dir_ / "a.trim");
  EXPECT_EQ(restore(dev, "a.trim").status, Jobs::kJobDone);
}

// With session records on, a restore's record holds every write and the save.
TEST_F(TrimJobsTest, ARestoreIsRecordedWriteByWrite) {
  sim::SimDevices& dev = handset();
  ASSERT_EQ(backup(dev, "a.trim").status, Jobs::kJobDone);
  Records records(clock_);
  std::filesystem::create_directory(dir_ / "records");
  record_into(records, dir_ / "records");
  ASSERT_EQ(run(dev, [&](Jobs& j) { return j.trim_restore(path("a.trim"), {}); }, false, &records).status,
            Jobs::kJobDone);
  int writes = 0, saves = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir_ / "records")) {
    for (const auto& e : record_events(f.path())) {
      writes += e["event"] == "trim_write";
      saves += e["event"] == "save";
    }
  }
  EXPECT_EQ(writes, 151);
  EXPECT_EQ(saves, 1);
}

// The events of one job's session, in order.
std::vector<nlohmann::json> session_events(const std::filesystem::path& dir) {
  std::vector<nlohmann::json> out;
  for (const auto& f : std::filesystem::directory_iterator(dir))
    for (auto& e : record_events(f.path())) out.push_back(std::move(e));
  return out;
}

// The first event of a kind (null when there is none).
nlohmann::json first_event(const std::vector<nlohmann::json>& events, const char* kind) {
  for (const auto& e : events)
    if (e["event"] == kind) return e;
  return nullptr;
}

// A backup and each kind of restore leave events that say what was done.
TEST_F(TrimJobsTest, BackupsAndRestoresAreRecordedAsEvents) {
  sim::SimDevices& dev = handset();
  Records records(clock_);
  const std::filesystem::path rec_dir = dir_ / "records";
  std::filesystem::create_directory(rec_dir);
  record_into(records, rec_dir);
  ASSERT_EQ(run(dev, [&](Jobs& j) { return j.trim_backup(path("a.trim")); }, false, &records).status,
            Jobs::kJobDone);
  std::vector<nlohmann::json> e = session_events(rec_dir);
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0]["job"], "trim-backup");
  const nlohmann::json b = first_event(e, "backup");
  EXPECT_EQ(b["file"], path("a.trim"));
  EXPECT_EQ(b["checksum"], parsed("a.trim").checksum);
  EXPECT_EQ(b["checksum"].get<std::string>().size(), 64u);
  EXPECT_EQ(b["items"], 151);
  EXPECT_EQ(b["trim_form"], "two-byte");
  EXPECT_EQ(b["result"], "ok");
  EXPECT_EQ(e.back()["event"], "end") << "the backup event comes before the power-off";

  // A file without its checksum line, another IMEI's file.
  std::string unchecked = file_text(dir_ / "a.trim");
  const size_t sum = unchecked.find("checksum: ");
  unchecked.erase(sum, unchecked.find('\n', sum) + 1 - sum);
  write_file(path("unchecked.trim"), unchecked);
  std::string other = file_text(dir_ / "a.trim");
  other.replace(other.find("imei: 490154203237518"), 21, "imei: 490154203237526");
  write_file(path("other.trim"), other);
  struct Case {
    const char* file;
    bool force;
    int status;
    const char* checksum_state;
    bool other_imei;
    int written, verified;
    const char* after_restore;  // of the save; nullptr: no save
  };
  const Case cases[] = {
      {"a.trim", false, Jobs::kJobDone, "matched", false, 151, 151, "verified"},
      {"unchecked.trim", false, Jobs::kJobDone, "none", false, 151, 151, "verified"},
      {"other.trim", false, Jobs::kJobRefused, "matched", true, 0, 0, nullptr},
      {"other.trim", true, Jobs::kJobDone, "matched", true, 151, 151, "verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.force ? " --force" : ""));
    std::filesystem::remove_all(rec_dir);
    std::filesystem::create_directory(rec_dir);
    Jobs::RestoreOptions how;
    how.force = c.force;
    EXPECT_EQ(run(dev, [&](Jobs& j) { return j.trim_restore(path(c.file), how); }, false, &records).status,
              c.status);
    e = session_events(rec_dir);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0]["job"], "trim-restore");
    const nlohmann::json r = first_event(e, "restore");
    EXPECT_EQ(r["file"], path(c.file));
    EXPECT_EQ(r["checksum_state"], c.checksum_state);
    EXPECT_EQ(r["checksum"], parsed(c.file).checksum);
    EXPECT_EQ(r["items"], 151);
    EXPECT_EQ(r["written"], c.written);
    EXPECT_EQ(r["verified"], c.verified);
    EXPECT_EQ(r["other_imei"], c.other_imei);
    EXPECT_EQ(r["lossy"], false);
    const nlohmann::json save = first_event(e, "save");
    if (c.after_restore == nullptr) {
      EXPECT_TRUE(save.is_null()) << save;
    } else {
      EXPECT_EQ(save.value("after_restore", ""), c.after_restore);
    }
  }
}

TEST_F(TrimJobsTest, AnotherHandsetsFileIsRefusedWithoutForce) {
  sim::SimDevices& a = handset();
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  sim::Profile other;
  other.imei = "490154203237526";
  sim::SimDevices& b = handset(other);
  const JobRun r = restore(b, "a.trim");
  EXPECT_EQ(r.status, Jobs::kJobRefused);
  EXPECT_NE(r.err.find("is the backup of IMEI 490154203237518, this handset is IMEI 490154203237526: nothing "
                       "written (--force writes it anyway)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(frames_with_id(b, kTrimWrite), 0);
  EXPECT_EQ(frames_with_id(b, kTrimSave), 0);
  expect_off(b);
}

TEST_F(TrimJobsTest, ABadFileIsRefusedWithItsLineBeforeAnythingIsPowered) {
  sim::SimDevices& a = handset(one_byte_handset());
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  const std::string good = file_text(dir_ / "a.trim");
  // Lines 1 to 11 are the title, seven identity lines, the trim form, the
  // checksum and the blank line; the items start on line 12 with MPL5_G.
  const auto edit = [&good](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {edit("MPL5_G = 161\n", "MPL5_G 161\n"), "line 12: 'MPL5_G 161' is not 'ITEM = value'"},
      {edit("MPL5_G = 161\n", "MPL20_G = 161\n"), "line 12: unknown item 'MPL20_G'"},
      {edit("MPL6_G = 155\n", "MPL5_G = 155\n"), "line 13: item MPL5_G given twice (first on line 12)"},
      {edit("MPL5_G = 161\n", "MPL5_G = 256\n"), "line 12: MPL5_G = 256 is out of range (0 to 255)"},
      {edit("MPL5_G = 161\n", "MPL5_G = -1\n"), "line 12: MPL5_G = -1 is out of range (0 to 255)"},
      {edit("BATHI = 4200\n", "BATHI = 32768\n"), "line 144: BATHI = 32768 is out of range (-32768 to 32767)"},
      {edit("MPL5_G = 161\n", "MPL5_G = 16l\n"), "line 12: MPL5_G: '16l' is not a number"},
      {edit("MPL5_G = 161\n", "MPL5_G =\n"), "line 12: MPL5_G: '' is not a number"},
      {edit("MPL5_G = 161\n", ""), "item MPL5_G is missing (a backup holds all 151 items)"},
      {edit("imei: 490154203237518\n", ""), "the header gives no IMEI (an 'imei:' line"},
      {edit("imei: 490154203237518\n", "imei:  \n"), "the header gives no IMEI (an 'imei:' line"},
      {edit(kTrimFileTitle, "KR7Q TRIM"), "line 1: not a trim backup"},
      {"", "the file is empty"},
      {"some other text", "line 1: not a trim backup"},
      // Cut inside the last value: "RSSIC_D = 97" became "RSSIC_D = 9".
      {good.substr(0, good.size() - 2), "line 162: the file is cut short (its last line does not end in a line feed)"},
      {edit("imei: 490154203237518\n", "imei: 490154203237518\nimei: 490154203237526\n"),
       "line 5: header key 'imei' given twice (first on line 4)"},
      {edit("trim form: one-byte\n", "trim form: 1-byte\n"), "line 9: trim form '1-byte' is neither one-byte nor two-byte"},
      {edit("trim form: one-byte\n", ""), "the header names no trim form"},
      {edit("checksum: sha256 ", "checksum: sha1 "), "line 10: checksum 'sha1 "},
  };
  sim::SimDevices& b = handset(one_byte_handset());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    write_file(path("bad.trim"), c.text);
    const JobRun r = restore(b, "bad.trim");
    EXPECT_EQ(r.status, Jobs::kJobRefused);
    EXPECT_NE(r.err.find(std::string("bad.trim: ") + c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing written"), std::string::npos);
  }
  EXPECT_TRUE(b.frames_received().empty());
  EXPECT_FALSE(b.dtr());

  // A file with comments, blank lines and CR LF line ends is read; its item
  // lines are no longer those the checksum was made of.
  write_file(path("crlf.trim"), edit("MPL5_G = 161\n", "# a note\n\n  MPL5_G = 161 \r\n"));
  EXPECT_EQ(restore(b, "crlf.trim").status, Jobs::kJobRefused);
  EXPECT_EQ(restore(b, "crlf.trim", {.ignore_checksum = true}).status, Jobs::kJobDone);
}

// A changed digit is caught by the checksum before anything is powered; a
// file without a checksum line is restored with a warning.
TEST_F(TrimJobsTest, TheChecksumRefusesAChangedFile) {
  sim::SimDevices& a = handset();
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  std::string t = file_text(dir_ / "a.trim");
  t.replace(t.find("\nRSSIL_D = "), 11, "\nRSSIL_D = 1");  // an in-range digit more
  write_file(path("changed.trim"), t);
  sim::SimDevices& b = handset();
  JobRun r = restore(b, "changed.trim");
  EXPECT_EQ(r.status, Jobs::kJobRefused);
  EXPECT_NE(r.err.find(path("changed.trim") + ": line 10: the checksum does not match the trim form and item lines "
                                              "(the file was changed or damaged); nothing written (--ignore-checksum "
                                              "writes it anyway)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(b.frames_received().empty());

  r = restore(b, "changed.trim", {.ignore_checksum = true});
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_NE(r.err.find("line 10: the checksum does not match; writing it anyway (--ignore-checksum)"), std::string::npos);

  // A changed form is a changed file too: the values would be read at the wrong scale.
  t = file_text(dir_ / "a.trim");
  t.replace(t.find("trim form: two-byte"), 19, "trim form: one-byte");
  t.replace(t.find("MPL5_G = 644"), 12, "MPL5_G = 161");  // so the ranges still pass
  write_file(path("form.trim"), t);
  EXPECT_EQ(restore(b, "form.trim").status, Jobs::kJobRefused);

  // Without a checksum line (a hand-written file, or one from before the
  // checksum): restored, with a warning that it could not be checked.
  t = file_text(dir_ / "a.trim");
  t.erase(t.find("checksum: "), t.find('\n', t.find("checksum: ")) - t.find("checksum: ") + 1);
  write_file(path("plain.trim"), t);
  r = restore(b, "plain.trim");
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_NE(r.err.find(path("plain.trim") + " has no checksum line (a backup made before checksums, or written by "
                                            "hand): its values could not be checked"),
            std::string::npos)
      << r.err;
}

// The title is under the checksum: a two-byte backup retitled as version 1 (so
// that its values would be read as one-byte, unchecked) is refused; a file of
// an earlier build, whose checksum leaves the title out, still restores, with
// a note.
TEST_F(TrimJobsTest, TheTitleIsUnderTheChecksum) {
  sim::SimDevices& a = handset();
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  const std::string good = file_text(dir_ / "a.trim");
  std::string t = good;
  t.replace(0, std::strlen(kTrimFileTitle), kTrimFileTitleOneByte);
  t.replace(t.find("MPL5_G = 644"), 12, "MPL5_G = 200");
  write_file(path("retitled.trim"), t);
  sim::SimDevices& b = handset();
  JobRun r = restore(b, "retitled.trim", {.ignore_checksum = true});
  EXPECT_EQ(r.status, Jobs::kJobRefused);
  EXPECT_NE(r.err.find("retitled.trim: line 10: a checksum line in a file titled 'KR7Q TRIM BACKUP 1' (such files "
                       "have none: the title was changed); nothing written"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(b.frames_received().empty());

  // The same file with the checksum an earlier build wrote: form and items only.
  TrimBackup parsed_good;
  std::string why;
  ASSERT_TRUE(parse_trim_file(good, &parsed_good, &why)) << why;
  EXPECT_FALSE(parsed_good.checksum_without_title);
  const size_t items_at = good.find("\n\n") + 2;
  const std::string hashed = "trim form: two-byte\n" + good.substr(items_at);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  ASSERT_EQ(EVP_Digest(hashed.data(), hashed.size(), md, &md_len, EVP_sha256(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < md_len; ++i) {
    hex += "0123456789abcdef"[md[i] >> 4];
    hex += "0123456789abcdef"[md[i] & 15];
  }
  const size_t sum = good.find("checksum: sha256 ") + 17;
  std::string older = good;
  older.replace(sum, 64, hex);
  write_file(path("older.trim"), older);
  r = restore(b, "older.trim");
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_NE(r.err.find("older.trim: its checksum, from an earlier version of the station, leaves out the title line"),
            std::string::npos)
      << r.err;
  // An older checksum holds the values as well as the new one does.
  older.replace(older.find("MPL5_G = 644"), 12, "MPL5_G = 648");
  write_file(path("older-changed.trim"), older);
  EXPECT_EQ(restore(b, "older-changed.trim").status, Jobs::kJobRefused);
}

// A backup made before the form and the checksum were kept holds one-byte
// values, whatever its header says of the handset: it is restored as such.
TEST_F(TrimJobsTest, AnOlderBackupIsReadAsOneByteValues) {
  sim::SimDevices& a = handset();
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  std::string t = file_text(dir_ / "a.trim");
  t.replace(0, std::strlen(kTrimFileTitle), kTrimFileTitleOneByte);
  t.erase(t.find("checksum: "), t.find('\n', t.find("checksum: ")) - t.find("checksum: ") + 1);
  // Its items as the older station wrote them: the one-byte values.
  TrimBackup b = parsed("a.trim");
  std::string items;
  for (size_t i = 0; i < trim_items().size(); ++i)
    items += std::string(trim_items()[i].name) + " = " +
             std::to_string(convert_trim_value(trim_items()[i].kind, b.values[i], b.form, TrimForm::kOneByte)) + "\n";
  t = t.substr(0, t.find("\n\n") + 2) + items;
  write_file(path("old.trim"), t);
  const JobRun r = restore(a, "old.trim");
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_NE(r.out.find("holds one-byte values, this handset keeps two-byte: converted, 0 values lost bits"),
            std::string::npos);
  EXPECT_NE(r.err.find("could not be checked"), std::string::npos);
}

// A good backup is never replaced by accident; a name may carry the IMEI and
// the time, so one command line serves every handset.
TEST_F(TrimJobsTest, AnExistingBackupIsKeptUnlessOverwriteIsAsked) {
  sim::SimDevices& dev = handset();
  write_file(path("good.trim"), "the good copy\n");
  JobRun r = backup(dev, "good.trim");
  EXPECT_EQ(r.status, Jobs::kJobRefused);
  EXPECT_NE(r.err.find("refused to replace " + path("good.trim") + ": it exists (--overwrite replaces it)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(file_text(dir_ / "good.trim"), "the good copy\n");
  EXPECT_TRUE(dev.frames_received().empty()) << "refused before the handset is powered";

  r = backup(dev, "good.trim", true);
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  EXPECT_EQ(file_text(dir_ / "good.trim").rfind(kTrimFileTitle, 0), 0u);

  // A file that appears under the name while the items are read (from about
  // 2.6 s on, after the power-up, for the 0.35 s the 151 reads take on the
  // line; the file is written before the power-off) is kept too.
  CallAt appears(clock_, clock_.now_ms() + 2800, [this] { write_file(path("late.trim"), "made meanwhile\n"); });
  r = backup(dev, "late.trim");
  EXPECT_TRUE(appears.done());
  EXPECT_EQ(r.status, Jobs::kJobRefused);
  EXPECT_NE(r.err.find("refused to replace " + path("late.trim") + ": it exists (it appeared while the backup was read"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(file_text(dir_ / "late.trim"), "made meanwhile\n");

  r = backup(dev, "{imei}-{time}.trim");
  EXPECT_EQ(r.status, Jobs::kJobDone) << r.err;
  std::string name = r.out.substr(r.out.find("written to ") + 11);
  name.pop_back();
  EXPECT_EQ(name.rfind(path("490154203237518-20261222T1000"), 0), 0u) << name;  // the UTC time
  EXPECT_EQ(name.substr(name.size() - 6), "Z.trim") << name;
  EXPECT_TRUE(std::filesystem::exists(name));
  // The same name again is refused too, after the power-up that told the
  // IMEI, with nothing read.
  ASSERT_EQ(backup(dev, "{imei}.trim").status, Jobs::kJobDone);
  const JobRun again = backup(dev, "{imei}.trim");
  EXPECT_EQ(again.status, Jobs::kJobRefused) << again.err;
  EXPECT_NE(again.err.find("refused to replace " + path("490154203237518.trim")), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("trim-backup: 1/151"), std::string::npos) << "nothing read";
  expect_off(dev);

  // A handset text is never allowed to steer the file into another directory.
  sim::Profile p;
  p.imei = "../../etc/x";
  sim::SimDevices& odd = handset(p);
  r = backup(odd, "{imei}.trim");
  EXPECT_EQ(r.status, Jobs::kJobRefused);
  EXPECT_NE(r.err.find("cannot be part of a file name"), std::string::npos) << r.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 4) << "no temporary file left";
}

TEST_F(TrimJobsTest, AFailedReadStopsTheBackupAndLeavesTheFileUntouched) {
  sim::Profile p;
  p.no_answer.insert("GET_TD_HPL7_G");
  sim::SimDevices& dev = handset(p);
  write_file(path("kept.trim"), "what was there\n");
  const JobRun r = backup(dev, "kept.trim", true);
  EXPECT_EQ(r.status, Jobs::kJobFailed);
  EXPECT_NE(r.err.find("reading HPL7_G (GET_TD_HPL7_G) failed: TIME OUT; " + path("kept.trim") + " untouched"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(file_text(dir_ / "kept.trim"), "what was there\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary file left
  expect_off(dev);

  // The bar on a terminal is ended before the message.
  sim::SimDevices& again = handset(p);
  const JobRun bar = run(again, [&](Jobs& j) { return j.trim_backup(path("kept.trim"), true); }, true);
  EXPECT_NE(bar.err.find("\rtrim-backup [######........................] 33/151 00:0"), std::string::npos)
      << bar.err;
  const size_t told = bar.err.find("\nkr7q-station: trim-backup: reading HPL7_G");
  ASSERT_NE(told, std::string::npos) << bar.err;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(bar.err[told - 1]))) << "the bar's line ends once";

  // A directory that does not exist: refused before the handset is powered.
  sim::SimDevices& fresh = handset();
  const JobRun nowhere = run(fresh, [&](Jobs& j) { return j.trim_backup(path("no/such/dir.trim")); });
  EXPECT_EQ(nowhere.status, Jobs::kJobFileError);
  EXPECT_NE(nowhere.err.find("cannot write"), std::string::npos);
  EXPECT_TRUE(fresh.frames_received().empty());
}

// A refused item, or a handset that stops answering (the rest is not
// tried): every item is accounted for, and nothing is saved.
TEST_F(TrimJobsTest, ARefusedOrLostItemMeansNoSave) {
  sim::SimDevices& a = handset();
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  struct Case {
    void (*shape)(sim::Profile&);
    int writes;
    const char* out;
  };
  const Case cases[] = {
      {[](sim::Profile& p) { p.nak["PRG_TD_LCDC"] = 0x0D; }, 151,
       "150 written, 150 verified, 0 differing, 1 failed (of 151)\n"
       "failed: LCDC: PRG_TD_LCDC NAK 0D:WRITE DATA PROHIBITED\n"},
      {[](sim::Profile& p) { p.no_answer.insert("PRG_TD_HPL7_G"); }, 34,
       "33 written, 33 verified, 0 differing, 1 failed (of 151)\n"
       "failed: HPL7_G: PRG_TD_HPL7_G TIME OUT\n"
       "not written: the 117 items after HPL7_G (the handset stopped answering)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    sim::SimDevices& b = handset_with(c.shape);
    const JobRun r = restore(b, "a.trim");
    EXPECT_EQ(r.status, Jobs::kJobFailed);
    EXPECT_EQ(r.out, std::string(c.out) + "trim data NOT saved: the handset keeps its saved values after the power-off\n");
    EXPECT_EQ(frames_with_id(b, kTrimWrite), c.writes);
    EXPECT_EQ(frames_with_id(b, kTrimSave), 0);
    expect_off(b);
  }
}

TEST_F(TrimJobsTest, ASignalMidRestoreSwitchesTheHandsetOffWithoutSaving) {
  sim::SimDevices& a = handset();
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  sim::SimDevices& b = handset();
  CallAt sigint(clock_, clock_.now_ms() + 4000, [] { throw ExitRequest(130, "ended by SIGINT"); });
  const JobRun r = restore(b, "a.trim");
  EXPECT_TRUE(sigint.done());
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.err, "kr7q-station: trim-restore: ended by SIGINT: the handset is switched off, trim data not saved\n");
  const int written = frames_with_id(b, kTrimWrite);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 151);
  EXPECT_EQ(frames_with_id(b, kTrimSave), 0);
  expect_off(b);
}

}  // namespace
}  // namespace kr7q::testing
