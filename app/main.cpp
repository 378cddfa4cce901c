#include "platform/registry/registry.h"
#include "platform/window/app.h"
#include "settings/regkeymanager.h"

int main(int argc, char** argv) {
    // The best scores are read while the toolkit connects to the display.
    zplat::PrefetchRegistryKey(HKEY_LOCAL_MACHINE, g_pszRegistryKey);
    return AfxWinMain(argc, argv);
}
