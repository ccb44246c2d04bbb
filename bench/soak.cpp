// The fault soak by hand: any seed, any number of episodes or minutes.
//   soak [--seed N] [--episodes N | --minutes M] [--from N] [--keys N] [--keep DIR] [--quiet]
// --keep DIR: the episodes' log (TRACE.TXT), records and frame trace stay in DIR.
// Prints one line an episode (unless --quiet), every failure with the script
// that replays it, and a summary; exits 0 when every episode kept the promise
// (F9 off within two seconds, never ending with a power line high), 1 when
// one did not, 2 on a bad option.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "support/soak.h"

namespace {

int usage() {
  std::cerr << "usage: soak [--seed N] [--episodes N | --minutes M] [--from N] [--keys N] [--keep DIR] [--quiet]\n";
  return 2;
}

bool number(const char* s, long* out) {
  char* end = nullptr;
  *out = std::strtol(s, &end, 10);
  return end != s && *end == '\0' && *out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  kr7q::testing::SoakSettings s;
  s.episodes = 200;
  long minutes = 0;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long v = 0;
    if (a == "--quiet") {
      quiet = true;
    } else if (a == "--keep" && i + 1 < argc) {
      s.keep_dir = argv[++i];
    } else if (i + 1 < argc && number(argv[i + 1], &v) &&
               (a == "--seed" || a == "--episodes" || a == "--minutes" || a == "--from" || a == "--keys")) {
      ++i;
      if (a == "--seed") s.seed = static_cast<uint32_t>(v);
      if (a == "--episodes") s.episodes = static_cast<int>(v);
      if (a == "--minutes") minutes = v;
      if (a == "--from") s.first_episode = static_cast<int>(v);
      if (a == "--keys") s.max_keys = static_cast<int>(v);
    } else {
      return usage();
    }
  }
  if (!quiet) s.progress = &std::cout;

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::minutes(minutes);
  int ran = 0, failures = 0, powered = 0;
  int64_t test_ms = 0, heap_growth = 0;
  // By minutes: batches of episodes until the time is up; by count: one batch.
  do {
    kr7q::testing::SoakSettings batch = s;
    batch.first_episode = s.first_episode + ran;
    if (minutes > 0) batch.episodes = 20;
    const kr7q::testing::SoakReport r = kr7q::testing::run_soak(batch);
    for (const auto& ep : r.failed)
      std::cout << "FAILED episode " << ep.number << " (seed " << ep.seed << "): " << ep.failure << "\nscript:\n"
                << ep.script << "\n";
    ran += r.ran;
    failures += r.failures;
    powered += r.powered_at_f9;
    test_ms += r.test_ms;
    if (ran > r.ran) heap_growth += r.heap_growth_bytes;
  } while (minutes > 0 && std::chrono::steady_clock::now() < deadline);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d episodes (seed %u from episode %d), %d with the handset powered at F9, %d failed, %.0f s of test-clock time in %.1f s, "
              "heap growth after the first batch %lld bytes\n",
              ran, s.seed, s.first_episode, powered, failures, test_ms / 1000.0, secs,
              static_cast<long long>(heap_growth));
  return failures == 0 ? 0 : 1;
}
