// Whole programs that start, replace and play sounds and end while they play,
// hundreds of times over: each must end with status 0, never abort or hang.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "support/pulse_server.h"

using namespace soundtest;

namespace {

constexpr int kRuns = 300;

int RunProbe(unsigned seed) {
    return Run({SOUND_PROBE, "stress", std::to_string(seed)}, 10000);
}

TEST(SoundExit, EndsCleanlyWhilePlayingWithAServer) {
    SKIP_WITHOUT_SOUND_TOOLS();
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    int failures = 0;
    for (unsigned seed = 1; seed <= kRuns; ++seed) {
        const int status = RunProbe(seed);
        EXPECT_EQ(status, 0) << "run with seed " << seed;
        failures += status != 0;
        ASSERT_LT(failures, 5) << "giving up";
    }
    EXPECT_EQ(server.SinkInputs(), 0) << "a program that ended left a stream behind";
}

TEST(SoundExit, EndsCleanlyWithoutAServer) {
    setenv("PULSE_SERVER", "unix:/nonexistent/zumpling/native", 1);
    for (unsigned seed = 1; seed <= kRuns / 10; ++seed)
        EXPECT_EQ(RunProbe(seed), 0) << "run with seed " << seed;
}

} // namespace
