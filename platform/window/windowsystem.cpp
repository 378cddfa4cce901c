#include "platform/window/windowsystem.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <wayland-client.h>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace zplat {
namespace {

// One round trip to the compositor's registry: whether it offers
// xdg_wm_dialog_v1, through which a toolkit says which of its windows are
// dialogs and which of those are modal, so that the compositor places them
// over the window they belong to. The connection is the game's own and is
// closed before the toolkit opens its own.
bool CompositorOffersDialogPlacement() {
    // A socket handed down in WAYLAND_SOCKET can be taken once only: it is the toolkit's.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return false;
    wl_display* pDisplay = wl_display_connect(nullptr);
    if (!pDisplay) {
        qCDebug(lcApp) << "the Wayland display does not answer";
        return false;
    }
    bool bOffered = false;
    static const wl_registry_listener listener = {
        [](void* pData, wl_registry*, uint32_t, const char* pszInterface, uint32_t) {
            if (std::strcmp(pszInterface, "xdg_wm_dialog_v1") == 0)
                *static_cast<bool*>(pData) = true;
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* pRegistry = wl_display_get_registry(pDisplay);
    wl_registry_add_listener(pRegistry, &listener, &bOffered);
    const bool bAnswered = wl_display_roundtrip(pDisplay) >= 0;
    wl_registry_destroy(pRegistry);
    wl_display_disconnect(pDisplay);
    return bAnswered && bOffered;
}

std::string g_chosen;

bool NamesGnome(const QByteArray& desktops) {
    const QList<QByteArray> names = desktops.toLower().split(':');
    return names.contains("gnome");
}

} // namespace

const char* PlatformsFor(const WindowSystemFacts& facts, bool (*pfnOffersDialogPlacement)()) {
    // Elsewhere the toolkit's own choice stands: on KDE's Wayland it is a
    // Wayland client, placed and framed by the compositor.
    if (facts.bPlatformNamed || !facts.bGnome || !facts.bWayland)
        return "";
    // With no X server to go through, the game is a Wayland client.
    if (!facts.bX11)
        return "wayland";
    // GNOME's compositor places a Wayland client's dialog itself where the
    // toolkit says which windows are dialogs, over xdg_wm_dialog_v1: mutter 48
    // offers it, and Qt sends it from 6.8 on. Without it (mutter 43, Qt 6.4)
    // a modal dialog lands wherever a new window does, not over the game, and
    // the toolkit draws title bars that offer to maximise a window of fixed
    // size; through XWayland mutter frames the windows by their hints and the
    // game places its dialogs itself.
    const bool bToolkitSaysDialogs =
        facts.nQtMajor > 6 || (facts.nQtMajor == 6 && facts.nQtMinor >= 8);
    if (bToolkitSaysDialogs && pfnOffersDialogPlacement && pfnOffersDialogPlacement())
        return "wayland;xcb";
    // The other comes second: a DISPLAY that names no server that answers
    // leaves the game a Wayland client, not without a window.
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
    // The Qt the game runs with, which may be newer than the one it was built with.
    if (std::sscanf(qVersion(), "%d.%d", &facts.nQtMajor, &facts.nQtMinor) != 2)
        facts.nQtMajor = QT_VERSION_MAJOR, facts.nQtMinor = QT_VERSION_MINOR;
    const char* pszPlatforms = PlatformsFor(facts, CompositorOffersDialogPlacement);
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
