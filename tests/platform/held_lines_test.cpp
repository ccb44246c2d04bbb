// The table of ports whose lines a signal handler may drop.
#include "platform/held_lines.h"

#include <gtest/gtest.h>

namespace kr7q {
namespace {

TEST(HeldLinesTest, APortIsHeldFromItsOpenToItsCloseAndTheTableIsBounded) {
  EXPECT_EQ(drop_held_port_lines(), 0);
  EXPECT_FALSE(hold_port_lines(-1));
  // Descriptors no test has open: the ioctl fails and is ignored.
  for (int fd = 1000; fd < 1000 + kMaxHeldPorts; ++fd) EXPECT_TRUE(hold_port_lines(fd)) << fd;
  EXPECT_FALSE(hold_port_lines(2000)) << "the table is full";
  EXPECT_EQ(drop_held_port_lines(), kMaxHeldPorts);
  release_port_lines(1003);
  EXPECT_EQ(drop_held_port_lines(), kMaxHeldPorts - 1);
  EXPECT_TRUE(hold_port_lines(2000)) << "a released slot is used again";
  for (int fd = 1000; fd < 1000 + kMaxHeldPorts; ++fd) release_port_lines(fd);
  release_port_lines(2000);
  EXPECT_EQ(drop_held_port_lines(), 0);
}

}  // namespace
}  // namespace kr7q
