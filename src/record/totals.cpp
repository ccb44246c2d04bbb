#include "record/totals.h"

#include <algorithm>
#include <cmath>

namespace kr7q {

namespace {

constexpr uint64_t kTextImei = uint64_t{1} << 63;  // the key of an IMEI kept as text
constexpr int kDigitsInKey = 17;                   // 10^17 fits the 57 bits below the length
constexpr uint32_t kRunsMask = (uint32_t{1} << 30) - 1;
constexpr uint32_t kFirstPassed = uint32_t{1} << 30;
constexpr uint32_t kLastPassed = uint32_t{1} << 31;

uint64_t mix(uint64_t x) {
  // A 64-bit finaliser: keys that differ in a few digits spread over the index.
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

double PlanTotal::first_pass_yield() const {
  return units == 0 ? std::nan("") : static_cast<double>(first_pass) / static_cast<double>(units);
}

double PlanTotal::final_yield() const {
  return units == 0 ? std::nan("") : static_cast<double>(final_pass) / static_cast<double>(units);
}

std::vector<StepTally> PlanTotal::top_failing(size_t n) const {
  std::vector<StepTally> v;
  for (const StepTally& s : steps)
    if (s.fail > 0 || s.error > 0) v.push_back(s);
  std::stable_sort(v.begin(), v.end(), [](const StepTally& a, const StepTally& b) {
    if (a.fail != b.fail) return a.fail > b.fail;
    if (a.error != b.error) return a.error > b.error;
    return a.number < b.number;
  });
  if (v.size() > n) v.resize(n);
  return v;
}

struct PlanTotals::Plan {
  PlanTotal total;                                     // runs, unidentified, passed on retry so far
  std::map<std::pair<int, std::string>, StepTally> steps;  // by number, then name
};

// One entry per (plan, IMEI): its runs and whether its first and last passed.
// Entries live in blocks that never move; a table of 4-byte slots at most
// three quarters full finds them.
class PlanTotals::Units {
 public:
  struct Unit {
    uint64_t imei;       // imei_key()
    int64_t first_ms;    // start of the unit's first run so far
    int64_t last_ms;     // start of its last run so far
    uint32_t plan;       // the plan's index
    uint32_t runs_flags; // runs (kRunsMask), kFirstPassed, kLastPassed
  };
  static constexpr size_t kBlock = 1024;

  // The entry for (plan, imei); *added tells whether it is new (then only its
  // keys are set).
  Unit& find(uint32_t plan, uint64_t imei, bool* added) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(plan, imei) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) {
        slots_[i] = static_cast<uint32_t>(count_ + 1);
        Unit& u = place(count_++);
        u = {imei, 0, 0, plan, 0};
        *added = true;
        return u;
      }
      Unit& u = place(slots_[i] - 1);
      if (u.imei == imei && u.plan == plan) {
        *added = false;
        return u;
      }
    }
  }

  size_t size() const { return count_; }
  const Unit& at(size_t i) const { return blocks_[i / kBlock][i % kBlock]; }

 private:
  // Entry i, its block made when i is the first of a new one.
  Unit& place(size_t i) {
    if (i / kBlock >= blocks_.size()) blocks_.push_back(std::make_unique<Unit[]>(kBlock));
    return blocks_[i / kBlock][i % kBlock];
  }
  static size_t hash(uint32_t plan, uint64_t imei) {
    return static_cast<size_t>(mix(imei ^ (uint64_t{plan} * 0x9e3779b97f4a7c15ULL)));
  }
  void grow() {
    std::vector<uint32_t> bigger(slots_.empty() ? 64 : slots_.size() * 2, 0);
    const size_t mask = bigger.size() - 1;
    for (size_t n = 0; n < count_; ++n) {
      const Unit& u = at(n);
      size_t i = hash(u.plan, u.imei) & mask;
      while (bigger[i] != 0) i = (i + 1) & mask;
      bigger[i] = static_cast<uint32_t>(n + 1);
    }
    slots_.swap(bigger);
  }

  std::vector<std::unique_ptr<Unit[]>> blocks_;
  std::vector<uint32_t> slots_;  // 0: empty; else the entry's index + 1
  size_t count_ = 0;
};

PlanTotals::PlanTotals() : units_(std::make_unique<Units>()) {}
PlanTotals::~PlanTotals() = default;

uint32_t PlanTotals::plan_index(const RunFacts& run) {
  const auto key = std::make_pair(run.plan, run.sha256);
  const auto it = plan_of_.find(key);
  if (it != plan_of_.end()) return it->second;
  const auto index = static_cast<uint32_t>(plans_.size());
  plans_.push_back(std::make_unique<Plan>());
  plans_.back()->total.plan = run.plan;
  plans_.back()->total.sha256 = run.sha256;
  plan_of_.emplace(key, index);
  return index;
}

uint64_t PlanTotals::imei_key(const std::string& imei) {
  const bool digits = !imei.empty() && imei.size() <= kDigitsInKey &&
                      std::all_of(imei.begin(), imei.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    // The length keeps "0123" apart from "123".
    uint64_t v = 0;
    for (const char c : imei) v = v * 10 + static_cast<uint64_t>(c - '0');
    return (uint64_t{imei.size()} << 57) | v;
  }
  const auto it = text_imeis_.find(imei);
  if (it != text_imeis_.end()) return it->second;
  const uint64_t key = kTextImei | text_imeis_.size();
  text_imeis_.emplace(imei, key);
  return key;
}

void PlanTotals::add(const RunFacts& run) {
  if (run.plan.empty()) return;
  const uint32_t index = plan_index(run);
  Plan& p = *plans_[index];
  ++p.total.runs;
  for (const StepFacts& s : run.steps) {
    auto key = std::make_pair(s.number, s.name);
    auto it = p.steps.find(key);
    if (it == p.steps.end()) {
      if (p.steps.size() >= kMaxSteps) key = {0, "(other steps)"};
      it = p.steps.try_emplace(key, StepTally{key.first, key.second, 0, 0, 0}).first;
    }
    StepTally& t = it->second;
    if (s.verdict == "fail") ++t.fail;
    if (s.verdict == "error") ++t.error;
    if (s.verdict == "pass" && s.attempts > 1) {
      ++t.passed_on_retry;
      ++p.total.passed_on_retry;
    }
  }
  if (run.imei.empty() || run.imei == "unknown") {
    ++p.total.unidentified;
    return;
  }
  const bool passed = run.verdict == "pass";
  bool added = false;
  Units::Unit& u = units_->find(index, imei_key(run.imei), &added);
  if (added) {
    u.first_ms = u.last_ms = run.start_ms;
    u.runs_flags = 1 | (passed ? kFirstPassed | kLastPassed : 0);
    return;
  }
  const uint32_t runs = std::min((u.runs_flags & kRunsMask) + 1, kRunsMask);
  uint32_t flags = u.runs_flags & ~kRunsMask;
  if (run.start_ms < u.first_ms) {
    u.first_ms = run.start_ms;
    flags = (flags & ~kFirstPassed) | (passed ? kFirstPassed : 0);
  }
  if (run.start_ms >= u.last_ms) {
    u.last_ms = run.start_ms;
    flags = (flags & ~kLastPassed) | (passed ? kLastPassed : 0);
  }
  u.runs_flags = runs | flags;
}

std::vector<PlanTotal> PlanTotals::result() const {
  std::vector<PlanTotal> out;
  out.reserve(plans_.size());
  for (const auto& p : plans_) {
    out.push_back(p->total);
    for (const auto& [key, tally] : p->steps) out.back().steps.push_back(tally);
  }
  for (size_t i = 0; i < units_->size(); ++i) {
    const Units::Unit& u = units_->at(i);
    PlanTotal& t = out[u.plan];
    ++t.units;
    if (u.runs_flags & kFirstPassed) ++t.first_pass;
    if (u.runs_flags & kLastPassed) ++t.final_pass;
    t.retests += (u.runs_flags & kRunsMask) - 1;
  }
  return out;
}

}  // namespace kr7q
