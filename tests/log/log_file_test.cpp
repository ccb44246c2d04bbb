#include "log/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "log/temp_dir.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/fake_env.h"

namespace kr7q {
namespace {

namespace fs = std::filesystem;

// The current directory is the test's own; drive letters stand for its
// subdirectory "C", so a test can tell "C:\X" from "X".
class LogFileTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir_ / "C");
  }
  LogFile make() { return LogFile(env_, (dir_ / "C").string()); }
  // Every file the test directory holds, relative to it.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir_).string());
    return out;
  }

  MapEnv env_;
};

TEST_F(LogFileTest, LogSettingChoosesFileAndSize) {
  const std::string path39(39, 'P');
  struct Case {
    std::optional<std::string> log;
    int result;
    std::string file;  // relative to the test directory; empty: no log
    int32_t size;
  };
  const Case cases[] = {
      {std::nullopt, 1, "", 0},
      {"", 1, "", 0},
      {" 64", 1, "", 0},          // a leading blank stops the scan
      {"X.TXT", 1, "", 0},        // no size
      {"0", 1, "", 0},
      {"0, X.TXT", 1, "", 0},
      {"1", 1, "DBG.DOC", 1024},
      {"64", 1, "DBG.DOC", 65536},
      {"8 , X.TXT", 1, "DBG.DOC", 8192},  // a blank before the comma: default name
      {"5, X.TXT", 1, "X.TXT", 5120},
      {"5,X.TXT", 1, "X.TXT", 5120},
      {"5,\t   X.TXT", 1, "X.TXT", 5120},
      {"5, X.TXT, NEW", 1, "X.TXT", 5120},
      {"5, X.TXT,", 1, "X.TXT", 5120},
      {"8, C:\\MY_LOG.TXT", 1, "C/MY", 8192},  // the path stops at '_'
      {"3, c:\\TRACE.TXT", 1, "C/TRACE.TXT", 3072},
      {"5, AB\xC4X.TXT, APP", 1, "AB", 5120},  // a byte outside ASCII ends the path
      {"0000000000000000064", 1, "DBG.DOC", 65536},  // 19 digits
      {"2097151", 1, "DBG.DOC", 2097151 * 1024},       // the largest 32-bit size
      {"2097152", 1, "", 0},
      {"4294967296", 1, "", 0},
      {"00000000000000000064", 1, "", 0},  // 20 digits
      {"99999999999999999999999999", 1, "", 0},
      {"5, " + path39, 1, path39, 5120},
      {"5, " + path39 + "Q", 0, "", 0},  // 40 characters: refused, not cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log ? "LOG=\"" + *c.log + "\"" : "LOG unset");
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    fs::create_directories(dir_ / "C");
    if (c.log) {
      env_.set("LOG", *c.log);
    } else {
      env_.unset("LOG");
    }
    LogFile log = make();
    EXPECT_EQ(log.log_file_open(), c.result);
    EXPECT_EQ(log.is_open(), !c.file.empty());
    if (c.file.empty()) {
      EXPECT_TRUE(files().empty());
      continue;
    }
    EXPECT_EQ(log.log_size, c.size);
    EXPECT_EQ(files(), std::vector<std::string>{c.file});
    // The first two entries of a run: the open line and LOG as given.
    EXPECT_EQ(read(dir_ / c.file), "LOG FILE OPEN\n" + *c.log + "\n");
  }
}

TEST_F(LogFileTest, RefusedSettingsSayWhy) {
  const std::string cases[] = {"2097152", "5, " + std::string(40, 'P'), "5, X.TXT, APP"};
  for (const std::string& value : cases) {
    SCOPED_TRACE(value);
    env_.set("LOG", value);
    LogFile log = make();
    log.log_file_open();
    EXPECT_FALSE(log.is_open());
    EXPECT_FALSE(log.open_error().empty());
  }
  env_.set("LOG", "X");  // no number: logging simply off, nothing to report
  LogFile log = make();
  EXPECT_EQ(log.log_file_open(), 1);
  EXPECT_TRUE(log.open_error().empty());
}

TEST_F(LogFileTest, ModeWordDecidesBetweenNewAndContinuedFile) {
  struct Case {
    std::string mode;
    bool continued;
  };
  const Case cases[] = {
      {"APP", true},  {"app", true},  {"aPp", true},   {"APPEND", true}, {"APPLE", true},
      {"APPENDINGTOTHEEND", true},  // longer than the field: cut, still APP
      {"AP", false},  {"NEW", false}, {"XAPP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    write(dir_ / "X.TXT", "OLD RUN\n");
    env_.set("LOG", "5, X.TXT, " + c.mode);
    LogFile log = make();
    EXPECT_EQ(log.log_file_open(), 1);
    log.log_out("ENTRY");
    const std::string run = "LOG FILE OPEN\n5, X.TXT, " + c.mode + "\nENTRY\n";
    EXPECT_EQ(read(dir_ / "X.TXT"), c.continued ? "OLD RUN\n" + run : run);
  }
}

TEST_F(LogFileTest, ContinuingAMissingFileWritesNoLog) {
  env_.set("LOG", "5, X.TXT, APP");
  LogFile log = make();
  EXPECT_EQ(log.log_file_open(), 0);
  EXPECT_FALSE(log.is_open());
  log.log_out("DROPPED");
  log.log_file_close();
  EXPECT_TRUE(files().empty());
}

TEST_F(LogFileTest, UnopenablePathGivesZero) {
  env_.set("LOG", "5, NODIR\\X.TXT");
  LogFile log = make();
  EXPECT_EQ(log.log_file_open(), 0);
  EXPECT_FALSE(log.is_open());
  EXPECT_NE(log.open_error().find("NODIR/X.TXT"), std::string::npos) << log.open_error();
}

TEST_F(LogFileTest, EachEntryIsOnDiskWhenLogOutReturns) {
  env_.set("LOG", "5, X.TXT");
  LogFile log = make();
  ASSERT_EQ(log.log_file_open(), 1);
  log.log_out("SFA:SEND 00 80 01 5C");
  EXPECT_EQ(read(dir_ / "X.TXT"), "LOG FILE OPEN\n5, X.TXT\nSFA:SEND 00 80 01 5C\n");
  log.log_out(std::string("two\nlines"));
  log.log_out("");
  EXPECT_EQ(read(dir_ / "X.TXT"),
            "LOG FILE OPEN\n5, X.TXT\nSFA:SEND 00 80 01 5C\ntwo\nlines\n\n");
}

TEST_F(LogFileTest, RingWrapsOnlyOncePastTheLimit) {
  env_.set("LOG", "1");  // 1024 bytes
  LogFile log = make();
  ASSERT_EQ(log.log_file_open(), 1);
  // "LOG FILE OPEN\n1\n" is 16 bytes; ten 100-byte entries and one of 8 bring
  // the write position to exactly 1024, which is not past the limit.
  for (int i = 0; i < 10; ++i) log.log_out(std::string(99, static_cast<char>('a' + i)));
  log.log_out("1024-AT");
  EXPECT_EQ(log.position(), 1024);
  log.log_out("AT-LIMIT");  // written at 1024
  EXPECT_EQ(fs::file_size(dir_ / "DBG.DOC"), 1033u);
  log.log_out("WRAPPED");  // 1033 > 1024: back to the top
  log.log_out("NEXT");

  const std::string text = read(dir_ / "DBG.DOC");
  const std::string head = "\nlog file pointer is 0\n\nWRAPPED\nNEXT\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Never truncated: the older text further down stays until overwritten.
  EXPECT_EQ(text.size(), 1033u);
  EXPECT_EQ(text.substr(1016), "1024-AT\nAT-LIMIT\n");
  // then the rest of the oldest entry
  EXPECT_EQ(text.substr(head.size(), 79), std::string(78, 'a') + "\n");
}

// Entries held in batches reach the file as the same bytes as entries
// written one by one, wraps of the ring included, with one write a batch (two
// when the ring restarts inside it); the position is the next entry's at all
// times.
TEST_F(LogFileTest, ABatchWritesItsEntriesTogetherAsTheSameBytes) {
  // 40 entries of 30 to 69 bytes in a 1 KB ring: it wraps once.
  std::vector<std::string> entries;
  for (int i = 0; i < 40; ++i) entries.push_back(std::string(29 + (i * 7) % 40, static_cast<char>('A' + i % 26)));
  const auto run = [&](const char* file, size_t batch, int64_t* writes) {
    env_.set("LOG", std::string("1, ") + file);
    LogFile log = make();
    EXPECT_EQ(log.log_file_open(), 1);
    const int64_t at_open = log.writes();
    std::vector<long> positions;
    for (size_t i = 0; i < entries.size();) {
      std::optional<LogFile::Batch> b;
      if (batch > 1) b.emplace(log);
      for (size_t k = 0; k < std::max<size_t>(batch, 1) && i < entries.size(); ++k, ++i) {
        log.log_out(entries[i]);
        positions.push_back(log.position());
      }
    }
    *writes = log.writes() - at_open;
    log.log_file_close();
    std::string text = read(dir_ / file);
    for (long p : positions) text += "|" + std::to_string(p);
    return text;
  };
  int64_t single = 0;
  const std::string expected = run("ONE.TXT", 1, &single);
  EXPECT_EQ(single, 40 + 1);  // an entry a write, and the wrap marker
  const struct {
    size_t batch;
    int64_t writes_at_most;
  } cases[] = {{2, 20 + 1}, {5, 8 + 1}, {11, 4 + 1}, {40, 1 + 1}};
  for (const auto& c : cases) {
    int64_t writes = 0;
    // A name as long as ONE.TXT: LOG's value is an entry too.
    const std::string name = (c.batch < 10 ? "B0" : "B") + std::to_string(c.batch) + ".TXT";
    EXPECT_EQ(run(name.c_str(), c.batch, &writes), expected) << c.batch;
    EXPECT_LE(writes, c.writes_at_most) << c.batch;
  }
}

// A batch still held when the station is interrupted reaches the file as the
// batch ends on the way out; a held entry is not in the file before.
TEST_F(LogFileTest, HeldEntriesAreWrittenWhenTheBatchEndsEvenOnAnException) {
  env_.set("LOG", "5, X.TXT");
  LogFile log = make();
  ASSERT_EQ(log.log_file_open(), 1);
  try {
    LogFile::Batch outer(log);
    log.log_out("SENT");
    {
      LogFile::Batch inner(log);  // nested: nothing written at its end
      log.log_out("RECV");
    }
    EXPECT_EQ(read(dir_ / "X.TXT"), "LOG FILE OPEN\n5, X.TXT\n");
    throw ExitRequest(143);
  } catch (const ExitRequest&) {
  }
  EXPECT_EQ(read(dir_ / "X.TXT"), "LOG FILE OPEN\n5, X.TXT\nSENT\nRECV\n");
}

TEST_F(LogFileTest, CloseEntryEndsTheRunAndLaterEntriesAreDropped) {
  env_.set("LOG", "5, X.TXT");
  {
    LogFile log = make();
    log.log_out("BEFORE OPEN");
    EXPECT_TRUE(files().empty());
    ASSERT_EQ(log.log_file_open(), 1);
    log.log_out("ENTRY");
    log.log_file_close();
    EXPECT_FALSE(log.is_open());
    log.log_out("AFTER CLOSE");
    log.log_file_close();  // a second close does nothing
  }
  EXPECT_EQ(read(dir_ / "X.TXT"), "LOG FILE OPEN\n5, X.TXT\nENTRY\nLOG FILE CLOSE\n\n\n\n");
}

TEST_F(LogFileTest, ReopeningStartsAFreshRun) {
  env_.set("LOG", "5, X.TXT, APP");
  write(dir_ / "X.TXT", "");
  LogFile log = make();
  ASSERT_EQ(log.log_file_open(), 1);
  log.log_out("FIRST");
  ASSERT_EQ(log.log_file_open(), 1);  // the first run is closed, not leaked
  log.log_file_close();
  EXPECT_EQ(read(dir_ / "X.TXT"),
            "LOG FILE OPEN\n5, X.TXT, APP\nFIRST\nLOG FILE CLOSE\n\n\n\n"
            "LOG FILE OPEN\n5, X.TXT, APP\nLOG FILE CLOSE\n\n\n\n");
}

// A name that is not a plain file under the drive root is refused with the
// reason, and nothing outside is cut, created or blocked on.
TEST_F(LogFileTest, FilesThatAreNoPlainFileUnderTheRootAreRefused) {
  fs::create_directories(dir_ / "outside");
  write(dir_ / "outside" / "target", "KEEP");
  fs::create_symlink(dir_ / "outside" / "target", dir_ / "C" / "LINK.TXT");
  fs::create_symlink(dir_ / "outside" / "nothing", dir_ / "C" / "GONE.TXT");
  ASSERT_EQ(::mkfifo((dir_ / "C" / "FIFO.TXT").c_str(), 0600), 0);
  fs::create_directories(dir_ / "C" / "DIR.TXT");
  struct Case {
    std::string log;
    std::string reason;
  };
  const Case cases[] = {
      {"5, C:\\..\\outside\\target", "'..' climbs above the drive root"},
      {"5, C:\\..\\..\\..\\..\\..\\..\\..\\..\\tmp\\x", "'..' climbs above the drive root"},
      {"5, ..\\outside\\target", "'..' climbs above the current directory"},
      {"5, C:\\LINK.TXT", "LINK.TXT is a symbolic link"},
      {"5, C:\\GONE.TXT", "GONE.TXT is a symbolic link"},
      {"5, C:\\LINK.TXT, APP", "LINK.TXT is a symbolic link"},
      {"5, C:\\FIFO.TXT", "it is a FIFO, not a regular file"},
      {"5, C:\\FIFO.TXT, APP", "it is a FIFO, not a regular file"},
      {"5, C:\\DIR.TXT", "it is a directory, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    env_.set("LOG", c.log);
    LogFile log = make();
    EXPECT_EQ(log.log_file_open(), 0);
    EXPECT_FALSE(log.is_open());
    EXPECT_NE(log.open_error().find(c.reason), std::string::npos) << log.open_error();
    EXPECT_EQ(log.notes(), std::vector<std::string>{log.open_error()});
  }
  EXPECT_EQ(read(dir_ / "outside" / "target"), "KEEP");
  EXPECT_FALSE(fs::exists(dir_ / "outside" / "nothing"));
}

// When the name LOG gives is cut or cannot be read, the log still runs under
// the name the rule gives, and a note says which file that is and why.
TEST_F(LogFileTest, ANameCutOrDroppedIsNoted) {
  struct Case {
    std::string log;
    std::string note;  // "" when the file is the one named
  };
  const Case cases[] = {
      {"64", ""},
      {"5, X.TXT", ""},
      {"5, X.TXT, APPX", ""},
      {"5, X.TXT,", ""},
      {"8, C:\\MY_LOG.TXT", "LOG: the log is written to C:\\MY (" + (dir_ / "C").string() +
                                "/MY): the name ends before '_LOG.TXT' (a name holds only"},
      {"5, AB\xC4X.TXT", "LOG: the log is written to AB (AB): the name ends before '\\xC4X.TXT'"},
      {"8 , X.TXT", "LOG: the log is written to DBG.DOC (DBG.DOC): no file name could be read "
                    "from ' , X.TXT'"},
      {"5, \x1B[2J", "LOG: the log is written to DBG.DOC (DBG.DOC): no file name could be read "
                     "from ', \\x1B[2J'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    env_.set("LOG", c.log);
    LogFile log = make();
    ASSERT_EQ(log.log_file_open(), 1);
    EXPECT_EQ(log.name_note().substr(0, c.note.size()), c.note);
    EXPECT_EQ(log.name_note().empty(), c.note.empty()) << log.name_note();
  }
}

// A write that fails (a full disk) does not stop the station: later entries
// are still tried, and one note says from which entry on the file lacks text.
TEST_F(LogFileTest, AFailedWriteIsNotedWithTheFirstIncompleteEntry) {
  env_.set("LOG", "5, X.TXT");
  LogFile log = make();
  ASSERT_EQ(log.log_file_open(), 1);
  log.log_out("THIRD");
  const int saved = ::dup(log.fp_log);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ::dup2(full, log.fp_log);  // the disk is full from here on
  log.log_out("FOURTH");
  log.log_out("FIFTH");
  ::dup2(saved, log.fp_log);  // room again
  log.log_out("SIXTH");
  ::close(full);
  ::close(saved);
  EXPECT_EQ(log.write_error(), "the log file " + log.path() +
                                   " is incomplete from entry 4 of this run on (No space left on device)");
  log.log_file_close();
  EXPECT_EQ(read(dir_ / "X.TXT"),
            "LOG FILE OPEN\n5, X.TXT\nTHIRD\nSIXTH\nLOG FILE CLOSE\n\n\n\n");
}

}  // namespace
}  // namespace kr7q
