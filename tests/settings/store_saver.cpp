// A small saver of the store tests, saving as the game's save does.
//   store_saver <fd>: saves the four values in a loop until it is killed, each
//     round one more than the stored number, all four alike; writes one byte
//     to the descriptor fd once the first round begins.
//   store_saver once <v1> <v2> <v3> <v4>: saves the four values once, never
//     lowering a stored one, and exits (the store's warnings on stderr).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "store_support.h"

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "once") == 0) {
        DWORD v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = static_cast<DWORD>(std::strtoul(argv[2 + i], nullptr, 0));
        ztest::SaveFour(v);
        return 0;
    }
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
