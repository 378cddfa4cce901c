#include "platform/window/app.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/base/language.h"
#include "platform/base/quitsignals.h"
#include "platform/base/startup.h"
#include "platform/window/dialog.h"
#include "platform/window/resource.h"
#include "platform/window/windowsystem.h"

Q_LOGGING_CATEGORY(lcApp, "zumpling.app", QtWarningMsg)

namespace {

CWinApp* g_pApp = nullptr;

// The handler the toolkit had before ours; every message we do not take goes on to it.
QtMessageHandler g_pNextHandler = nullptr;

void PassOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_pNextHandler) {
        g_pNextHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// One line of our own, in the application's category.
void SayWhyItEnds(QtMsgType type, const QString& message) {
    if ((type == QtWarningMsg && !lcApp().isWarningEnabled()) ||
        (type == QtCriticalMsg && !lcApp().isCriticalEnabled()))
        return;
    const QMessageLogContext context(__FILE__, __LINE__, Q_FUNC_INFO, lcApp().categoryName());
    PassOn(type, context, message);
}

[[noreturn]] void EndWithStatusOne() {
    std::fflush(stderr);
    // Nothing of the toolkit is torn down: its connection is gone and its
    // threads still run. Nor is anything saved here: the scores are stored as
    // each game ends, and this may run on the toolkit's event thread.
    ::_exit(1);
}

// Messages the toolkit writes while it connects to the display. They are held
// back until it has: when it cannot, one line of ours says so instead of its
// page of plugin lore and an abort.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};
std::mutex g_heldMutex;
std::vector<HeldMessage> g_held;

QString NoDisplayLine() {
    const bool bNoX = qEnvironmentVariableIsEmpty("DISPLAY");
    const bool bNoWayland = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (bNoX && bNoWayland && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return QStringLiteral(
            "No display to open the game's window on: neither DISPLAY nor WAYLAND_DISPLAY is set.");
    QString why;
    for (const HeldMessage& m : g_held)
        if (m.type != QtDebugMsg && m.type != QtInfoMsg) {
            why = m.text.trimmed();
            break;
        }
    if (why.isEmpty())
        why = QStringLiteral("the window system could not be reached");
    return QStringLiteral("Cannot open the game's window: %1.")
        .arg(why.section(QLatin1Char('\n'), 0, 0));
}

void HoldStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::lock_guard lock(g_heldMutex);
    if (type == QtFatalMsg) {
        SayWhyItEnds(QtCriticalMsg, NoDisplayLine());
        EndWithStatusOne();
    }
    g_held.push_back({type, QByteArray(context.file), QByteArray(context.function),
                      QByteArray(context.category), context.line, message});
}

// When the first of the platforms the game asked for could not open its
// display and the next one served, the toolkit's complaints about the first
// (that it could not connect, that the plugin could not be loaded) become
// traces, and one line of ours says what happened.
void ReleaseStartupMessages() {
    std::vector<HeldMessage> held;
    {
        std::lock_guard lock(g_heldMutex);
        held.swap(g_held);
    }
    const QString sFirst =
        QString::fromLatin1(zplat::ChosenPlatforms()).section(QLatin1Char(';'), 0, 0);
    const bool bFellBack = !sFirst.isEmpty() && QGuiApplication::platformName() != sFirst;
    if (bFellBack)
        SayWhyItEnds(QtWarningMsg,
                     sFirst == QLatin1String("xcb")
                         ? QStringLiteral("DISPLAY=%1 names no X server that answers; the game's "
                                          "windows are on Wayland.")
                               .arg(qEnvironmentVariable("DISPLAY"))
                         : QStringLiteral("The Wayland display %1 does not answer; the game's "
                                          "windows are on X11.")
                               .arg(qEnvironmentVariable("WAYLAND_DISPLAY")));
    for (const HeldMessage& m : held) {
        if (bFellBack && (m.category == "qt.qpa.plugin" ||
                          m.category.startsWith("qt.qpa." + sFirst.toLatin1()))) {
            qCDebug(lcApp).noquote() << QStringLiteral("while trying %1: %2").arg(sFirst, m.text);
            continue;
        }
        const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(),
                                         m.category.constData());
        PassOn(m.type, context, m.text);
    }
}

// The toolkit ends the process itself when the connection to the display
// breaks (the X server or the compositor went away): it warns and exits from
// deep inside its event handling, and says so only in these words.
bool IsDisplayLost(const QString& message) {
    return message.startsWith(QLatin1String("The X11 connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection broke")) ||
           message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}

void WatchDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && IsDisplayLost(message)) {
        SayWhyItEnds(QtWarningMsg,
                     QStringLiteral("The connection to the display was lost; the game ends. (%1)")
                         .arg(message));
        EndWithStatusOne();
    }
    PassOn(type, context, message);
}

void WatchQuitPipe(QApplication& app, int fd) {
    if (fd < 0)
        return;
    auto* pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, &app);
    QObject::connect(pNotifier, &QSocketNotifier::activated, &app, [fd] {
        char buf[16];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        zplat::QuitSignalNoticed();
        PostQuitMessage(0);
    });
}

// How long the toolkit's end may take once the game's is done.
constexpr std::chrono::seconds kToolkitEndLimit(5);

void SayToolkitEndHangs() {
    qCWarning(lcApp,
              "The toolkit did not finish closing the display connection within %lld s; the game "
              "ends without waiting for it.",
              static_cast<long long>(kToolkitEndLimit.count()));
}

} // namespace

CWinApp::CWinApp() {
    g_pApp = this;
}

CWinApp::~CWinApp() {
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    return FALSE;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return LoadIconResource(static_cast<int>(nIDResource));
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

HINSTANCE AfxGetInstanceHandle() {
    return AfxGetResourceHandle();
}

int AfxWinMain(int argc, char** argv) {
    zplat::StartupMark("main");
    CWinApp* pApp = AfxGetApp();
    ASSERT(pApp != nullptr);
    if (!pApp)
        return 1;
    pApp->m_bQuitPosted = FALSE;
    pApp->m_nExitCode = 0;

    // Taken before the toolkit starts, so that a signal while it connects is
    // not the end of the process but the end of the run.
    const int fdQuit = zplat::WatchQuitSignals();
    g_pNextHandler = qInstallMessageHandler(HoldStartupMessage);
    std::optional<QApplication> toolkit;
    QApplication& app = toolkit.emplace(argc, argv);
    zplat::StartupMark("connected to the display");
    qCDebug(lcApp) << "the game's windows are on the platform" << QGuiApplication::platformName();
    qInstallMessageHandler(WatchDisplay);
    ReleaseStartupMessages();

    WatchQuitPipe(app, fdQuit);
    QApplication::setApplicationName(QStringLiteral("Zumpling"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zumpling.Zumpling"));
    zplat::ChoosePlayerLanguage();
    QApplication::setQuitOnLastWindowClosed(false);
    // A signal that came while the toolkit started: the run ends before its
    // window shows, the scores untouched.
    if (zplat::QuitSignalled()) {
        zplat::QuitSignalNoticed();
        PostQuitMessage(0);
    }
    const BOOL bRun = pApp->InitInstance();
    if (bRun && !pApp->m_bQuitPosted)
        QApplication::exec();
    qInstallMessageHandler(g_pNextHandler);
    // The toolkit's end, its connection to the display closed. On Wayland it
    // may wait for ever on a thread of its own that waits in turn for a read
    // another one prepared and never made, more often on a busy machine; the
    // game is over by then, so a few seconds are all it gets.
    zplat::FinishWithin(kToolkitEndLimit, pApp->m_nExitCode, SayToolkitEndHangs,
                        [&toolkit] { toolkit.reset(); });
    return pApp->m_nExitCode;
}
