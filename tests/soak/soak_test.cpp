// A short fault soak on every run of the suite: a few dozen whole stations
// under random keys, handset faults and signals, each one checked for the
// promise that F9 switches the handset off within two seconds and that the
// station never ends with a power line high. A longer soak of any seed and
// length is bench/soak.
#include <gtest/gtest.h>

#include "support/soak.h"

namespace kr7q::testing {
namespace {

TEST(Soak, EveryEpisodeEndsWithTheHandsetOff) {
  SoakSettings s;  // the fixed default seed: the same episodes on every run
  s.episodes = 40;
  const SoakReport r = run_soak(s);
  EXPECT_EQ(r.ran, 40);
  // The soak means something only when F9 often finds the handset powered.
  EXPECT_GE(r.powered_at_f9, 10);
  for (const SoakEpisode& ep : r.failed)
    ADD_FAILURE() << "episode " << ep.number << " (seed " << ep.seed << "): " << ep.failure
                  << "\nscript:\n" << ep.script;
  EXPECT_EQ(r.failures, 0);
  // Forty stations built and torn down leave the heap where the first left it.
  EXPECT_LT(r.heap_growth_bytes, 256 * 1024);
}

}  // namespace
}  // namespace kr7q::testing
