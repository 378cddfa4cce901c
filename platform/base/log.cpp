#include "platform/base/log.h"

#include <QTime>
#include <cstdarg>
#include <cstdio>

#include "platform/base/inputtrace.h"

// Warnings and above by default; debug and info only when switched on.
Q_LOGGING_CATEGORY(lcStore, "zumpling.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSound, "zumpling.sound", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStartup, "zumpling.startup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcText, "zumpling.text", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWindow, "zumpling.window", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInput, "zumpling.input", QtWarningMsg)

namespace zplat {

bool IsInputTraced() {
    return lcInput().isDebugEnabled();
}

void InputTrace(const char* fmt, ...) {
    if (!IsInputTraced())
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The time of day to the millisecond, as the desktop's own logs give it,
    // to put the game's lines beside the window manager's and a test's.
    qCDebug(lcInput, "%s %s", qPrintable(QTime::currentTime().toString(u"HH:mm:ss.zzz")), buf);
}

} // namespace zplat
