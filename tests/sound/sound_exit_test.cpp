// Whole programs that start, replace and play sounds and end while they play,
// hundreds of times over: each must end with status 0, never abort or hang.
// And whole programs whose sound library loads late, or not at all.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "res/resource.h"
#include "support/pulse_server.h"
#include "support/wave_samples.h"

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

// The library loads on a thread of its own: a pop asked for before it is there
// is played once it is, whole.
TEST(SoundLibrary, APopAskedForBeforeTheLibraryIsLoadedIsHeard) {
    SKIP_WITHOUT_SOUND_TOOLS();
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    MonitorRecording monitor(server);
    ASSERT_TRUE(monitor.Started());
    const Bytes pop = ResourceSamples(IDR_WAVE_POP);
    const Bytes audible(pop.begin() + static_cast<ptrdiff_t>(FirstSound(pop, 0x80)), pop.end());
    const size_t from = monitor.Bytes().size();
    EXPECT_EQ(soundtest::Run({SOUND_PROBE, "play", std::to_string(IDR_WAVE_POP), "500"}), 0);
    EXPECT_TRUE(monitor.WaitFor([&](const Bytes& b) { return Find(b, audible, from) != npos; }))
        << "the first pop of a fresh program was lost";
}

// What a run waits for before it is looked at: the sound library mapped or a
// line of zumpling.sound saying there is none (a game that plays on), or the
// program's end (one that ends by itself).
enum class Settle { LoadedOrRefused, Ended };

// What a run of the game (or the probe) says and does, in a private home. The
// script prints "maps=<libpulse mappings>", "status=<exit status>" and
// "warnings=<lines of zumpling.sound>", after "timeout=..." when what it
// waited for did not come within 30 s. A game that plays on is then watched
// for another second and a half: its warnings in that while are counted.
std::string RunInPrivateHome(const std::string& command, const std::string& preload,
                             Settle settle = Settle::LoadedOrRefused) {
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    const std::string ended =
        "{ [ ! -e /proc/$p ] || [ \"$(cut -d' ' -f3 /proc/$p/stat)\" = Z ]; }";
    const std::string event =
        settle == Settle::Ended
            ? ended
            : ended + " || grep -q libpulse /proc/$p/maps || grep -q '^zumpling.sound: ' $d/err";
    const char* pszWhat = settle == Settle::Ended ? "the program to end"
                                                  : "the sound library or a line saying it failed";
    const std::string script =
        "d=$(mktemp -d); mkdir -m 700 $d/run; "
        "export HOME=$d XDG_CONFIG_HOME=$d/config XDG_RUNTIME_DIR=$d/run "
        "QT_QPA_PLATFORM=offscreen QT_MESSAGE_PATTERN='%{category}: %{message}' "
        "ASAN_OPTIONS='" +
        asan +
        ":verify_asan_link_order=0'; "
        "LD_PRELOAD='" +
        preload + "' " + command +
        " 2>$d/err & p=$!; "
        "t=$(($(date +%s) + 30)); until " +
        event + " 2>/dev/null; do [ $(date +%s) -gt $t ] && { echo 'timeout=waited 30 s for " +
        pszWhat + "'; break; }; sleep 0.01; done; " +
        std::string(settle == Settle::Ended ? "" : "sleep 1.5; ") +
        "echo maps=$(grep -c libpulse /proc/$p/maps 2>/dev/null); "
        "kill -TERM $p 2>/dev/null; wait $p; echo status=$?; "
        "echo warnings=$(grep -c '^zumpling.sound: ' $d/err); rm -rf $d";
    return Output({"sh", "-c", script});
}

// The sound library is not linked: it loads after the first frame is painted,
// or, made impossible to load, leaves the game silent with one line saying so.
TEST(SoundLibrary, TheGameLoadsItAfterTheFirstFrameAndPlaysOnWithoutIt) {
    EXPECT_EQ(Output({"sh", "-c", std::string("ldd '") + GAME + "' | grep -c libpulse"}), "0\n");
    setenv("PULSE_SERVER", "unix:/nonexistent/zumpling/native", 1);

    const std::string loaded = RunInPrivateHome(GAME, "");
    EXPECT_EQ(loaded.find("maps=0\n"), std::string::npos) << "not loaded after the first frame\n"
                                                          << loaded;
    EXPECT_NE(loaded.find("status=0\n"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("warnings=0\n"), std::string::npos) << loaded;

    const std::string refused = RunInPrivateHome(GAME, REFUSE_PULSE);
    EXPECT_EQ(refused, "maps=0\nstatus=0\nwarnings=1\n");
}

TEST(SoundLibrary, ProgramsThatPlayWithoutItEndCleanly) {
    SKIP_WITHOUT_SOUND_TOOLS();
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    // Each run has ended by itself before it is looked at.
    for (unsigned seed = 1; seed <= 5; ++seed) {
        const std::string out =
            RunInPrivateHome(std::string(SOUND_PROBE) + " stress " + std::to_string(seed),
                             REFUSE_PULSE, Settle::Ended);
        EXPECT_NE(out.find("status=0\nwarnings=1\n"), std::string::npos) << "seed " << seed << "\n"
                                                                         << out;
    }
    EXPECT_EQ(server.SinkInputs(), 0);
}

} // namespace
