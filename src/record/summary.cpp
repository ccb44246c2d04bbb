#include "record/summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "record/stamp.h"

namespace kr7q {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct SessionSummary {
  std::string file;           // the file's name
  std::string start;          // time stamp of the session event (or the first event)
  std::string imei = "unknown";
  std::string mode = "?";
  int commands = 0, naks = 0, time_outs = 0, trims = 0;
  std::string saved = "no";   // "yes", "no", "failed"
  std::string ended = "no end (station stopped)";
};

std::string text_of(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? latin1_bytes(it->get<std::string>()) : std::string();
}

// Adds one event line to the summary; false with the reason when it is damaged.
bool add_event(const std::string& line, SessionSummary* s, std::string* why) {
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded()) {
    *why = "not JSON";
    return false;
  }
  if (!j.is_object() || !j.contains("event") || !j["event"].is_string() || !j.contains("t") ||
      !j["t"].is_string()) {
    *why = "not an event (needs \"t\" and \"event\")";
    return false;
  }
  const std::string kind = j["event"];
  if (kind == "session" || s->start.empty()) s->start = j["t"];
  if (kind == "session") {
    s->mode = text_of(j, "mode");
  } else if (kind == "identity") {
    const std::string imei = text_of(j, "imei");
    if (!imei.empty()) s->imei = imei;
  } else if (kind == "command") {
    ++s->commands;
    const std::string r = text_of(j, "result");
    if (r == "nak") ++s->naks;
    if (r == "time-out") ++s->time_outs;
  } else if (kind == "trim_write") {
    if (text_of(j, "result") == "ack") ++s->trims;
  } else if (kind == "save") {
    s->saved = text_of(j, "result") == "ack" ? "yes" : "failed";
  } else if (kind == "end") {
    s->ended = text_of(j, "how");
  }
  return true;
}

// A text fit for the terminal: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

int print_summary(const std::string& dir, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    err << "kr7q-station: cannot read the records directory " << dir << ": " << ec.message() << "\n";
    return 2;
  }
  std::vector<SessionSummary> sessions;
  for (const fs::directory_entry& e : it) {
    if (e.path().extension() != ".json" || !e.is_regular_file(ec)) continue;
    std::ifstream in(e.path(), std::ios::binary);
    if (!in) {
      err << e.path().string() << ": cannot be read, skipped\n";
      continue;
    }
    SessionSummary s;
    s.file = e.path().filename().string();
    std::string line, why;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty()) continue;
      if (!add_event(line, &s, &why)) err << e.path().string() << ":" << n << ": damaged line skipped (" << why << ")\n";
    }
    sessions.push_back(std::move(s));
  }
  std::sort(sessions.begin(), sessions.end(), [](const SessionSummary& a, const SessionSummary& b) {
    return a.start != b.start ? a.start < b.start : a.file < b.file;
  });
  for (const SessionSummary& s : sessions) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%-24s  %-15s  %-8s  commands %3d  NAKs %2d  time-outs %2d  trims %2d  saved %-6s  %s\n",
                  s.start.empty() ? "?" : printable(s.start).c_str(), printable(s.imei).c_str(),
                  printable(s.mode).c_str(), s.commands, s.naks, s.time_outs, s.trims, s.saved.c_str(),
                  printable(s.ended).c_str());
    out << buf;
  }
  return 0;
}

}  // namespace kr7q
