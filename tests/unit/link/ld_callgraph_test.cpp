// Stack-usage vectors of the call graphs.
#include <gtest/gtest.h>

#include "ld_callgraph.h"

namespace {

// A usage of -1 counts as absent, not as a number: {2, -1} plus {4, 3} gives {6, 3}, where plain
// addition would give 2 in second place.
TEST(LdCallgraph, UsageVectorsAddAndRaiseByStack) {
  struct Case {
    UsageVector to, from, sum, max;
  } cases[] = {
      {{}, {4}, {4}, {4}},
      {{2, -1}, {4, 3}, {6, 3}, {4, 3}},
      {{5}, {-1, 1}, {5, 1}, {5, 1}},
      {{7, 2}, {1}, {8, 2}, {7, 2}},
  };
  for (const Case &c : cases) {
    UsageVector sum = c.to, max = c.to;
    ld_usage_add(sum, c.from);
    ld_usage_max(max, c.from);
    EXPECT_EQ(sum, c.sum);
    EXPECT_EQ(max, c.max);
  }
}

}  // namespace
