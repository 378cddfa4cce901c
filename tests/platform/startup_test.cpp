// Work that waits for the first frame: it runs once a window has painted, after
// the paint has returned, in the order it was asked for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <string>

#include "platform/base/startup.h"
#include "platform/window/qtbridge.h"
#include "platform/window/wnd.h"

namespace {

class PaintingWnd : public CWnd {
public:
    int nPaints = 0;
    void OnPaint() override { ++nPaints; }
};

void ProcessEventsUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(RunAfterFirstFrame, WaitsForTheFirstPaintThenRunsInOrder) {
    std::string jobs;
    zplat::RunAfterFirstFrame([&] { jobs += "a;"; });
    zplat::RunAfterFirstFrame([&] {
        jobs += "b;";
        // Asked for while the others run: it runs in the same turn, after them.
        zplat::RunAfterFirstFrame([&] { jobs += "d;"; });
    });
    zplat::RunAfterFirstFrame([&] { jobs += "c;"; });
    QCoreApplication::processEvents();
    EXPECT_EQ(jobs, "") << "nothing has been painted yet";
    EXPECT_FALSE(zplat::IsFirstFramePainted());

    QWidget top;
    top.resize(40, 30);
    auto* pClient = new zplat::WndWidget(&top);
    pClient->setGeometry(0, 0, 40, 30);
    PaintingWnd wnd;
    zplat::AttachWidget(&wnd, pClient);
    QImage frame(40, 30, QImage::Format_ARGB32_Premultiplied);
    pClient->render(&frame);
    EXPECT_EQ(wnd.nPaints, 1);
    EXPECT_TRUE(zplat::IsFirstFramePainted());
    EXPECT_EQ(jobs, "") << "the jobs wait until the paint has returned";
    ProcessEventsUntil([&] { return jobs.size() >= 8; });
    EXPECT_EQ(jobs, "a;b;c;d;");

    // A job asked for after the first frame runs at the next turn of the event
    // loop; later frames run nothing again.
    zplat::RunAfterFirstFrame([&] { jobs += "e;"; });
    EXPECT_EQ(jobs, "a;b;c;d;");
    ProcessEventsUntil([&] { return jobs.size() >= 10; });
    pClient->render(&frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(wnd.nPaints, 2);
    EXPECT_EQ(jobs, "a;b;c;d;e;");
}

} // namespace
