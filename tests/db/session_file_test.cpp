// Record files read back for the upload: lines kept or flagged, the session's
// id, and which files are closed.
#include "db/session_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "db/pg_support.h"
#include "platform/clock.h"
#include "record/session_record.h"
#include "support/test_dir.h"

namespace kr7q::db {
namespace {

namespace fs = std::filesystem;

TEST(SessionFile, LinesAreKeptOrFlaggedAndTheEndDecidesCutOff) {
  const std::string session = R"({"t":"2026-12-23T14:03:43.512Z","event":"session","bench":"B","id":"abc"})";
  const std::string end = R"({"t":"2026-12-23T14:04:00.000Z","event":"end","how":"power-off"})";
  struct Case {
    const char* what;
    std::string text;
    int lines, damaged;
    bool cut_off;
  } cases[] = {
      {"whole", session + "\n" + end + "\n", 2, 0, false},
      {"torn last line", session + "\n" + R"({"t":"2026-12-23T14:03:44.000Z","event":"comm)", 2, 1, true},
      {"a whole JSON line without its line feed", session + "\n" + end, 2, 1, true},
      {"garbage between", session + "\nnot json\n[1,2]\n{\"no\":\"kind\"}\n" + end + "\n", 5, 3, false},
      {"empty", "", 0, 0, true},
      {"a full disk cut it off",
       session + "\n" + R"({"t":"2026-12-23T14:03:59.000Z","event":"cut_off","why":"no space"})" + "\n" + end + "\n", 3,
       0, true},
  };
  for (const Case& c : cases) {
    const SessionFile s = parse_session_text("/r/x.jsonl", c.text);
    EXPECT_EQ(static_cast<int>(s.lines.size()), c.lines) << c.what;
    EXPECT_EQ(s.damaged_lines, c.damaged) << c.what;
    EXPECT_EQ(s.cut_off, c.cut_off) << c.what;
  }
  const SessionFile torn = parse_session_text("/r/x.jsonl", cases[1].text);
  EXPECT_EQ(torn.id, "abc");
  EXPECT_EQ(torn.lines[1].raw, R"({"t":"2026-12-23T14:03:44.000Z","event":"comm)");
}

TEST(SessionFile, OlderRecordsAreKeyedByBenchFileNameAndFirstLine) {
  const std::string first = R"({"t":"2026-12-23T14:03:43.512Z","event":"session","bench":"bench-A","mode":"test-set"})";
  const SessionFile a = parse_session_text("/one/350000-20261223.jsonl", first + "\n");
  const SessionFile b = parse_session_text("/other/dir/350000-20261223.jsonl", first + "\n");
  EXPECT_TRUE(a.id_derived);
  EXPECT_EQ(a.id, b.id) << "the directory a file is uploaded from does not change its id";
  EXPECT_EQ(a.id, derived_session_id("bench-A", "350000-20261223.jsonl", first));
  EXPECT_EQ(a.id.size(), 64u);
  // printf 'bench-A\nf.jsonl\nx' | sha256sum
  EXPECT_EQ(derived_session_id("bench-A", "f.jsonl", "x"), "4143b6b5d75797531ca161449f7c4787363cfbf9731e5d3e5df3943f05f70055");
  EXPECT_NE(parse_session_text("/r/other-name.jsonl", first + "\n").id, a.id);
}

// A clock that stands still, for the session record.
class StillClock : public Clock {
 public:
  int64_t now_ms() const override { return 1'000; }
  int64_t wall_ms() const override { return 1'798'000'000'000; }
  LocalTime local_time() const override { return {}; }
  void wait_until(int64_t) override {}
};

TEST(SessionFile, AFileIsClosedOnceItsWriterLetsItGo) {
  const fs::path dir = testing::fresh_test_dir("kr7q-spool");
  StillClock clock;
  SessionRecord record(clock);
  std::string error;
  ASSERT_TRUE(record.open(dir.string(), {"1.0.0", "B", "simulated", ""}, &error)) << error;
  std::vector<std::string> closed;
  record.set_on_closed([&](const std::string& p) { closed.push_back(p); });
  record.begin(7);
  record.identity({"350000000000001", "V1", "P1", "P2", "S", "", ""});
  const std::string path = record.path();
  EXPECT_FALSE(session_file_closed(path)) << "the writer holds it";
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
  ::close(fd);
  EXPECT_TRUE(closed.empty());
  record.end();
  EXPECT_TRUE(session_file_closed(path));
  EXPECT_EQ(closed, std::vector<std::string>{path}) << "told once, with the name it ended with";
  // A file a killed station left: no end, no lock.
  const fs::path left = testing::write_record(dir, "left.jsonl", {R"({"event":"session","t":"x"})"});
  EXPECT_TRUE(session_file_closed(left.string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kr7q::db
