// Resource sounds played into a private sound server and read back at its
// null sink's monitor.
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "platform/mmsystem/playsound.h"
#include "res/resource.h"
#include "support/pulse_server.h"
#include "support/wave_samples.h"

using namespace soundtest;

namespace {

constexpr uint8_t kSilenceU8 = 0x80;
constexpr size_t kPopRate = 22050;

// Where a stereo recording has its right channel silent while the music has it
// sounding: a channel the server has not linked (yet).
std::string SilentRightChannel(const Bytes& heard, const Bytes& music) {
    size_t nSilent = 0;
    size_t nLast = 0;
    for (size_t i = 0; i + 4 <= std::min(heard.size(), music.size()); i += 4)
        if (heard[i + 2] == 0 && heard[i + 3] == 0 && (music[i + 2] || music[i + 3])) {
            ++nSilent;
            nLast = i / 4;
        }
    if (!nSilent)
        return {};
    return "the right channel is silent in " + std::to_string(nSilent) + " of " +
           std::to_string(heard.size() / 4) + " frames, the last of them frame " +
           std::to_string(nLast);
}

BOOL Pop() {
    return PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC);
}
BOOL Loop() {
    return PlaySound(IDR_WAVE_BACKGROUND, AfxGetResourceHandle(),
                     SND_RESOURCE | SND_LOOP | SND_ASYNC);
}

// The background replaced by a ramp in the pop's format, so that the pop and
// the loop meet in one sink format, sample for sample.
void UseRampBackground(size_t nSamples) {
    WaveParts parts;
    parts.samples = RampSamples(nSamples);
    const Bytes wave = MakeWave(parts);
    zplat::OverrideBinaryResource("WAVE", IDR_WAVE_BACKGROUND, wave.data(), wave.size());
}

// The pop from its first audible sample on: a recording shows it from there.
Bytes AudiblePop() {
    const Bytes pop = ResourceSamples(IDR_WAVE_POP);
    return Bytes(pop.begin() + static_cast<ptrdiff_t>(FirstSound(pop, kSilenceU8)), pop.end());
}

bool WaitUntil(const std::function<bool()>& done, int nTimeoutMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PlaySoundTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_SOUND_TOOLS(); }
    void TearDown() override { zplat::ClearResourceOverrides(); }
};

TEST_F(PlaySoundTest, PopArrivesSampleForSampleThenSilence) {
    MeasureUnlessStarved([&] {
        PulseServer server(kPopFormat);
        ASSERT_TRUE(server.Started());
        MonitorRecording monitor(server);
        ASSERT_TRUE(monitor.Started());
        const Bytes pop = AudiblePop();
        const size_t from = monitor.Bytes().size();

        EXPECT_TRUE(Pop());
        ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) {
            const size_t at = FirstSound(b, kSilenceU8, from);
            return at != npos && b.size() >= at + pop.size() + kPopRate / 5;
        })) << "the pop never reached the sink";

        const Bytes heard = monitor.Bytes();
        const size_t at = FirstSound(heard, kSilenceU8, from);
        EXPECT_EQ(Bytes(heard.begin() + at, heard.begin() + at + pop.size()), pop);
        EXPECT_EQ(FirstSound(heard, kSilenceU8, at + pop.size()), npos)
            << "something after the pop";
        EXPECT_TRUE(WaitUntil([&] { return server.SinkInputs() == 0; }))
            << "the pop's stream stays on the server after the pop";
    });
}

TEST_F(PlaySoundTest, LoopRepeatsWithoutAGapOrASeam) {
    MeasureUnlessStarved([&] {
        PulseServer server(kPopFormat);
        ASSERT_TRUE(server.Started());
        MonitorRecording monitor(server);
        constexpr size_t kPeriod = 1103; // 50 ms, an odd count on purpose
        UseRampBackground(kPeriod);
        const size_t from = monitor.Bytes().size();

        EXPECT_TRUE(Loop());
        ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) {
            const size_t at = FirstSound(b, kSilenceU8, from);
            return at != npos && b.size() >= at + 8 * kPeriod;
        }));
        const Bytes heard = monitor.Bytes();
        const Bytes ramp = RampSamples(kPeriod);
        const size_t at = FirstSound(heard, kSilenceU8, from);
        for (size_t i = 0; i < 8 * kPeriod; ++i)
            ASSERT_EQ(heard[at + i], ramp[i % kPeriod]) << "sample " << i << " of the loop";
    });
}

TEST_F(PlaySoundTest, BackgroundPlaysInItsStoredFormat) {
    MeasureUnlessStarved([&] {
        PulseServer server(kBackgroundFormat); // 16-bit stereo at 24,000 Hz, like the resource
        ASSERT_TRUE(server.Started());
        MonitorRecording monitor(server);
        const Bytes music = ResourceSamples(IDR_WAVE_BACKGROUND);
        ASSERT_EQ(music.size(), 1914624u);
        constexpr size_t kCompared = 24000 * 4 / 4; // the first quarter of a second
        const size_t from = monitor.Bytes().size();

        EXPECT_TRUE(Loop());
        ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) {
            const size_t at = FirstSound(b, 0, from);
            return at != npos && b.size() >= at + kCompared + 4;
        }));
        const Bytes heard = monitor.Bytes();
        size_t at = FirstSound(heard, 0, from);
        at -= (at - from) % 4; // the frame the first sound is in
        // The music swells from silence: it shows from its first sounding frame on.
        size_t lead = FirstSound(music, 0);
        lead -= lead % 4;
        const Bytes played(heard.begin() + at, heard.begin() + at + kCompared);
        const Bytes stored(music.begin() + lead, music.begin() + lead + kCompared);
        EXPECT_EQ(played, stored) << SilentRightChannel(played, stored);
        Pop(); // ends the loop before the server goes
    });
}

// One sound at a time: a second start of the loop plays it from its start, and
// a pop cuts the loop off for good.
TEST_F(PlaySoundTest, EachStartStopsTheSoundPlaying) {
    MeasureUnlessStarved([&] {
        PulseServer server(kPopFormat);
        ASSERT_TRUE(server.Started());
        MonitorRecording monitor(server);
        constexpr size_t kPeriod = 2 * kPopRate; // longer than the test waits between starts
        UseRampBackground(kPeriod);
        const Bytes ramp = RampSamples(kPeriod);
        const Bytes head(ramp.begin(), ramp.begin() + 1000);
        const size_t from = monitor.Bytes().size();

        Loop();
        ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) {
            return Find(b, head, from) != npos && b.size() > Find(b, head, from) + kPopRate / 5;
        }));
        const size_t first = Find(monitor.Bytes(), head, from);

        Loop();
        ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) {
            return Find(b, head, first + 1) != npos;
        })) << "the loop did not start again";
        const size_t second = Find(monitor.Bytes(), head, first + 1);
        EXPECT_LT(second - first, kPeriod)
            << "the second start came only with the loop's own repeat";

        ASSERT_TRUE(
            monitor.WaitFor([&](const Bytes& b) { return b.size() > second + kPopRate / 5; }));
        const Bytes pop = AudiblePop();
        Pop();
        ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) {
            const size_t at = Find(b, pop, second);
            return at != npos && b.size() > at + pop.size() + kPopRate / 2;
        })) << "the pop did not arrive whole";
        const Bytes heard = monitor.Bytes();
        const size_t at = Find(heard, pop, second);
        EXPECT_EQ(FirstSound(heard, kSilenceU8, at + pop.size()), npos)
            << "the loop went on after the pop";
    });
}

// Hundreds of starts in a row leave one stream at most, and none once the last
// pop is over.
TEST_F(PlaySoundTest, ManyStartsLeaveNoStreamBehind) {
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    UseRampBackground(kPopRate);
    for (int i = 0; i < 400; ++i) {
        if (i % 3 == 0)
            Loop();
        else
            Pop();
        // A pause now and then lets some of the streams reach the server
        // before the next start cuts them off: the pace is what is tested.
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Loop();
    EXPECT_TRUE(WaitUntil([&] { return server.SinkInputs() == 1; })) << server.SinkInputs();
    Pop();
    EXPECT_TRUE(WaitUntil([&] { return server.SinkInputs() == 0; })) << server.SinkInputs();
}

// The server going away stops the sound silently; once it is back, the next
// sound reaches it.
TEST_F(PlaySoundTest, SurvivesTheServerBeingKilledAndRestarted) {
    MeasureUnlessStarved([&] {
        PulseServer server(kPopFormat);
        ASSERT_TRUE(server.Started());
        UseRampBackground(kPopRate);
        {
            MonitorRecording monitor(server);
            Loop();
            ASSERT_TRUE(
                monitor.WaitFor([](const Bytes& b) { return FirstSound(b, kSilenceU8) != npos; }));
        }
        server.Kill();
        for (int i = 0; i < 20; ++i) {
            const auto start = std::chrono::steady_clock::now();
            Pop();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
            // Calls spread over a while, as a player's clicks come, while the
            // output finds the server gone: no event to wait for.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        ASSERT_TRUE(server.Start());
        MonitorRecording monitor(server);
        const Bytes pop = AudiblePop();
        const size_t from = monitor.Bytes().size();
        EXPECT_TRUE(Pop());
        EXPECT_TRUE(monitor.WaitFor([&](const Bytes& b) { return Find(b, pop, from) != npos; }))
            << "no sound after the server came back";
    });
}

} // namespace
