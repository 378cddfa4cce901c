// Work posted for after the next paint: it runs from the event loop once that
// paint is done, at once when the window is hidden, and never for a window
// object that has gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>
#include <string>

#include "platform/window/qtbridge.h"

namespace {

struct Recorder : CWnd {
    std::string* pLog;
    explicit Recorder(std::string* p) : pLog(p) {}
    void OnPaint() override { *pLog += "paint "; }
};

void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(WndPost, WorkRunsAfterTheNextPaintOrAtOnceWhenHidden) {
    std::string log;
    zplat::WndWidget widget(nullptr);
    widget.resize(50, 50);
    Recorder wnd(&log);
    zplat::AttachWidget(&wnd, &widget);

    wnd.PostAfterNextPaint([&] { log += "hidden "; });
    EXPECT_EQ(log, "") << "not inside the caller";
    Spin(50);
    EXPECT_EQ(log, "hidden ");

    widget.show();
    Spin(100);
    log.clear();
    wnd.Invalidate(FALSE);
    wnd.PostAfterNextPaint([&] { log += "work "; });
    EXPECT_EQ(log, "");
    Spin(100);
    EXPECT_EQ(log, "paint work ");
}

TEST(WndPost, WorkForAWindowThatWentIsDropped) {
    std::string log;
    zplat::WndWidget widget(nullptr);
    {
        Recorder wnd(&log);
        zplat::AttachWidget(&wnd, &widget);
        wnd.PostAfterNextPaint([&] { log += "work "; });
    }
    Spin(50);
    EXPECT_EQ(log, "");
}
