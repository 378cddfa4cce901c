#include "platform/registry/registry.h"
#include "platform/window/app.h"
#include "platform/window/windowsystem.h"
#include "settings/regkeymanager.h"

int main(int argc, char** argv) {
    // Settled while the game is still one thread: it reads the environment,
    // may ask the Wayland compositor what it offers, and decides the
    // toolkit's arguments.
    zplat::ChooseWindowSystem(argc, argv);
    // The best scores are read while the toolkit connects to the display.
    zplat::PrefetchRegistryKey(HKEY_LOCAL_MACHINE, g_pszRegistryKey);
    return AfxWinMain(argc, argv);
}
