#include "platform/fake_clock.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace kr7q {

LocalTime FakeClock::local_time() const {
  const std::time_t t = static_cast<std::time_t>(wall_ms() / 1000 + utc_offset_min_ * 60);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, utc_offset_min_};
}

void FakeClock::wait_until(int64_t deadline_ms) {
  ++waits_;
  const int64_t due = next_source_due_us();
  // Larger deadlines become kNever, so the product cannot overflow.
  const int64_t deadline = deadline_ms >= kNever / 1000 ? kNever : deadline_ms * 1000;
  const int64_t target = std::min(due, deadline);
  if (target > now_us_) {
    if (target == kNever || target / 1000 - start_ > limit_) {
      throw FakeClockLimit("test clock limit reached at +" + std::to_string(elapsed_ms()) +
                           " ms: the station waited with nothing scheduled");
    }
    now_us_ = target;
  }
  run_sources();
}

void FakeClock::advance(int64_t ms) {
  const int64_t end = now_us_ + std::max<int64_t>(ms, 0) * 1000;
  while (true) {
    const int64_t due = next_source_due_us();
    if (due > end) break;
    // An overdue source runs at the present time; the clock never goes back.
    now_us_ = std::max(now_us_, due);
    run_sources();
  }
  now_us_ = end;
}

}  // namespace kr7q
