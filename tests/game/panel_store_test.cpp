// The panel and the store: a new best is saved once the game-end frame is on
// screen, not inside the click; the exit save merges with what another window
// stored; a stored number above the largest score survives the save.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

#include "support/panelhost.h"

using ztest::Anchored;
using ztest::ClickCell;
using ztest::PanelHost;
using ztest::PrivateStore;
using ztest::SetPicture;

namespace {

bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

const std::string kKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]";

} // namespace

TEST(PanelStore, ANewBestIsSavedOnceTheGameEndIsOnScreen) {
    PrivateStore store;
    PanelHost host;
    CZumplingPanel& panel = host.Panel();
    host.Widget()->show();
    ASSERT_TRUE(WaitFor([&] { return !panel.m_rcMenu.IsRectEmpty(); })) << "no first paint";
    const std::string before = store.ReadFile();

    SetPicture(panel, Anchored(panel, {"aa"}));
    panel.m_nScore = 40;
    ClickCell(panel, 11, 12);
    ClickCell(panel, 11, 12);
    ASSERT_EQ(panel.m_nBestScores[MovingTypeStardard], 42) << "the game ended";
    EXPECT_EQ(store.ReadFile(), before) << "saved inside the click";
    ASSERT_TRUE(WaitFor([&] { return store.ReadFile() != before; })) << "never saved";
    EXPECT_NE(store.ReadFile().find("\"MovingTypeStardard\"=dword:0000002a\n"), std::string::npos)
        << store.ReadFile();
    EXPECT_NE(store.ReadFile().find("\"MovingTypeBigMoving\"=dword:00000000\n"), std::string::npos)
        << "all four in the one save";
}

TEST(PanelStore, TheExitSaveNeverLowersWhatAnotherWindowStored) {
    PrivateStore store;
    {
        PanelHost mine;
        mine.Panel().m_nBestScores[MovingTypeStardard] = 5;
        {
            // Another window, started later, ends first with a better best.
            PanelHost other;
            other.Panel().m_nBestScores[MovingTypeMoving] = 1180;
            other.Panel().m_nBestScores[MovingTypeStardard] = 3;
        }
    }
    PanelHost next;
    EXPECT_EQ(next.Panel().m_nBestScores[MovingTypeStardard], 5);
    EXPECT_EQ(next.Panel().m_nBestScores[MovingTypeMoving], 1180);
}

TEST(PanelStore, AStoredNumberAboveTheLargestScoreShowsAsItAndIsKept) {
    PrivateStore store;
    store.WriteFile("REGEDIT4\n\n" + kKey + "\n\"MovingTypeBigMoving\"=dword:fffffff0\n");
    {
        PanelHost host;
        EXPECT_EQ(host.Panel().m_nBestScores[MovingTypeBigMoving], INT32_MAX);
    }
    EXPECT_NE(store.ReadFile().find("\"MovingTypeBigMoving\"=dword:fffffff0\n"), std::string::npos)
        << store.ReadFile();
}
