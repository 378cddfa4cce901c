// A small saver of the store tests, saving as the game's saves do.
//   store_saver <fd>: saves the four values in a loop until it is killed, each
//     round one more than the stored number, all four alike; writes one byte
//     to the descriptor fd once the first round begins.
//   store_saver once|end <v1> <v2> <v3> <v4>: saves the four values once, never
//     lowering a stored one, as the game's save at exit (once) or at a game
//     end (end) does, and exits 0 when they are saved, 1 when not (the store's
//     warnings on stderr).
//   store_saver read: prints the four values a start reads.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store_support.h"

int main(int argc, char** argv) {
    const bool bEnd = argc == 6 && std::strcmp(argv[1], "end") == 0;
    if (argc == 6 && (bEnd || std::strcmp(argv[1], "once") == 0)) {
        DWORD v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = static_cast<DWORD>(std::strtoul(argv[2 + i], nullptr, 0));
        return ztest::SaveFour(v,
                               bEnd ? zplat::RegistryBatch::kGameEnd : zplat::RegistryBatch::kExit)
                   ? 0
                   : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "read") == 0) {
        CRegkeyManager regmgr;
        for (const char* name : ztest::kNames)
            std::printf("%u ", static_cast<unsigned>(regmgr.Read(name)));
        std::printf("\n");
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
