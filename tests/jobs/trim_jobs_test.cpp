// trim-backup and trim-restore on simulated handsets: the file, the round trip
// into a second handset, the refusals, a failed read and a signal.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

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

class TrimJobsTest : public JobsFixture {
 protected:
  JobRun backup(sim::SimDevices& dev, const std::string& file) {
    return run(dev, [&](Jobs& j) { return j.trim_backup(path(file)); });
  }
  JobRun restore(sim::SimDevices& dev, const std::string& file, bool force = false) {
    return run(dev, [&](Jobs& j) { return j.trim_restore(path(file), force); });
  }
  // Programs and saves values that differ from the factory ones (a power
  // level, a negative word, a gain code, an RSSI value) through a restore of
  // an edited backup: each job is one power cycle, so a value must be
  // programmed and saved in the same one.
  void reprogram(sim::SimDevices& dev) {
    ASSERT_EQ(backup(dev, "factory.trim").status, Jobs::kJobDone);
    std::string t = file_text(dir_ / "factory.trim");
    const std::pair<const char*, const char*> edits[] = {
        {"MPL5_G = 161\n", "MPL5_G = 200\n"}, {"TPL15_D = 69\n", "TPL15_D = 3\n"},
        {"BATHI = 4200\n", "BATHI = -1000\n"}, {"IQG_D = 0\n", "IQG_D = 5\n"},
        {"RSSIC_D = 97\n", "RSSIC_D = 127\n"},
    };
    for (const auto& [from, to] : edits) t.replace(t.find(from), std::strlen(from), to);
    write_file(path("edited.trim"), t);
    ASSERT_EQ(restore(dev, "edited.trim").status, Jobs::kJobDone);
  }
};

TEST_F(TrimJobsTest, BackupWritesEveryItemInViewOrderInTheOneByteForm) {
  sim::Profile old_type;
  old_type.product_type = "KR5Q-A1";
  sim::SimDevices& one = handset(old_type);
  sim::SimDevices& two = handset();
  const JobRun r1 = backup(one, "one.trim");
  const JobRun r2 = backup(two, "two.trim");
  ASSERT_EQ(r1.status, Jobs::kJobDone) << r1.err;
  ASSERT_EQ(r2.status, Jobs::kJobDone) << r2.err;
  EXPECT_EQ(r1.out, "151 trim items of IMEI 490154203237518 written to " + path("one.trim") + "\n");
  expect_off(one);
  expect_off(two);

  const std::string f1 = file_text(dir_ / "one.trim"), f2 = file_text(dir_ / "two.trim");
  EXPECT_EQ(f1.rfind(std::string(kTrimFileTitle) + "\ntime: 2026-12-22 10:00:", 0), 0u) << f1;
  EXPECT_NE(f1.find("\nimei: 490154203237518\n"), std::string::npos);
  EXPECT_NE(f1.find("\ntrim form: one-byte\n"), std::string::npos);
  EXPECT_NE(f2.find("\ntrim form: two-byte\n"), std::string::npos);
  // The two-byte answers narrowed: the same numbers as the one-byte handset's.
  EXPECT_EQ(items_of(f1), items_of(f2));
  std::string expected;
  TrimBackup parsed;
  std::string error;
  ASSERT_TRUE(parse_trim_file(f2, &parsed, &error)) << error;
  for (size_t i = 0; i < TrimData::trim_items().size(); ++i)
    expected += std::string(TrimData::trim_items()[i].name) + " = " + std::to_string(parsed.values[i]) + "\n";
  EXPECT_EQ(items_of(f2), expected);  // one line per item, in view order
  for (const char* line : {"MPL5_G = 161\n", "BPL15_D = 69\n", "BATHI = 4200\n", "IQG_G = 0\n", "LCDC = 40\n"})
    EXPECT_NE(f2.find(line), std::string::npos) << line;
  // Progress: one plain line per item, in order.
  EXPECT_EQ(std::count(r1.err.begin(), r1.err.end(), '\n'), 151);
  EXPECT_EQ(r1.err.rfind("trim-backup: 1/151 MPL5_G 00:0", 0), 0u) << r1.err;
  EXPECT_NE(r1.err.find("\ntrim-backup: 151/151 RSSIC_D 00:0"), std::string::npos);
  // Nothing but the file is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

TEST_F(TrimJobsTest, RestoreIntoASecondHandsetVerifiesEveryItemAndSavesOnce) {
  sim::SimDevices& a = handset();
  reprogram(a);
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  const std::string a_file = file_text(dir_ / "a.trim");
  for (const char* line : {"MPL5_G = 200\n", "TPL15_D = 3\n", "BATHI = -1000\n", "IQG_D = 5\n", "RSSIC_D = 127\n"})
    ASSERT_NE(a_file.find(line), std::string::npos) << line;

  sim::Profile other;
  other.imei = "490154203237526";
  sim::SimDevices& b = handset(other);
  const JobRun r = restore(b, "a.trim", true);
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
  ASSERT_EQ(run(dev, [&](Jobs& j) { return j.trim_restore(path("a.trim"), false); }, false, &records).status,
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
  sim::SimDevices& a = handset();
  ASSERT_EQ(backup(a, "a.trim").status, Jobs::kJobDone);
  const std::string good = file_text(dir_ / "a.trim");
  // Lines 1 to 10 are the title, eight header lines and the blank line; the
  // items start on line 11 with MPL5_G.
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
      {edit("MPL5_G = 161\n", "MPL5_G 161\n"), "line 11: 'MPL5_G 161' is not 'ITEM = value'"},
      {edit("MPL5_G = 161\n", "MPL20_G = 161\n"), "line 11: unknown item 'MPL20_G'"},
      {edit("MPL6_G = 155\n", "MPL5_G = 155\n"), "line 12: item MPL5_G given twice (first on line 11)"},
      {edit("MPL5_G = 161\n", "MPL5_G = 256\n"), "line 11: MPL5_G = 256 is out of range (0 to 255)"},
      {edit("MPL5_G = 161\n", "MPL5_G = -1\n"), "line 11: MPL5_G = -1 is out of range (0 to 255)"},
      {edit("BATHI = 4200\n", "BATHI = 32768\n"), "line 143: BATHI = 32768 is out of range (-32768 to 32767)"},
      {edit("MPL5_G = 161\n", "MPL5_G = 16l\n"), "line 11: MPL5_G: '16l' is not a number"},
      {edit("MPL5_G = 161\n", "MPL5_G =\n"), "line 11: MPL5_G: '' is not a number"},
      {edit("MPL5_G = 161\n", ""), "item MPL5_G is missing (a backup holds all 151 items)"},
      {edit("imei: 490154203237518\n", ""), "the header gives no IMEI (an 'imei:' line"},
      {edit("imei: 490154203237518\n", "imei:  \n"), "the header gives no IMEI (an 'imei:' line"},
      {edit(kTrimFileTitle, "KR7Q TRIM"), "line 1: not a trim backup"},
      {"", "the file is empty"},
  };
  sim::SimDevices& b = handset();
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

  // A good file with comments, blank lines and CR LF line ends is read.
  write_file(path("crlf.trim"), edit("MPL5_G = 161\n", "# a note\n\n  MPL5_G = 161 \r\n"));
  EXPECT_EQ(restore(b, "crlf.trim").status, Jobs::kJobDone);
}

TEST_F(TrimJobsTest, AFailedReadStopsTheBackupAndLeavesTheFileUntouched) {
  sim::Profile p;
  p.no_answer.insert("GET_TD_HPL7_G");
  sim::SimDevices& dev = handset(p);
  write_file(path("kept.trim"), "what was there\n");
  const JobRun r = backup(dev, "kept.trim");
  EXPECT_EQ(r.status, Jobs::kJobFailed);
  EXPECT_NE(r.err.find("reading HPL7_G (GET_TD_HPL7_G) failed: TIME OUT; " + path("kept.trim") + " untouched"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(file_text(dir_ / "kept.trim"), "what was there\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary file left
  expect_off(dev);

  // The bar on a terminal is ended before the message.
  sim::SimDevices& again = handset(p);
  const JobRun bar = run(again, [&](Jobs& j) { return j.trim_backup(path("kept.trim")); }, true);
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
  EXPECT_NE(r.err.find("\nkr7q-station: trim-restore: ended by SIGINT: the handset is switched off, trim data not saved\n"),
            std::string::npos);
  const int written = frames_with_id(b, kTrimWrite);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 151);
  EXPECT_EQ(frames_with_id(b, kTrimSave), 0);
  expect_off(b);
}

}  // namespace
}  // namespace kr7q::testing
