// A plan's run as JUnit XML.
#include "plan/junit.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "jobs/backup_file.h"
#include "jobs/jobs.h"
#include "plan/plan_values.h"
#include "record/stamp.h"

namespace kr7q {

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (1 for ASCII), or 0.
size_t utf8_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (i + n > s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

// Text for XML content and attributes: markup characters as entities, line
// breaks and tabs kept in content (as character references in attributes),
// other control bytes and bytes that are no UTF-8 as the text \xNN, which
// XML 1.0 cannot hold otherwise.
std::string xml(std::string_view s, bool attribute = true) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += attribute ? "&quot;" : "\""; ++i; continue;
      case '\n': out += attribute ? "&#10;" : "\n"; ++i; continue;
      case '\t': out += attribute ? "&#9;" : "\t"; ++i; continue;
      default: break;
    }
    const size_t n = utf8_length(s, i);
    if (n == 0 || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string seconds(int64_t ms) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", static_cast<double>(ms) / 1000.0);
  return b;
}

// "value -101.0 dBm, limits -100.0 .. -70.0 dBm: why".
std::string outcome_text(const StepAttempt& a) {
  std::string t = "value " + (a.value.empty() ? std::string("(none)") : a.value);
  if (!a.limits.empty()) t += ", limits " + a.limits;
  if (!a.detail.empty()) t += ": " + a.detail;
  return t;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// One testcase: a passed one is empty; kind "failure", "error" or "skipped" holds the message.
std::string testcase(const std::string& suite, const std::string& name, int64_t ms, const char* kind,
                     const std::string& message, const std::string& out = "") {
  std::string t = "    <testcase name=\"" + xml(name) + "\" classname=\"" + xml(suite) + "\" time=\"" + seconds(ms) + "\"";
  if (kind == nullptr && out.empty()) return t + "/>\n";
  t += ">\n";
  if (kind != nullptr && std::string_view(kind) == "skipped") {
    t += "      <skipped message=\"" + xml(message) + "\"/>\n";
  } else if (kind != nullptr) {
    t += std::string("      <") + kind + " message=\"" + xml(message) + "\" type=\"" +
         (std::string_view(kind) == "failure" ? "FAIL" : "ERROR") + "\">" + xml(message, false) + "</" + kind + ">\n";
  }
  if (!out.empty()) t += "      <system-out>" + xml(out, false) + "</system-out>\n";
  return t + "    </testcase>\n";
}

}  // namespace

std::string junit_xml(const RunReport& run, const JunitInfo& info) {
  const std::string& suite = info.plan_name;
  std::string cases;
  int tests = 0, failures = 0, errors = 0, skipped = 0;
  const auto add = [&](const std::string& name, int64_t ms, const char* kind, const std::string& message,
                       const std::string& out = "") {
    ++tests;
    if (kind != nullptr) {
      const std::string_view k(kind);
      (k == "failure" ? failures : k == "error" ? errors : skipped)++;
    }
    cases += testcase(suite, name, ms, kind, message, out);
  };
  if (!run.power_up_failure.empty()) add("power-up", run.ms, "error", "power-up failed: " + run.power_up_failure);
  for (const StepReport& s : run.steps) {
    if (s.attempts.empty()) continue;
    const StepAttempt& last = s.attempts.back();
    int64_t ms = 0;
    std::string attempts;
    for (size_t i = 0; i < s.attempts.size(); ++i) {
      const StepAttempt& a = s.attempts[i];
      ms += a.ms;
      if (s.attempts.size() > 1)
        attempts += "attempt " + std::to_string(i + 1) + ": " + upper(a.verdict) + ", " + outcome_text(a) + "\n";
    }
    const char* kind = last.verdict == "fail"      ? "failure"
                       : last.verdict == "error"   ? "error"
                       : last.verdict == "not-run" ? "skipped"
                                                   : nullptr;
    add(s.name, ms, kind, kind == nullptr ? "" : last.verdict == "not-run" ? "not run: " + last.detail : outcome_text(last),
        attempts);
  }
  if (run.saved) add("trim save", 0, nullptr, "");
  if (!run.save_failure.empty()) add("trim save", 0, "error", run.save_failure);
  if (!run.interruption.empty()) add("run", 0, "error", "the run ended early: " + run.interruption);

  const std::string stamp = utc_stamp(run.started_wall_ms);
  std::string props;
  const std::pair<const char*, std::string> properties[] = {
      {"imei", run.imei},           {"bench", info.bench},          {"operator", info.operator_name},
      {"plan_file", info.plan_file}, {"plan_sha256", info.plan_sha256}, {"station_version", info.station_version},
      {"verdict", run.verdict},     {"started", stamp}};
  for (const auto& [name, value] : properties)
    if (!value.empty()) props += std::string("      <property name=\"") + name + "\" value=\"" + xml(value) + "\"/>\n";
  const std::string counts = " tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
                             "\" errors=\"" + std::to_string(errors) + "\" skipped=\"" + std::to_string(skipped) +
                             "\" time=\"" + seconds(run.ms) + "\"";
  // The timestamp in the form the JUnit schema gives it: UTC, without a zone.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kr7q-station\"" + counts + ">\n"
         "  <testsuite name=\"" + xml(suite) + "\"" + counts + " timestamp=\"" + stamp.substr(0, 19) +
         "\" hostname=\"" + xml(info.bench) + "\">\n    <properties>\n" + props + "    </properties>\n" + cases +
         "  </testsuite>\n</testsuites>\n";
}

bool junit_target_ok(const std::string& pattern, std::string* error) {
  std::string why;
  if (!backup_name_ok(pattern, &why)) {
    *error = "--junit " + pattern + ": " + why;
    return false;
  }
  const std::filesystem::path dir = std::filesystem::path(pattern).parent_path();
  std::error_code ec;
  if (!dir.empty() && dir.string().find('{') == std::string::npos && !std::filesystem::is_directory(dir, ec)) {
    *error = "--junit " + pattern + ": the directory " + dir.string() + " does not exist";
    return false;
  }
  return true;
}

bool write_junit(const std::string& pattern, const RunReport& run, const JunitInfo& info, std::string* path,
                 std::string* error) {
  std::string why;
  if (!backup_file_name(pattern, run.imei.empty() ? "unknown" : run.imei, run.started_wall_ms, path, &why)) {
    *error = why;
    return false;
  }
  NewFile file;
  return file.create(*path, /*overwrite=*/true, error) && file.commit(junit_xml(run, info), error);
}

}  // namespace kr7q
