// When the panel starts its two sounds: the pop at every removal, the looping
// background at the board's set-up and at every new game while it is switched
// on, and nothing else.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/mmsystem/playsound.h"
#include "res/resource.h"
#include "support/panelhost.h"

using ztest::PanelHost;
using ztest::PrivateStore;

namespace {

// Observer and missing-device flag are process-wide, so a log must be declared before its host: it
// then hears sounds from the host's construction on and outlives the panel.
class SoundLog {
public:
    SoundLog() {
        zplat::SetAudioDeviceMissing(true);
        zplat::SetPlaySoundObserver(
            [](void* p, int nId, DWORD dwFlags) {
                static_cast<SoundLog*>(p)->calls.emplace_back(nId, dwFlags);
            },
            this);
    }
    // The observer holds a pointer to this log, so it is unhooked here; a later sound would
    // otherwise write into a dead vector.
    ~SoundLog() {
        zplat::SetPlaySoundObserver(nullptr, nullptr);
        zplat::SetAudioDeviceMissing(false);
    }
    std::vector<std::pair<int, DWORD>> calls;
};

// Whole flag words are compared: the pop must lack SND_LOOP, or it would repeat until another
// sound replaced it.
const std::pair<int, DWORD> kPop{IDR_WAVE_POP, SND_RESOURCE | SND_ASYNC};
const std::pair<int, DWORD> kLoop{IDR_WAVE_BACKGROUND, SND_RESOURCE | SND_LOOP | SND_ASYNC};

} // namespace

TEST(PanelSoundTest, BackgroundOnlyWhenSwitchedOnPopAtEveryRemoval) {
    PrivateStore store;
    SoundLog log;
    PanelHost host;
    CZumplingPanel& panel = host.Panel();
    panel.NewGame(FALSE);
    EXPECT_TRUE(log.calls.empty()) << "the game starts silent";

    ztest::SetPicture(panel, ztest::Anchored(panel, {"cc", "aab", "bbc"}));
    // Column 10, row 11 is an "a" of "aab". The first click selects the pair, the second removes
    // it; bubbles remain, so no new game adds a call.
    ztest::ClickCell(panel, 10, 11);
    ztest::ClickCell(panel, 10, 11);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], kPop) << "with the background off, a removal plays the pop alone";

    // Despite its name the command is a toggle: from the silent start it switches the background
    // on.
    panel.OnCommand(ID_BACKGROUND_SOUND_OFF);
    EXPECT_EQ(log.calls.size(), 1u) << "the switch starts nothing by itself";
    {
        ztest::MessageBoxAnswer answer(IDNO);
        panel.NewGame(TRUE);
    }
    EXPECT_EQ(log.calls.size(), 1u) << "a declined question starts no sound";
    {
        ztest::MessageBoxAnswer answer(IDYES);
        panel.NewGame(TRUE);
    }
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1], kLoop);
    panel.NewGame(FALSE);
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[2], kLoop) << "every new game restarts the loop";

    panel.OnCommand(ID_UNDO);
    panel.OnCommand(ID_SHOW_3D);
    panel.OnCommand(ID_MOVING_MOVING);
    EXPECT_EQ(log.calls.size(), 3u) << "commands play nothing";

    // The last bubbles: the pop, then the next game's loop.
    ztest::SetPicture(panel, ztest::Anchored(panel, {"aa"}));
    ztest::ClickCell(panel, 11, 12);
    ztest::ClickCell(panel, 11, 12);
    ASSERT_EQ(log.calls.size(), 5u);
    EXPECT_EQ(log.calls[3], kPop);
    EXPECT_EQ(log.calls[4], kLoop);
}

TEST(PanelSoundTest, TheBoardsSetUpStartsTheLoopWhenSwitchedOn) {
    PrivateStore store;
    SoundLog log;
    PanelHost host(219, 308, false);
    // The flag must be cleared before Init, which is the call expected to start the loop. A count
    // of 1 also shows that building the host logged nothing.
    host.Panel().m_bBackgroundSoundOff = 0;
    host.Panel().Init(12, 13);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], kLoop);
}
