// Without a sound server the game plays on in silence: every sound call comes
// back at once, with a trace line for the developer.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/base/trace.h"
#include "platform/mmsystem/playsound.h"
#include "platform/mmsystem/waveout.h"
#include "res/resource.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr WAVEFORMATEX kPopFormatEx = {WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};

// Points the sound output at a server socket and drops any connection it has.
// The sound library makes itself a cookie for the server where it finds none,
// in ~/.config/pulse unless told: here it is told a file that stays out of
// the home and goes with the test.
void UseServer(const std::string& address) {
    static const std::filesystem::path cookie =
        std::filesystem::temp_directory_path() / ("zumpling-cookie-" + std::to_string(getpid()));
    static const struct RemoveAtExit {
        ~RemoveAtExit() { std::filesystem::remove(cookie); }
    } removeAtExit;
    setenv("PULSE_COOKIE", cookie.c_str(), 1);
    setenv("PULSE_SERVER", address.c_str(), 1);
    zplat::SetAudioDeviceMissing(true);
    zplat::SetAudioDeviceMissing(false);
}

// Every kind of call, many times over; each must come back at once. "At once"
// is generous here: this catches waiting for a server, not slowness.
void ExpectEveryCallReturnsAtOnce(BOOL expected) {
    for (int i = 0; i < 100; ++i) {
        const auto start = Clock::now();
        const DWORD loop = i % 2 ? DWORD{SND_LOOP} : DWORD{0};
        EXPECT_EQ(PlaySound(i % 2 ? IDR_WAVE_BACKGROUND : IDR_WAVE_POP, AfxGetResourceHandle(),
                            SND_RESOURCE | SND_ASYNC | loop),
                  expected);
        EXPECT_LT(Clock::now() - start, milliseconds(250)) << "call " << i;
    }
}

TEST(NoSound, WithoutAServerEveryCallFailsAtOnce) {
    UseServer("unix:/nonexistent/zumpling/native");
    zplat::TraceCapture traces;
    ExpectEveryCallReturnsAtOnce(FALSE);
    EXPECT_EQ(traces.Count("no sound server"), 100);

    HWAVEOUT hwo = nullptr;
    const auto start = Clock::now();
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPopFormatEx, 0, 0, CALLBACK_NULL),
              MMSYSERR_NODRIVER);
    EXPECT_LT(Clock::now() - start, milliseconds(250));
    EXPECT_EQ(hwo, nullptr);
}

TEST(NoSound, WithoutAnAudioDeviceEveryCallFailsAtOnce) {
    zplat::SetAudioDeviceMissing(true);
    zplat::TraceCapture traces;
    ExpectEveryCallReturnsAtOnce(FALSE);
    EXPECT_EQ(traces.Count("no audio device"), 100);
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPopFormatEx, 0, 0, CALLBACK_NULL),
              MMSYSERR_NODRIVER);
    zplat::SetAudioDeviceMissing(false);
}

// A server that takes the connection and never answers: sounds are still asked
// for without waiting, and a device open gives up after a bounded wait.
TEST(NoSound, AServerThatNeverAnswersBlocksNothing) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zumpling-mute-" + std::to_string(getpid())))
            .string();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    unlink(path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 16), 0);
    UseServer("unix:" + path);

    ExpectEveryCallReturnsAtOnce(TRUE); // taken, to start once the server answers
    HWAVEOUT hwo = nullptr;
    const auto start = Clock::now();
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPopFormatEx, 0, 0, CALLBACK_NULL),
              MMSYSERR_NODRIVER);
    EXPECT_LT(Clock::now() - start, milliseconds(2500));
    EXPECT_EQ(hwo, nullptr);

    close(fd);
    unlink(path.c_str());
}

TEST(NoSound, MissingOrBrokenResourcesAreTracedAndRefused) {
    zplat::TraceCapture traces;
    EXPECT_FALSE(PlaySound(999, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC));
    EXPECT_EQ(traces.Count("no such WAVE resource"), 1);
    const char broken[] = "RIFF\x04\0\0\0WAVE";
    zplat::OverrideBinaryResource("WAVE", IDR_WAVE_POP, broken, sizeof broken - 1);
    EXPECT_FALSE(PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC));
    EXPECT_EQ(traces.Count("no \"fmt \" chunk"), 1);
    zplat::ClearResourceOverrides();
    EXPECT_FALSE(PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_ASYNC));
    EXPECT_EQ(traces.Count("only resource sounds"), 1);
}

} // namespace
