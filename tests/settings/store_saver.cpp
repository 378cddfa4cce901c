// Saves the four values in a loop until it is killed, as the game's save does:
// each round one more than the stored number, all four alike. Writes one byte
// to the descriptor given as its argument once the first round begins.
#include <unistd.h>

#include <cstdlib>

#include "store_support.h"

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    DWORD k = CRegkeyManager().Read("MovingTypeStardard");
    const int fd = std::atoi(argv[1]);
    if (::write(fd, "r", 1) != 1)
        return 2;
    for (;;) {
        ++k;
        ztest::SaveFour({k, k, k, k});
    }
}
