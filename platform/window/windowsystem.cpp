#include "platform/window/windowsystem.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QtGlobal>
#include <cstring>
#include <string>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace zplat {
namespace {

std::string g_chosen;

bool NamesGnome(const QByteArray& desktops) {
    const QList<QByteArray> names = desktops.toLower().split(':');
    return names.contains("gnome");
}

} // namespace

const char* PlatformsFor(const WindowSystemFacts& facts) {
    // Elsewhere the toolkit's own choice stands: on KDE's Wayland it is a
    // Wayland client, placed and framed by the compositor.
    if (facts.bPlatformNamed || !facts.bGnome || !facts.bWayland)
        return "";
    // With no X server to go through, the game is a Wayland client.
    if (!facts.bX11)
        return "wayland";
    // GNOME's compositor (mutter 43) puts a Wayland client's modal dialog
    // wherever it puts a new window, not over the window it belongs to, and
    // draws no title bars for the toolkit's windows: the toolkit draws its
    // own, which offer to maximise a window of fixed size and cut its title
    // short. Through XWayland mutter frames the windows by their hints and the
    // game places its dialogs itself. The other comes second: a DISPLAY that names no server that
    // answers leaves the game a Wayland client, not without a window.
    return "xcb;wayland";
}

const char* ChosenPlatforms() {
    return g_chosen.c_str();
}

void ChooseWindowSystem(int& argc, char**& argv) {
    if (argc < 1)
        return;
    WindowSystemFacts facts;
    facts.bPlatformNamed = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    for (int i = 1; i < argc && !facts.bPlatformNamed; ++i)
        facts.bPlatformNamed =
            std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
    facts.bGnome = NamesGnome(qgetenv("XDG_CURRENT_DESKTOP"));
    facts.bWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.bX11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const char* pszPlatforms = PlatformsFor(facts);
    if (!*pszPlatforms)
        return;
    qCDebug(lcApp) << "on GNOME on Wayland the game asks for the platforms" << pszPlatforms;

    // Kept for the life of the process: the toolkit holds on to argv.
    static std::string platforms;
    static std::vector<char*> args;
    static char szPlatformOption[] = "-platform";
    platforms = pszPlatforms;
    g_chosen = pszPlatforms;
    args.assign(argv, argv + argc);
    args.insert(args.begin() + 1, {szPlatformOption, platforms.data()});
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    argv = args.data();
}

} // namespace zplat
