#include "shell/slots.h"

#include <glob.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstdio>

#include "platform/excerpt.h"

namespace kr7q {

namespace {

// What a device name comes to once links are followed: its character
// device's number (kind 'c'), else its real path (kind 'p'); empty when it
// cannot be looked at (not there yet: no duplicate can be told).
std::string identity_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
    return "c" + std::to_string(static_cast<unsigned long long>(st.st_rdev));
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) != nullptr) return std::string("p") + real;
  return "";
}

}  // namespace

bool expand_devices(const std::vector<std::string>& patterns, std::vector<std::string>* out, std::string* error) {
  std::vector<std::string> names;
  for (const std::string& p : patterns) {
    if (p.find_first_of("*?[") == std::string::npos) {
      names.push_back(p);
      continue;
    }
    glob_t g{};
    const int rc = ::glob(p.c_str(), GLOB_ERR, nullptr, &g);
    if (rc == GLOB_NOMATCH || (rc == 0 && g.gl_pathc == 0)) {
      ::globfree(&g);
      *error = "--device " + excerpt(p, 200) + " matches no device: is the adapter plugged in?";
      return false;
    }
    if (rc != 0) {
      ::globfree(&g);
      *error = "--device " + excerpt(p, 200) + " cannot be expanded: a directory on its way cannot be read";
      return false;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) names.emplace_back(g.gl_pathv[i]);
    ::globfree(&g);
  }
  std::vector<std::string> ids;
  for (size_t i = 0; i < names.size(); ++i) {
    ids.push_back(identity_of(names[i]));
    for (size_t j = 0; j < i; ++j) {
      if (names[j] == names[i] || (!ids[i].empty() && ids[i] == ids[j])) {
        *error = "--device " + excerpt(names[j], 200) + " and " + excerpt(names[i], 200) +
                 " are the same adapter: name each adapter once";
        return false;
      }
    }
  }
  *out = std::move(names);
  return true;
}

bool has_slot_field(const std::string& name) { return name.find("{slot}") != std::string::npos; }

std::string slot_name(const std::string& name, int slot) {
  std::string out = name;
  const std::string number = std::to_string(slot);
  for (size_t at = out.find("{slot}"); at != std::string::npos; at = out.find("{slot}", at + number.size()))
    out.replace(at, 6, number);
  return out;
}

char luhn_digit(const std::string& body) {
  int sum = 0;
  // From the right, every second digit (the first next to the check digit) doubled.
  bool twice = true;
  for (auto c = body.rbegin(); c != body.rend(); ++c, twice = !twice) {
    int d = *c - '0';
    if (twice) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string imei_after(const std::string& imei, int step) {
  if (imei.size() != 15 || imei.find_first_not_of("0123456789") != std::string::npos) return imei;
  constexpr long long kWrap = 100000000000000LL;  // 10^14
  const long long body = (std::stoll(imei.substr(0, 14)) + step % kWrap + kWrap) % kWrap;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%014lld", body);
  return std::string(digits) + luhn_digit(digits);
}

std::optional<std::string> SlotEnv::get(const std::string& name) const {
  std::optional<std::string> v = base_.get(name);
  if (v && name == "LOG") *v = slot_name(*v, slot_);
  return v;
}

}  // namespace kr7q
