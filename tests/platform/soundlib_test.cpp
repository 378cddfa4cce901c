// Without its sound library (missing or refused) the game plays on in silence:
// every sound call comes back at once, and one line in zumpling.sound says why.
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmsystem/playsound.h"
#include "platform/mmsystem/waveout.h"
#include "res/resource.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> g_soundWarnings;

void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && context.category &&
        std::string(context.category) == "zumpling.sound")
        g_soundWarnings.push_back(message.toStdString());
}

TEST(SoundLibrary, MissingLibraryPlaysSilentlyAndSaysSoOnce) {
    qInstallMessageHandler(Collect);
    zplat::SetSoundLibraryName("libzumpling-no-such-sound-library.so.0");
    // The first calls come while the library is still being looked for: they
    // are taken, and dropped once it turns out to be missing.
    for (int i = 0; i < 200; ++i) {
        const auto start = Clock::now();
        const DWORD loop = i % 2 ? DWORD{SND_LOOP} : DWORD{0};
        PlaySound(i % 2 ? IDR_WAVE_BACKGROUND : IDR_WAVE_POP, AfxGetResourceHandle(),
                  SND_RESOURCE | SND_ASYNC | loop);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250)) << "call " << i;
        // The calls spread over the search for the library: the pace is the
        // case tested, not a wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC));

    constexpr WAVEFORMATEX kPop = {WAVE_FORMAT_PCM, 1, 22050, 22050, 1, 8, 0};
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(&hwo, WAVE_MAPPER, &kPop, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(hwo, nullptr);
    zplat::SetAudioDeviceMissing(true);
    zplat::SetAudioDeviceMissing(false);

    ASSERT_EQ(g_soundWarnings.size(), 1u);
    EXPECT_NE(g_soundWarnings[0].find("libzumpling-no-such-sound-library.so.0"), std::string::npos)
        << g_soundWarnings[0];
    EXPECT_NE(g_soundWarnings[0].find("silently"), std::string::npos) << g_soundWarnings[0];
    qInstallMessageHandler(nullptr);
}

} // namespace
