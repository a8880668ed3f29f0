/*
 * Runs the real binary once over a standard site and expects exit code 0, nothing on standard
 * output and, byte for byte, a console summary of zeros.
 */
#include <gtest/gtest.h>

#include "e2e/support/site.h"

namespace mailsift::testing {
namespace {

TEST(SmokeTest, EmptySpoolGivesZeroSummary) {
  Site site;
  site.Standard();
  const RunResult result = site.Run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.console,
            Banner() + " \xFE NDN.ASC File not found, using default notice text \xFE\n\n\n\n"
                       "0 spool files examined:\n0 batches to 0 excluded IDs, 0 NDNs returned.\n");
}

}  // namespace
}  // namespace mailsift::testing
