#pragma once
// A session record file read back for the database: every line kept in
// order, each parsed into an event or, when it is not one, kept as a damaged
// line; and what the session's row needs from its events.
//
// A record file is "closed" when it holds its "end" event, or when no writer
// holds its lock (the session record keeps an exclusive flock on the file
// while its session lasts): a station that was killed leaves a closed file
// without an end, which is uploaded as cut off.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kr7q::db {

// One line of a record file.
struct RecordLine {
  int seq = 0;                 // its place in the file, from 1
  bool damaged = false;        // not one whole JSON object (a torn or garbled line)
  nlohmann::ordered_json event;  // the parsed event (a null for a damaged line)
  std::string raw;             // a damaged line's text, as valid UTF-8 (bytes that are not become U+FFFD)
};

// What a session's row holds, taken from its events.
struct SessionFile {
  std::string path;            // the file as given
  std::string file_name;       // its last path part
  std::string id;              // the session event's id, or the SHA-256 of bench, file name and first line
  bool id_derived = false;     // true when the id is the SHA-256 (a record of the older form)
  std::string bench;           // the session event's bench ("" when its first line is no session event)
  std::string started;         // the session event's "t" ("" when none)
  std::string ended;           // the end event's "t" ("" when none)
  bool cut_off = false;        // no end event (the station stopped in the middle), or a cut_off event (a full disk)
  int damaged_lines = 0;
  std::vector<RecordLine> lines;
};

// The largest record file read (well above the record's own size limit).
constexpr size_t kMaxRecordFileBytes = 64u << 20;

// Reads and parses one record file. False with the reason in *error when the
// file cannot be read or is larger than kMaxRecordFileBytes. An empty file
// gives no lines and an id from its name alone.
bool read_session_file(const std::string& path, SessionFile* out, std::string* error);

// Parses a record file's bytes (path names it for the id and messages).
SessionFile parse_session_text(const std::string& path, const std::string& text);

// True when the file is closed (see above). A file that cannot be opened is
// not closed.
bool session_file_closed(const std::string& path);

// The id of a record of the older form: SHA-256 (64 lowercase hex) of the
// bench, a line feed, the file name, a line feed and the first line (without
// its line feed).
std::string derived_session_id(const std::string& bench, const std::string& file_name,
                               const std::string& first_line);

// The record files of dir (names ending in ".jsonl"), sorted by name. False
// with the reason in *error when dir cannot be read.
bool list_record_files(const std::string& dir, std::vector<std::string>* paths, std::string* error);

}  // namespace kr7q::db
