#include "platform/window/app.h"
#include "platform/window/windowsystem.h"

int main(int argc, char** argv) {
    // Settled while the game is still one thread: it reads the environment,
    // may ask the Wayland compositor what it offers, and decides the
    // toolkit's arguments.
    zplat::ChooseWindowSystem(argc, argv);
    return AfxWinMain(argc, argv);
}
