// Which window system the game's windows go to.
#pragma once

namespace zplat {

// Settles, before the toolkit or any thread starts, which of the toolkit's
// platforms the game's windows are to use, and hands the choice to the
// toolkit as "-platform <list>" behind argv[0], a list such as
// "xcb;wayland": the toolkit tries them in that order and goes on to the next
// when one cannot open its display.
// Nothing is added where the player has named a platform (QT_QPA_PLATFORM or
// -platform), or where the session is not GNOME on Wayland. argc and argv then
// point to storage that lives for the rest of the process.
void ChooseWindowSystem(int& argc, char**& argv);

// The platforms ChooseWindowSystem handed to the toolkit, or "".
const char* ChosenPlatforms();

// The platforms the game asks for, as ChooseWindowSystem would hand them on
// (empty where it adds nothing), from the environment given and the toolkit's
// version; pfnOffersDialogPlacement answers whether the Wayland compositor
// places dialogs itself (xdg_wm_dialog_v1), and is asked only where it matters.
struct WindowSystemFacts {
    bool bPlatformNamed = false; // QT_QPA_PLATFORM set, or -platform given
    bool bGnome = false;         // XDG_CURRENT_DESKTOP names GNOME
    bool bWayland = false;       // WAYLAND_DISPLAY set
    bool bX11 = false;           // DISPLAY set
    int nQtMajor = 6, nQtMinor = 0;
};
const char* PlatformsFor(const WindowSystemFacts& facts, bool (*pfnOffersDialogPlacement)());

} // namespace zplat
