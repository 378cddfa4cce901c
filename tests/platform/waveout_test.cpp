// The wave-out device on a private sound server: buffers play in order, come
// back on the output thread, and a reset hands back what is still queued.
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mmsystem/waveout.h"
#include "support/pulse_server.h"
#include "support/wave_samples.h"

using namespace soundtest;

namespace {

// Drives the waveOut calls against a sound server started by the test and checks both what is
// heard and what is handed back. Buffers are prepared and written; the device's output thread then
// calls Callback, which unprepares each header and notes it in a Returned that the test polls
// under its mutex. Where the sound itself matters, a MonitorRecording captures it. Buffers and
// Returned are locals of the test, so they have to outlive their use by the device. In this 8-bit
// mono format one byte is one sample, and 22050 bytes last a second.
constexpr WAVEFORMATEX kPopFormatEx = {WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};

// What the callback saw: each finished buffer, and the thread it came on.
struct Returned {
    std::mutex mutex;
    std::vector<WAVEHDR*> headers;
    // Filled under the same lock as headers, so entry i of both belongs to the same return.
    std::vector<std::thread::id> threads;
};

void Callback(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR) {
    // WOM_DONE is the message that carries a WAVEHDR in dwParam1; opening and closing the device
    // are other messages.
    if (uMsg != WOM_DONE)
        return;
    auto* pReturned = reinterpret_cast<Returned*>(dwInstance);
    auto* pHeader = reinterpret_cast<WAVEHDR*>(dwParam1);
    // Unpreparing inside the callback is allowed.
    EXPECT_EQ(waveOutUnprepareHeader(hwo, pHeader, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Locked only after the unprepare call, so the mutex is not held while calling into the
    // device.
    std::lock_guard<std::mutex> lock(pReturned->mutex);
    pReturned->headers.push_back(pHeader);
    pReturned->threads.push_back(std::this_thread::get_id());
}

// Takes the lock itself, so it must not be called with the mutex already held: a std::mutex cannot
// be locked twice by one thread.
size_t CountReturned(Returned& r) {
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.headers.size();
}

class WaveOutTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_SOUND_TOOLS(); }
};

TEST_F(WaveOutTest, RejectsWhatItCannotPlay) {
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    HWAVEOUT hwo = nullptr;
    WAVEFORMATEX float32 = kPopFormatEx;
    // Only the tag differs from the playable format, 3 being IEEE float, so the refusal is due to
    // it.
    float32.wFormatTag = 3;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &float32, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    WAVEFORMATEX badAlign = kPopFormatEx;
    // One channel of 8 bits makes a block of 1 byte, so 2 contradicts the other fields.
    badAlign.nBlockAlign = 2;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &badAlign, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    EXPECT_EQ(waveOutOpen(&hwo, 3, &kPopFormatEx, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    // Asks for a function callback but passes 0 as its address.
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPopFormatEx, 0, 0, CALLBACK_FUNCTION),
              MMSYSERR_INVALPARAM);
    EXPECT_EQ(hwo, nullptr);

    ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPopFormatEx, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Bytes samples = RampSamples(100);
    WAVEHDR header;
    header.lpData = reinterpret_cast<char*>(samples.data());
    header.dwBufferLength = 100;
    // The header has not been prepared yet. Neither this call nor the prepare with a size one byte
    // short queues anything, so the close below succeeds.
    EXPECT_EQ(waveOutWrite(hwo, &header, sizeof header), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(hwo, &header, sizeof header - 1), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutTest, BuffersPlayBackToBackAndComeBackInOrderOnTheOutputThread) {
    // Each try builds its own server, recording and device. A failed ASSERT leaves only this
    // lambda.
    MeasureUnlessStarved([&] {
        PulseServer server(kPopFormat);
        ASSERT_TRUE(server.Started());
        MonitorRecording monitor(server);
        Returned returned;
        HWAVEOUT hwo = nullptr;
        ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPopFormatEx,
                              reinterpret_cast<DWORD_PTR>(&Callback),
                              reinterpret_cast<DWORD_PTR>(&returned), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);

        const Bytes ramp = RampSamples(3000);
        // Cuts the ramp into 1000, 1001 and 999 bytes, so buffers of uneven size have to join
        // without a gap.
        Bytes parts[3] = {Bytes(ramp.begin(), ramp.begin() + 1000),
                          Bytes(ramp.begin() + 1000, ramp.begin() + 2001),
                          Bytes(ramp.begin() + 2001, ramp.end())};
        WAVEHDR headers[3];
        // A try cut short hands its buffers back and closes the device while
        // the buffers and what the callback writes to are still there.
        struct Closer {
            HWAVEOUT& hwo;
            // Reset comes first because a close with buffers queued answers WAVERR_STILLPLAYING.
            // Declared last, closer is destroyed before the buffers and returned.
            ~Closer() {
                if (waveOutReset(hwo) == MMSYSERR_NOERROR)
                    waveOutClose(hwo);
            }
        } closer{hwo};
        // Marks where the recording stands before the first write, so the search skips what came
        // earlier.
        const size_t from = monitor.Bytes().size();
        for (int i = 0; i < 3; ++i) {
            headers[i].lpData = reinterpret_cast<char*>(parts[i].data());
            headers[i].dwBufferLength = static_cast<DWORD>(parts[i].size());
            ASSERT_EQ(waveOutPrepareHeader(hwo, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(hwo, &headers[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
        // These three refusals need the second buffer still queued. It ends 2001 samples in, about
        // 91 ms of sound, so the checks follow the writes directly.
        EXPECT_EQ(waveOutWrite(hwo, &headers[1], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
        EXPECT_EQ(waveOutUnprepareHeader(hwo, &headers[1], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
        EXPECT_EQ(waveOutClose(hwo), WAVERR_STILLPLAYING);

        ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) { return Find(b, ramp, from) != npos; }))
            << "the three buffers did not arrive as one run of samples";
        // The sound can reach the recording before the last callback has run, hence a second wait;
        // the deadline turns a lost callback into a failure instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (CountReturned(returned) < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
            std::lock_guard<std::mutex> lock(returned.mutex);
            ASSERT_EQ(returned.headers.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(returned.headers[i], &headers[i]);
                EXPECT_NE(returned.threads[i], std::this_thread::get_id());
                // Only the done bit is left, since the callback's unprepare has cleared the
                // prepared one.
                EXPECT_EQ(headers[i].dwFlags, DWORD{WHDR_DONE});
            }
        }
        EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    });
}

TEST_F(WaveOutTest, ResetHandsBackEveryQueuedBufferBeforeItReturns) {
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    MonitorRecording monitor(server);
    Returned returned;
    HWAVEOUT hwo = nullptr;
    ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPopFormatEx, reinterpret_cast<DWORD_PTR>(&Callback),
                          reinterpret_cast<DWORD_PTR>(&returned), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // Three seconds each, so both buffers are still outstanding when the reset comes.
    Bytes long1 = RampSamples(22050 * 3);
    Bytes long2 = RampSamples(22050 * 3);
    WAVEHDR headers[2];
    headers[0].lpData = reinterpret_cast<char*>(long1.data());
    headers[1].lpData = reinterpret_cast<char*>(long2.data());
    for (WAVEHDR& h : headers) {
        h.dwBufferLength = 22050 * 3;
        waveOutPrepareHeader(hwo, &h, sizeof h);
        ASSERT_EQ(waveOutWrite(hwo, &h, sizeof h), MMSYSERR_NOERROR);
    }
    // Waits for audible sound, so the reset interrupts playback and not just a queue; 0x80 is
    // silence in unsigned 8-bit samples.
    ASSERT_TRUE(monitor.WaitFor([](const Bytes& b) { return FirstSound(b, 0x80) != npos; }));

    EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    // Counted at once, without polling, because the callbacks have to be finished when reset
    // returns.
    EXPECT_EQ(CountReturned(returned), 2u) << "reset returned before the buffers came back";
    EXPECT_EQ(headers[0].dwFlags, DWORD{WHDR_DONE});
    EXPECT_EQ(headers[1].dwFlags, DWORD{WHDR_DONE});
    // The device stops: a little of what the server held may still sound.
    const size_t after = monitor.Bytes().size() + 22050 / 10;
    ASSERT_TRUE(monitor.WaitFor([&](const Bytes& b) { return b.size() > after + 22050 / 5; }));
    EXPECT_EQ(FirstSound(monitor.Bytes(), 0x80, after), npos) << "the device went on playing";
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}

// Buffers queued when the server dies come back; the device then refuses new ones.
TEST_F(WaveOutTest, ServerGoingAwayHandsTheBuffersBack) {
    PulseServer server(kPopFormat);
    ASSERT_TRUE(server.Started());
    Returned returned;
    HWAVEOUT hwo = nullptr;
    ASSERT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPopFormatEx, reinterpret_cast<DWORD_PTR>(&Callback),
                          reinterpret_cast<DWORD_PTR>(&returned), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Bytes samples = RampSamples(22050 * 3);
    WAVEHDR header;
    header.lpData = reinterpret_cast<char*>(samples.data());
    header.dwBufferLength = static_cast<DWORD>(samples.size());
    waveOutPrepareHeader(hwo, &header, sizeof header);
    ASSERT_EQ(waveOutWrite(hwo, &header, sizeof header), MMSYSERR_NOERROR);

    // Comes right after the write of three seconds of sound, so the buffer is still queued.
    server.Kill();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CountReturned(returned) < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(CountReturned(returned), 1u);
    // The callback has unprepared the header, so without this the write would answer
    // WAVERR_UNPREPARED and not show the lost server.
    waveOutPrepareHeader(hwo, &header, sizeof header);
    EXPECT_EQ(waveOutWrite(hwo, &header, sizeof header), MMSYSERR_NODRIVER);
    // Succeeds only if the refused write did not leave the header queued.
    EXPECT_EQ(waveOutUnprepareHeader(hwo, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(hwo), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
}

} // namespace
