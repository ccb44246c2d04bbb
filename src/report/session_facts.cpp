#include "report/session_facts.h"

#include <ctime>

#include "platform/excerpt.h"
#include "record/totals.h"

namespace kr7q::report {

namespace {

// Digits at s[at, at + n) as a number; -1 when any is not a digit.
int digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<int64_t> stamp_ms(std::string_view s) {
  // 2026-12-23T14:03:43.512Z
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  const int h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 60)
    return std::nullopt;
  int ms = 0;
  size_t at = 19;
  if (s[at] == '.') {
    ++at;
    int scale = 100;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      ms += (s[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
  }
  if (at + 1 != s.size() || s[at] != 'Z') return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  return static_cast<int64_t>(::timegm(&tm)) * 1000 + ms;
}

void SessionBuilder::begin(const std::string& file) {
  s_ = {};
  s_.file = file;
  events_ = 0;
}

void SessionBuilder::event(const EventFields& e) {
  ++events_;
  const std::string& kind = e.kind();
  if (kind == "session" || s_.start.empty()) {
    s_.start = e.stamp();
    s_.start_ms = stamp_ms(s_.start).value_or(0);
  }
  if (kind == "session") {
    s_.schema = static_cast<int>(e.number("schema").value_or(1));
    s_.id = e.text("id");
    s_.bench = e.text("bench");
    s_.mode = e.text("mode");
    s_.job = e.text("job");
    s_.op = e.text("operator");
  } else if (kind == "identity") {
    const std::string imei = trimmed(e.text("imei"));
    if (!imei.empty()) s_.imei = imei;
    s_.has_identity = true;
    s_.identity = {e.text("sw_version"), e.text("product_type"), e.text("product_1"), e.text("product_2"),
                   e.text("trim_form")};
  } else if (kind == "command") {
    ++s_.commands;
    const std::string r = e.text("result");
    if (r == "nak") ++s_.naks;
    if (r == "time-out") ++s_.time_outs;
  } else if (kind == "measurement") {
    // A folded second of a continuous measurement counts its commands.
    s_.commands += static_cast<int64_t>(e.number("commands").value_or(0));
    s_.naks += static_cast<int64_t>(e.number("naks").value_or(0));
    s_.time_outs += static_cast<int64_t>(e.number("time_outs").value_or(0));
  } else if (kind == "plan") {
    s_.plan_name = e.text("name");
    s_.plan_sha = e.text("sha256");
  } else if (kind == "step") {
    if (s_.steps.size() >= kMaxKept) return;
    StepFact st;
    st.number = static_cast<int>(e.number("number").value_or(0));
    st.name = e.text("name");
    st.verdict = step_verdict_word(e.text("verdict"));
    st.attempt = static_cast<int>(e.number("attempt").value_or(1));
    st.value = e.number("value");
    st.unit = e.text("unit");
    st.low = e.number("low");
    st.high = e.number("high");
    st.equals = e.number("equals");
    st.ms = stamp_ms(e.stamp()).value_or(s_.start_ms);
    s_.steps.push_back(std::move(st));
  } else if (kind == "verdict") {
    s_.verdict = e.text("verdict");
    if (s_.plan_name.empty()) s_.plan_name = e.text("plan");
  } else if (kind == "trim_write") {
    if (e.text("result") == "ack" && s_.trims.size() < kMaxKept) s_.trims.push_back({e.text("item"), e.text("value")});
  } else if (kind == "backup") {
    s_.backups.push_back({e.text("file"), e.text("result") == "ok",
                          static_cast<int64_t>(e.number("items").value_or(0))});
    if (s_.backups.size() > kMaxKept) s_.backups.pop_back();
  } else if (kind == "restore") {
    s_.restores.push_back({e.text("file"), static_cast<int64_t>(e.number("written").value_or(0)),
                           static_cast<int64_t>(e.number("verified").value_or(0)),
                           static_cast<int64_t>(e.number("items").value_or(0)), e.text("checksum_state")});
    if (s_.restores.size() > kMaxKept) s_.restores.pop_back();
  } else if (kind == "save") {
    if (e.text("result") == "ack") ++s_.saves;
    const std::string after = e.text("after_restore");
    if (!after.empty()) s_.save_after = after;
  } else if (kind == "end") {
    s_.ended = e.text("how");
  }
}

}  // namespace kr7q::report
