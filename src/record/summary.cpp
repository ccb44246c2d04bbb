#include "record/summary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "platform/excerpt.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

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
  } else if (kind == "step") {
    const std::string v = text_of(j, "verdict");
    if ((v == "fail" || v == "error") && s->first_failed.empty()) s->first_failed = text_of(j, "name");
  } else if (kind == "verdict") {
    s->verdict = text_of(j, "verdict");
    const std::string first = text_of(j, "first_failed");
    if (!first.empty()) s->first_failed = first;
  } else if (kind == "end") {
    s->ended = text_of(j, "how");
  }
  return true;
}

// A text fit for the terminal: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& s) { return excerpt(s, s.size()); }

}  // namespace

SessionSummary summarize(std::istream& in, const std::string& file, std::ostream& err) {
  SessionSummary s;
  s.file = fs::path(file).filename().string();
  std::string line, why;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty()) continue;
    if (!add_event(line, &s, &why)) err << file << ":" << n << ": damaged line skipped (" << why << ")\n";
  }
  return s;
}

std::string summary_line(const SessionSummary& s) {
  const std::string start = s.start.empty() ? "?" : printable(s.start);
  char counts[160];
  std::snprintf(counts, sizeof counts, "commands %3d  NAKs %2d  time-outs %2d  trims %2d  saved %-6s  ", s.commands,
                s.naks, s.time_outs, s.trims, s.saved.c_str());
  // Texts of any length: padded to their column, never cut.
  const auto column = [](std::string t, size_t w) { return t.size() < w ? t + std::string(w - t.size(), ' ') : t; };
  std::string plan;
  if (!s.verdict.empty() || !s.first_failed.empty()) {
    std::string word = s.verdict.empty() ? "no verdict" : s.verdict;
    for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    plan = "  plan " + printable(word) + (s.first_failed.empty() ? "" : " at " + printable(s.first_failed));
  }
  return column(start, 24) + "  " + column(printable(s.imei), 15) + "  " + column(printable(s.mode), 8) + "  " +
         counts + printable(s.ended) + plan + "\n";
}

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
    sessions.push_back(summarize(in, e.path().string(), err));
  }
  std::sort(sessions.begin(), sessions.end(), [](const SessionSummary& a, const SessionSummary& b) {
    return a.start != b.start ? a.start < b.start : a.file < b.file;
  });
  for (const SessionSummary& s : sessions) out << summary_line(s);
  return 0;
}

}  // namespace kr7q
