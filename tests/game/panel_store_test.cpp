// The panel and the store: a new best is saved once the game-end frame is on
// screen, not inside the click, and never holds the window while another
// window saves; the exit save merges with what another window stored; a stored
// number above the largest score survives the save.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/bubble.h"
#include "support/panelhost.h"

using ztest::Anchored;
using ztest::ClickCell;
using ztest::PanelHost;
using ztest::Picture;
using ztest::PrivateStore;
using ztest::SetPicture;
using ztest::Show;

namespace {

// Waits for an event, with a deadline for a busy machine.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Whether another process holds the lock on the folder.
bool LockBusy(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool bBusy = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        ::close(fd);
    return bBusy;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pending files beside the store: values that wait for a window's save.
std::vector<std::string> Pending(const PrivateStore& store) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(store.Dir() + "/Zumpling"))
        if (e.path().filename().string().starts_with("registry.reg.pending-"))
            out.push_back(e.path().string());
    return out;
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

// Another window of the game is saving (it holds the store's lock) when this
// one's game ends with a new best: the window goes on answering while the
// other still holds the lock, the best waits beside the store, where a window
// started meanwhile reads it, and the next save puts it into the store itself.
TEST(PanelStore, AGameEndWhileAnotherWindowSavesNeverHoldsTheWindow) {
    PrivateStore store;
    PanelHost host;
    CZumplingPanel& panel = host.Panel();
    host.Widget()->show();
    ASSERT_TRUE(WaitFor([&] { return !panel.m_rcMenu.IsRectEmpty(); })) << "no first paint";
    const std::string before = store.ReadFile();

    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // Holds the lock on the store's folder until the test lets go.
        ::close(release[1]);
        const int fd = ::open((store.Dir() + "/Zumpling").c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "l", 1) != 1)
            _exit(1);
        char c;
        (void)::read(release[0], &c, 1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other window never took the lock";
    ::close(ready[0]);

    SetPicture(panel, Anchored(panel, {"aa"}));
    panel.m_nScore = 40;
    ClickCell(panel, 11, 12);
    ClickCell(panel, 11, 12);
    ASSERT_EQ(panel.m_nBestScores[MovingTypeStardard], 42) << "the game ended";

    // While the other window still holds the lock, the event loop turns and
    // a click is answered: had the save held the window, it would have given
    // up waiting and saved through the lock before either came.
    bool bRan = false;
    QTimer::singleShot(0, [&] { bRan = true; });
    ASSERT_TRUE(WaitFor([&] { return bRan; })) << "the event loop never turned after the game end";
    SetPicture(panel, Anchored(panel, {"bb", "ab"}));
    const CBubble& cell = panel.m_pBubbles[12 * panel.m_nCols + 11];
    const QPointF at(cell.m_nOffsetX + cell.m_nCenterX, cell.m_nOffsetY + cell.m_nCenterY);
    QCoreApplication::postEvent(
        host.Widget(), new QMouseEvent(QEvent::MouseButtonPress, at, host.Widget()->mapToGlobal(at),
                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    ASSERT_TRUE(WaitFor([&] { return Picture(panel).back().ends_with("aB"); }))
        << "the click was never answered\n"
        << Show(Picture(panel));
    EXPECT_TRUE(LockBusy(store.Dir() + "/Zumpling")) << "the other window let go too soon";
    EXPECT_EQ(store.ReadFile(), before) << "saved through another window's lock";

    // The best waits beside the store, where a window started now reads it.
    ASSERT_TRUE(WaitFor([&] { return Pending(store).size() == 1; })) << "no pending file";
    EXPECT_NE(Slurp(Pending(store)[0]).find("\"MovingTypeStardard\"=dword:0000002a\n"),
              std::string::npos)
        << Slurp(Pending(store)[0]);
    {
        PanelHost next;
        EXPECT_EQ(next.Panel().m_nBestScores[MovingTypeStardard], 42);
    }

    // The other window is done; this one's next save (its exit) folds the
    // pending files into the store.
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    panel.SaveBestScores();
    EXPECT_NE(store.ReadFile().find("\"MovingTypeStardard\"=dword:0000002a\n"), std::string::npos)
        << store.ReadFile();
    EXPECT_EQ(Pending(store), std::vector<std::string>{});
}

// The exit save that cannot save (a plain file where the store's folder
// should be) says that the best scores of this game could not be saved, and
// why; there is no later save to promise.
TEST(PanelStore, AnExitSaveThatFailsSaysTheBestScoresAreLost) {
    PrivateStore store;
    std::filesystem::remove_all(store.Dir() + "/Zumpling");
    std::ofstream(store.Dir() + "/Zumpling") << "not a folder";
    static std::string s_log;
    s_log.clear();
    const QtMessageHandler old =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
            if (ctx.category && std::string(ctx.category) == "zumpling.store")
                s_log += msg.toStdString() + "\n";
        });
    {
        PanelHost host;
        host.Panel().m_nBestScores[MovingTypeMoving] = 1180;
    }
    qInstallMessageHandler(old);
    EXPECT_NE(s_log.find("the best scores of this game could not be saved: cannot create the "
                         "folder " +
                         store.Dir() + "/Zumpling: a file is in its place"),
              std::string::npos)
        << s_log;
    EXPECT_EQ(s_log.find("next save"), std::string::npos) << s_log;
}
