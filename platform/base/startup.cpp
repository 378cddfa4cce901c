#include "platform/base/startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <utility>
#include <vector>

#include "platform/base/log.h"

namespace zplat {

namespace {
// Started while the program's static objects are built, before main.
const QElapsedTimer& SinceLoad() {
    static const QElapsedTimer s_timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return s_timer;
}
[[maybe_unused]] const QElapsedTimer& g_loadTimer = SinceLoad();

bool g_bFirstFramePainted = false;

std::vector<std::function<void()>>& Pending() {
    static std::vector<std::function<void()>> s_jobs;
    return s_jobs;
}

void RunPending() {
    if (Pending().empty())
        return;
    // A job may add another; that one runs too, in turn.
    while (!Pending().empty()) {
        std::vector<std::function<void()>> jobs = std::exchange(Pending(), {});
        for (auto& fn : jobs)
            fn();
    }
    StartupMark("work after the first frame done");
}

void Queue() {
    // Queued, not called: the paint that ends the frame is still on the stack,
    // and the frame reaches the screen only once it has returned.
    if (QCoreApplication* pApp = QCoreApplication::instance())
        QMetaObject::invokeMethod(pApp, RunPending, Qt::QueuedConnection);
}
} // namespace

void StartupMark(const char* pszWhat) {
    if (lcStartup().isDebugEnabled())
        qCDebug(lcStartup, "%7.2f ms  %s", static_cast<double>(SinceLoad().nsecsElapsed()) / 1e6,
                pszWhat);
}

void RunAfterFirstFrame(std::function<void()> fn) {
    if (!fn)
        return;
    Pending().push_back(std::move(fn));
    if (g_bFirstFramePainted && Pending().size() == 1)
        Queue();
}

void NoteFramePainted() {
    if (g_bFirstFramePainted)
        return;
    g_bFirstFramePainted = true;
    StartupMark("first frame painted");
    if (!Pending().empty())
        Queue();
}

bool IsFirstFramePainted() {
    return g_bFirstFramePainted;
}

} // namespace zplat
