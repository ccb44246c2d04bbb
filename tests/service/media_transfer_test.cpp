// Media record files sent to the handset (Shift-F5, MULTI MEDIA DATA): what
// is sent for a file, where a faulty file stops the transfer and what the pane
// says, which names are refused, and what the handset then holds.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "custom_rig.h"
#include "sim/handset.h"
#include "support/call_at.h"
#include "support/record_events.h"
#include "support/station_fixture.h"

namespace kr7q::testing {
namespace {

const Bytes kRecord1 = {0x00, 0x80, 0x03, 0xA0, 0x01, 0x00};
const Bytes kRecord7 = {0x00, 0x80, 0x03, 0xA0, 0x07, 0x00};

struct FileCase {
  const char* what;
  const char* file;  // name in GSM/MEDIA
  std::string text;
  const char* typed;            // the name given to send_media
  int result;                   // what send_media returns
  std::vector<Bytes> frames;    // sent
  std::vector<std::string> pane;  // lines that must stand in the pane afterwards
};

class MediaFiles : public SimCustomRig, public ::testing::WithParamInterface<FileCase> {};

TEST_P(MediaFiles, SendsTheRecordsOrStopsAndSaysWhere) {
  const FileCase& c = GetParam();
  media_file(c.file, c.text);
  new_frames();
  EXPECT_EQ(custom_.send_media(c.typed), c.result);
  std::vector<std::string> want;
  for (const Bytes& f : c.frames) want.push_back(hex(f));
  EXPECT_EQ(new_frames_hex(), want);
  const std::string pane = pane_text(screen_);
  for (const std::string& line : c.pane) EXPECT_NE(pane.find(line), std::string::npos) << line << " in " << pane;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MediaFiles,
    ::testing::Values(
        FileCase{"TwoRecords", "TWO.DST", "03 A0 01 00\n03 A0 07 00\n", "TWO", 1, {kRecord1, kRecord7},
                 {" RECORD SENT [1 OF 2]", " RECORD SENT [2 OF 2]"}},
        FileCase{"NoSeparatorsLowerCaseHex", "TWO.DST", "03a0010003a00700", "TWO", 1, {kRecord1, kRecord7}, {}},
        FileCase{"LowerCaseTypedName", "BOX.DST", "03 A0 07 00", "box", 1, {kRecord7}, {" RECORD SENT [1 OF 1]"}},
        FileCase{"LowerCaseFileOnDisk", "box.dst", "03 A0 07 00", "BOX", 1, {kRecord7}, {}},
        FileCase{"StopsAtTheLastRecord", "X.DST", "03 A0 07 00 03 A0 01 00", "X", 1, {kRecord7}, {}},
        FileCase{"Truncated", "T.DST", "03 A0 01 00\n03 A0 07", "T", 0, {kRecord1},
                 {" RECORD SENT [1 OF 1]", " FILE ENDS IN RECORD 2", " AT OFFSET 20: LOAD INCOMPLETE"}},
        FileCase{"NoLastRecord", "T.DST", "03 A0 01 00\n", "T", 0, {kRecord1},
                 {" FILE ENDS IN RECORD 2", " AT OFFSET 12: LOAD INCOMPLETE"}},
        FileCase{"BadHexDigit", "H.DST", "03 A0 01 00\n03 A0 0Z 00", "H", 0, {kRecord1},
                 {" NOT HEX IN RECORD 2", " AT OFFSET 19: LOAD INCOMPLETE"}},
        FileCase{"NoRecordAtAll", "E.DST", "\n", "E", 0, {},
                 {" FILE ENDS IN RECORD 1", " AT OFFSET 1: LOAD INCOMPLETE"}},
        FileCase{"LengthZero", "Z.DST", "00 A0 07", "Z", 0, {}, {" LENGTH 0 IN RECORD 1", " AT OFFSET 0"}},
        FileCase{"MissingFile", "OTHER.DST", "03 A0 07 00", "NONE", 0, {},
                 {"CAN'T OPEN FILE", "NO SUCH FILE OR DIRECTORY"}}),
    [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.what); });

// A name that is not a plain file name is refused before anything is opened,
// even where it would reach a file.
TEST_F(SimCustomRig, NamesThatAreNotPlainFileNamesAreRefused) {
  media_file("OK.DST", "03 A0 07 00");
  std::filesystem::create_directories(root_ / "GSM");
  std::ofstream(root_ / "GSM" / "UP.DST") << "03 A0 07 00";
  const char* names[] = {"../UP", "..", "A/B", "A\\B", "C:OK", "OK.DST", "O K", " OK", "OK*", "OK\x7F"};
  new_frames();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    cons_.clear_pane();
    EXPECT_EQ(custom_.send_media(name), 0);
    EXPECT_NE(pane_text(screen_).find(" BAD FILE NAME: "), std::string::npos) << pane_text(screen_);
    EXPECT_NE(pane_text(screen_).find(" USE LETTERS, DIGITS, - AND _ ONLY"), std::string::npos);
    EXPECT_EQ(pane_text(screen_).find("CAN'T OPEN FILE"), std::string::npos);
  }
  EXPECT_TRUE(new_frames().empty());
}

// The path rule of the station's files holds for media files too, and the
// pane says why in full, however long the drive root's path is.
TEST_F(SimCustomRig, LinksAndNonFilesInTheMediaDirectoryAreNotOpened) {
  media_file("REAL.DST", "03 A0 07 00");
  std::filesystem::create_symlink(root_ / "GSM" / "MEDIA" / "REAL.DST", root_ / "GSM" / "MEDIA" / "LINK.DST");
  std::filesystem::create_directories(root_ / "GSM" / "MEDIA" / "DIR.DST");
  ASSERT_GT(root_.string().size(), 20u);  // a whole path would not fit the pane
  new_frames();
  struct {
    const char* name;
    const char* reason;
  } cases[] = {{"LINK", " LINK.DST IS A SYMBOLIC LINK|"}, {"DIR", " DIR.DST IS A DIRECTORY|"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cons_.clear_pane();
    EXPECT_EQ(custom_.send_media(c.name), 0);
    const std::string pane = pane_text(screen_);
    EXPECT_NE(pane.find("CAN'T OPEN FILE"), std::string::npos);
    EXPECT_NE(pane.find(c.reason), std::string::npos) << pane;
  }
  EXPECT_TRUE(new_frames().empty());
}

// A link on the way to the media directory is named by its own name.
TEST_F(SimCustomRig, LinkedMediaDirectoryIsNamedInThePane) {
  media_file("REAL.DST", "03 A0 07 00");
  std::filesystem::rename(root_ / "GSM", root_ / "ELSEWHERE");
  std::filesystem::create_directory_symlink(root_ / "ELSEWHERE", root_ / "GSM");
  new_frames();
  EXPECT_EQ(custom_.send_media("REAL"), 0);
  const std::string pane = pane_text(screen_);
  EXPECT_NE(pane.find("CAN'T OPEN FILE"), std::string::npos);
  EXPECT_NE(pane.find(" GSM IS A SYMBOLIC LINK|"), std::string::npos) << pane;
  EXPECT_TRUE(new_frames().empty());
}

// A file where the media directory should be is named by its own name too.
TEST_F(SimCustomRig, AFileInPlaceOfTheMediaDirectoryIsNamedInThePane) {
  media_file("REAL.DST", "03 A0 07 00");
  std::filesystem::remove_all(root_ / "GSM" / "MEDIA");
  std::ofstream(root_ / "GSM" / "MEDIA") << "03 A0 07 00";
  new_frames();
  EXPECT_EQ(custom_.send_media("REAL"), 0);
  const std::string pane = pane_text(screen_);
  EXPECT_NE(pane.find(" MEDIA IS NOT A DIRECTORY|"), std::string::npos) << pane;
  EXPECT_TRUE(new_frames().empty());
}

// Through the menu entry: the typed name, the HIT ANY KEY wait in every case,
// nothing sent for a blank name; the handset's checksum and pack identity
// follow from what was loaded.
TEST_F(SimCustomRig, MenuEntryLoadsTheBlockThatTheViewThenShows) {
  media_file("PACK-1.DST", "06 EC 01 50 4B 30 37\n05 EC 02 FF 35 12\n03 EC 07 02\n");
  answer({"pack-1"});
  any_key();
  custom_.exec_F5_prog(8);
  const Screen* done = shots_.showing(24, "HIT ANY KEY");
  ASSERT_NE(done, nullptr);
  EXPECT_NE(pane_text(*done).find(" RECORD SENT [3 OF 3]"), std::string::npos);
  EXPECT_EQ(devices_.handset().eeprom().custom.media_sum, 0x148);

  shots_.clear();
  any_key();
  any_key();
  custom_.exec_F5_view(4);
  ASSERT_EQ(shots_.shots().size(), 2u);
  EXPECT_TRUE(shows(shots_.shots()[0], 47, 21, "CSUM: 0148"));
  EXPECT_TRUE(shows(shots_.shots()[1], 47, 21, "ID = PK07 "));

  // A blank name: nothing sent, the key wait all the same.
  shots_.clear();
  new_frames();
  answer({""});
  any_key();
  custom_.exec_F5_prog(8);
  EXPECT_TRUE(new_frames().empty());
  ASSERT_EQ(shots_.shots().size(), 2u);
  EXPECT_EQ(shots_.shots()[1].text(24), hit_any_key_line());

  // A missing file: CAN'T OPEN FILE, then HIT ANY KEY.
  shots_.clear();
  answer({"GONE"});
  any_key();
  custom_.exec_F5_prog(8);
  const Screen& last = shots_.shots().back();
  EXPECT_NE(pane_text(last).find("CAN'T OPEN FILE"), std::string::npos);
  EXPECT_EQ(last.text(24), hit_any_key_line());
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
}

// The first pass that counts the records looks at F1, F9 and Ctrl-F9 too: a
// key there before any record goes out stops the transfer with none sent.
TEST_F(SimCustomRig, AStopKeyDuringTheCountSendsNothing) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "03 A0 01 00\n";
  media_file("MANY.DST", text + "03 A0 07 00\n");
  for (const uint16_t k : {key::F(9), key::F(1), key::CtrlF(9)}) {
    SCOPED_TRACE(k);
    cons_.clear_pane();
    new_frames();
    keys_.at(clock_.now_ms(), k);
    try {
      custom_.send_media("MANY");
      ADD_FAILURE() << "the transfer did not stop";
    } catch (const KeyStop& stop) {
      EXPECT_EQ(stop.key, kc::code(k));
      EXPECT_NE(stop.note.find(" MEDIA STOPPED AFTER 0 RECORDS"), std::string::npos) << stop.note;
    }
    EXPECT_TRUE(new_frames().empty());
    while (keys_.queued() > 0) keys_.read_key();
  }
}

// A refused or unanswered record stops the transfer with the result box; the
// records before it stay sent and nothing is sent again.
TEST_F(ScriptedCustomRig, RefusedOrLostRecordStopsTheTransfer) {
  const Bytes record2 = {0x00, 0x80, 0x03, 0xA0, 0x02, 0x00};
  struct {
    Bytes answer;  // to the second record; empty: none
    const char* box;
  } cases[] = {{nak_frame(0x01), " NACK receive "}, {{}, " Time Out. "}};
  media_file("M.DST", "03 A0 01 00 03 A0 02 00 03 A0 07 00");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    shots_.clear();
    const size_t before = devices_.frames().size();
    devices_.reply_to(kRecord1, kAck);
    if (!c.answer.empty()) devices_.reply_to(record2, c.answer);
    any_key(6000);
    EXPECT_EQ(custom_.send_media("M"), 0);
    const std::vector<Bytes> all = devices_.frames();
    EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<Bytes>{kRecord1, record2}));
    ASSERT_EQ(shots_.shots().size(), 1u);
    EXPECT_TRUE(shows(shots_.shots()[0], 34, 12, c.box));
    EXPECT_NE(pane_text(shots_.shots()[0]).find(" RECORD SENT [1 OF 3]"), std::string::npos);
    EXPECT_EQ(pane_text(shots_.shots()[0]).find("RECORD SENT [2 OF"), std::string::npos);
  }
}

// Shift-F5 through the whole station: the menu row, the typed name, the
// records on the handset.
class MediaStation : public StationFixture {
 protected:
  void SetUp() override {
    StationFixture::SetUp();
    profile_.status_ms = 0;
    build();
  }
};

TEST_F(MediaStation, ShiftF5LoadsAMediaFileFromTheDriveRoot) {
  std::filesystem::create_directories(dir_ / "gsm" / "media");
  std::ofstream(dir_ / "gsm" / "media" / "demo.dst") << "03 A0 01 00\n03 A0 07 00\n";
  KeyShots shots(clock_, keys_, screen_);
  keys_.press(key::F(10));
  keys_.press(key::ShiftF(5));
  for (int i = 0; i < 8; ++i) keys_.press(key::kDown);
  keys_.press(key::kEnter);
  keys_.type("DEMO");
  keys_.press(key::kEnter);
  keys_.press(key::kSpace, 1000);
  keys_.at(FakeClock::kStartMs + 60000, key::F(9));
  keys_.at(FakeClock::kStartMs + 65000, key::F(1));
  station_->cons.text_init();
  station_->zambro.zambro();

  const Screen* done = shots.showing(24, "HIT ANY KEY");
  ASSERT_NE(done, nullptr);
  EXPECT_NE(pane_text(*done).find(" RECORD SENT [2 OF 2]"), std::string::npos);
  const auto& f = sim_->frames_received();
  EXPECT_EQ(std::count(f.begin(), f.end(), kRecord1), 1);
  EXPECT_EQ(std::count(f.begin(), f.end(), kRecord7), 1);
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
  EXPECT_FALSE(sim_->powered());
}

// A long transfer looks at F1, F9 and Ctrl-F9 between records and stops at
// once: F9 powers off as at the grid, F1 leaves the handset powered and asks
// for F9; the pane says how far the transfer got either way.
struct StopCase {
  const char* name;
  uint16_t key;
  bool off;         // switched off by the key
  const char* also;  // a further pane line
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class MediaStop : public MediaStation, public ::testing::WithParamInterface<StopCase> {};

TEST_P(MediaStop, TheTransferStopsForTheKey) {
  const StopCase& c = GetParam();
  std::filesystem::create_directories(dir_ / "gsm" / "media");
  {
    std::ofstream big(dir_ / "gsm" / "media" / "big.dst");
    for (int i = 0; i < 100000; ++i) big << "03 A0 01 00\n";
    big << "03 A0 07 00\n";
  }
  const int64_t t0 = FakeClock::kStartMs;
  keys_.press(key::F(10));
  keys_.press(key::ShiftF(5));
  for (int i = 0; i < 8; ++i) keys_.press(key::kDown);
  keys_.press(key::kEnter);
  keys_.type("BIG");
  keys_.press(key::kEnter);
  keys_.at(t0 + 30000, c.key);
  size_t sent_by_then = 0;
  bool powered = true;
  std::string pane;
  CallAt look(clock_, t0 + 31500, [&] {
    sent_by_then = sim_->frames_received().size();
    powered = sim_->powered();
    pane = pane_text(screen_);
  });
  keys_.at(t0 + 60000, key::F(9));
  keys_.at(t0 + 65000, key::F(1));
  station_->cons.text_init();
  station_->zambro.zambro();

  ASSERT_TRUE(look.done());
  EXPECT_EQ(powered, !c.off);
  EXPECT_EQ(sim_->frames_received().size(), sent_by_then) << "the transfer went on";
  const auto& f = sim_->frames_received();
  const auto records = std::count(f.begin(), f.end(), kRecord1);
  EXPECT_GT(records, 10);
  EXPECT_LT(records, 100000);
  EXPECT_NE(pane.find(" MEDIA STOPPED AFTER " + std::to_string(records) + " RECORDS"), std::string::npos) << pane;
  EXPECT_NE(pane.find(c.also), std::string::npos) << pane;
  EXPECT_EQ(std::count(f.begin(), f.end(), kRecord7), 0);
  EXPECT_EQ(keys_.pending() + keys_.queued(), 0u);
  EXPECT_FALSE(sim_->powered());
}

INSTANTIATE_TEST_SUITE_P(Keys, MediaStop,
                         ::testing::Values(StopCase{"F9", key::F(9), true, "PLEASE SET POWER ON [F10]"},
                                           StopCase{"F1", key::F(1), false, "PLEASE POWER OFF !"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kr7q::testing

namespace kr7q::testing {
namespace {

// Every write of custom programming is a memory_write event of the session
// record under its entry's name; a media transfer is one event, whose code
// says whether the block is whole. Reads and answers that send nothing record
// nothing.
class CustomRecorded : public CustomRigOn<sim::SimDevices> {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "records");
    record_into(records_, root_ / "records");
    ASSERT_EQ(power_up(), 1);
  }
};

TEST_F(CustomRecorded, EachWriteIsRecordedUnderItsEntry) {
  media_file("GOOD.DST", "03 A0 01 00\n03 A0 07 00\n");
  media_file("CUT.DST", "03 A0 01 00\n03 A0");
  answer({"1", "2", "3", "1"});
  custom_.exec_F5_prog(3);  // HKD STATUS
  answer({"1", "A", "5", "X"});
  custom_.exec_F5_prog(4);  // PHB ENTRY answered X: nothing sent
  custom_.exec_F5_prog(7);  // BLANK EXTERNAL MEDIA BLOCK
  answer({"GOOD"});
  any_key();
  custom_.exec_F5_prog(8);
  answer({"CUT"});
  any_key();
  custom_.exec_F5_prog(8);
  answer({"NONE"});
  any_key();
  custom_.exec_F5_prog(8);  // no file: nothing sent
  any_key();
  any_key();
  custom_.exec_F5_view(4);  // reads only
  std::vector<std::string> writes;
  for (const nlohmann::json& e : record_events(records_.session.path()))
    if (e["event"] == "memory_write")
      writes.push_back(e["entry"].get<std::string>() + " | " + std::to_string(e["code"].get<int>()) + " | " +
                       e["bytes"].get<std::string>());
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "HKD STATUS | 1 | " + hex(command_frame("PRG_HKD_STATUS", {1, 2, 3, 1})),
                        "BLANK EXTERNAL MEDIA BLOCK | 1 | " + hex(command_frame("BLANK_MEDIA")),
                        "MULTI MEDIA DATA | 1 | " + hex(kRecord7),
                        "MULTI MEDIA DATA | 0 | " + hex(kRecord1),
                    }));
}

}  // namespace
}  // namespace kr7q::testing
