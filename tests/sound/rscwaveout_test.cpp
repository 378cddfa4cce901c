// The resource wave player on a private sound server, and without a device.
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "platform/base/trace.h"
#include "platform/mmsystem/playsound.h"
#include "res/resource.h"
#include "sound/rscwaveout.h"
#include "support/pulse_server.h"
#include "support/wave_samples.h"

using namespace soundtest;

namespace {

// Unsigned 8-bit samples swing around 128, so 0x80 is the level of silence, not 0.
constexpr uint8_t kSilenceU8 = 0x80;

// The player with its state in view.
struct Player : CRscWaveOut {
    using CRscWaveOut::m_hWaveOut;
    using CRscWaveOut::m_nHeaders;
    using CRscWaveOut::m_pWaveHdrs;
};

// Polls the count of finished buffers every 5 ms. nCount is a total, not a number of further
// buffers, so a caller reads the count before Play and passes that plus one. The count is checked
// ahead of the deadline, so a buffer that finishes during the last sleep still counts.
bool WaitForDone(unsigned nCount, int nTimeoutMs = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (zplat::WaveOutDoneCount() < nCount)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// The pop from its first sample that is not silence. An idle device records as silence too, so
// leading silence would say nothing about where the pop starts in a recording.
Bytes AudiblePop() {
    const Bytes pop = ResourceSamples(IDR_WAVE_POP);
    return Bytes(pop.begin() + static_cast<ptrdiff_t>(FirstSound(pop, kSilenceU8)), pop.end());
}

// Stays in force for every later Open of the pop until ClearResourceOverrides.
void OverridePop(const Bytes& wave) {
    zplat::OverrideBinaryResource("WAVE", IDR_WAVE_POP, wave.data(), wave.size());
}

class RscWaveOutTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_SOUND_TOOLS(); }
    // Runs after a failed ASSERT as well, so a replaced pop never reaches the next test.
    void TearDown() override { zplat::ClearResourceOverrides(); }
};

TEST_F(RscWaveOutTest, PlaysThePopAndPlaysItAgainOnceTheBufferIsBack) {
    // An ASSERT in here leaves only the lambda. Server, recorder and player are its locals, so
    // each call starts with fresh ones.
    MeasureUnlessStarved([&] {
        PulseServer server(kPopFormat);
        ASSERT_TRUE(server.Started());
        MonitorRecording monitor(server);
        Player player;
        ASSERT_TRUE(player.Open(IDR_WAVE_POP, AfxGetResourceHandle()));
        ASSERT_EQ(player.m_nHeaders, 1u);
        // The pop keeps a LIST chunk between "fmt " and "data": the data is found past it.
        const Bytes stored = ResourceSamples(IDR_WAVE_POP);
        // Must hold before the next line, which reads 828 bytes from lpData.
        ASSERT_EQ(player.m_pWaveHdrs[0].dwBufferLength, 828u);
        EXPECT_EQ(Bytes(player.m_pWaveHdrs[0].lpData, player.m_pWaveHdrs[0].lpData + 828), stored);

        const Bytes pop = AudiblePop();
        // Read before Play: a buffer that finished before the reading would already be in it, and
        // done + 1 would never come.
        const unsigned done = zplat::WaveOutDoneCount();
        const size_t from = monitor.Bytes().size();
        player.Play();
        ASSERT_TRUE(WaitForDone(done + 1)) << "WOM_DONE never came";
        // Equality also shows that WHDR_PREPARED is cleared.
        EXPECT_EQ(player.m_pWaveHdrs[0].dwFlags, DWORD{WHDR_DONE}) << "not unprepared when done";
        ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) { return Find(b, pop, from) != npos; }));

        // The second search starts behind the first match, so one pop can't pass for two: found at
        // 5000 with 800 audible bytes, the next must lie at 5800 or later.
        const size_t first = Find(monitor.Bytes(), pop, from);
        player.Play();
        ASSERT_TRUE(WaitForDone(done + 2));
        EXPECT_TRUE(monitor.WaitFor([&](const Bytes& b) {
            return Find(b, pop, first + pop.size()) != npos;
        })) << "the second Play was not heard";
    });
}

TEST_F(RscWaveOutTest, OpenOnAnOpenPlayerChangesNothing) {
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    Player player;
    ASSERT_TRUE(player.Open(IDR_WAVE_POP, AfxGetResourceHandle()));
    const HWAVEOUT hwo = player.m_hWaveOut;
    const WAVEHDR* pHeaders = player.m_pWaveHdrs;
    // Asks for another resource, so that a replaced buffer would show in the length below even if
    // the pointers stayed the same.
    EXPECT_FALSE(player.Open(IDR_WAVE_BACKGROUND, AfxGetResourceHandle()));
    EXPECT_EQ(player.m_hWaveOut, hwo);
    EXPECT_EQ(player.m_pWaveHdrs, pHeaders);
    EXPECT_EQ(player.m_pWaveHdrs[0].dwBufferLength, 828u);
}

TEST_F(RscWaveOutTest, OpenThatCannotLoadLeavesThePlayerClosed) {
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    WaveParts noFmt;
    noFmt.samples = RampSamples(100);
    noFmt.bFmt = false;
    WaveParts noData;
    noData.bData = false;
    const struct {
        const char* name;
        int id;
        Bytes wave; // replaces the pop when not empty
    } cases[] = {
        {"an id that names no WAVE resource", 999, {}},
        {"no fmt chunk", IDR_WAVE_POP, MakeWave(noFmt)},
        {"no data chunk", IDR_WAVE_POP, MakeWave(noData)},
        {"not a RIFF file", IDR_WAVE_POP, Bytes(64, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from the real resources, or the wave of the round before would still
        // stand in for the pop.
        zplat::ClearResourceOverrides();
        if (!c.wave.empty())
            OverridePop(c.wave);
        Player player;
        zplat::TraceCapture traces;
        EXPECT_FALSE(player.Open(c.id, AfxGetResourceHandle()));
        EXPECT_EQ(player.m_hWaveOut, nullptr);
        EXPECT_EQ(player.m_pWaveHdrs, nullptr);
        EXPECT_EQ(traces.Count("BuildWAVEHDR failed"), 1);
        player.Play(); // closed: nothing happens
    }
    EXPECT_EQ(server.SinkInputs(), 0) << "a failed Open left its device open";
}

TEST_F(RscWaveOutTest, PlayBeforeOpenOrPastTheLastBufferDoesNothing) {
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    MonitorRecording monitor(server);
    Player player;
    player.Play();
    player.Play(0);

    ASSERT_TRUE(player.Open(IDR_WAVE_POP, AfxGetResourceHandle()));
    const unsigned done = zplat::WaveOutDoneCount();
    const size_t from = monitor.Bytes().size();
    // Indexes run from 0, so m_nHeaders is the first one past the end.
    player.Play(player.m_nHeaders);
    // Nothing may happen: a while of quiet is what is tested, there is no
    // event to wait for.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(zplat::WaveOutDoneCount(), done);
    EXPECT_EQ(player.m_pWaveHdrs[0].dwFlags, 0u);
    EXPECT_EQ(FirstSound(monitor.Bytes(), kSilenceU8, from), npos);

    // The same player still plays a valid index, so the quiet above came from the index and not
    // from a dead player.
    player.Play(0);
    EXPECT_TRUE(WaitForDone(done + 1));
}

// Destroyed while its buffer plays, the player stops the device before closing
// it: the buffer comes back first, the device closes, the sound stops, and no
// buffer is freed while the device could still read it.
TEST_F(RscWaveOutTest, DestroyingWhilePlayingStopsTheDeviceFirst) {
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    MonitorRecording monitor(server);
    WaveParts longSound;
    // Three seconds at 22050 samples a second, long enough that the buffer is still playing at the
    // reset below.
    longSound.samples = RampSamples(22050 * 3);
    OverridePop(MakeWave(longSound));

    auto player = std::make_unique<Player>();
    ASSERT_TRUE(player->Open(IDR_WAVE_POP, AfxGetResourceHandle()));
    const unsigned done = zplat::WaveOutDoneCount();
    player->Play();
    ASSERT_TRUE(monitor.WaitFor([](const Bytes& b) { return FirstSound(b, kSilenceU8) != npos; }));

    player.reset();
    // Checked without waiting: the buffer must be back by the time the destructor returns.
    EXPECT_EQ(zplat::WaveOutDoneCount(), done + 1) << "the buffer was not handed back";
    // Leaves 2205 bytes for sound already on its way to the recorder, then waits for over 4410
    // more to examine. With 50000 bytes recorded, the quiet must start at 52205 and the wait ends
    // past 56615.
    const size_t after = monitor.Bytes().size() + 22050 / 10;
    ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) { return b.size() > after + 22050 / 5; }));
    EXPECT_EQ(FirstSound(monitor.Bytes(), kSilenceU8, after), npos) << "the sound went on";
    EXPECT_EQ(server.SinkInputs(), 0) << "the device was not closed";
}

// Outside the fixture, so it runs without the sound tools too. The checks are EXPECTs, which don't
// return early, so the device is always given back at the end.
TEST(RscWaveOutWithoutDevice, OpenFailsAndLeavesThePlayerClosed) {
    zplat::SetAudioDeviceMissing(true);
    Player player;
    zplat::TraceCapture traces;
    EXPECT_FALSE(player.Open(IDR_WAVE_POP, AfxGetResourceHandle()));
    EXPECT_EQ(player.m_hWaveOut, nullptr);
    EXPECT_EQ(player.m_pWaveHdrs, nullptr);
    // A different trace from the one of a wave that can't be loaded, which tells the two failures
    // apart.
    EXPECT_EQ(traces.Count("assertion failed"), 1);
    player.Play();
    zplat::SetAudioDeviceMissing(false);
}

} // namespace
