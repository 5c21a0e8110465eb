// SPDX-License-Identifier: Apache-2.0
// TScopeExit: the one scope guard of the class library.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <kalvo/platform/classes/ScopeExit.h>

namespace {

TEST(ScopeExit, RunsOnceWhicheverWayTheScopeIsLeftUnlessReleased) {
  struct Case {
    const char* name;
    bool raise;
    bool release;
    int runs;
  } cases[] = {
      {"normal end", false, false, 1},
      {"exception", true, false, 1},
      {"released", false, true, 0},
      {"released, then an exception", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    try {
      TScopeExit guard([&runs] { ++runs; });
      if (c.release) guard.Release();
      if (c.raise) throw std::runtime_error("left");
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "left");
    }
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(ScopeExit, GuardsRunInReverseOrderOfTheirMaking) {
  std::string order;
  {
    TScopeExit first([&order] { order += "1"; });
    TScopeExit second([&order] { order += "2"; });
  }
  EXPECT_EQ(order, "21");
}

}  // namespace
