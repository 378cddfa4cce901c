// A small program that plays the game's sounds and exits, for the tests that
// need a whole process: exits while a sound plays, and captures of each sound.
//
//   sound_probe play <id> [loop] <hold-ms>   plays a resource, waits, returns from main
//   sound_probe waveout <id> <hold-ms>       plays a resource on a CRscWaveOut
//   sound_probe stress <seed>                a random run of starts and replacements
//                                            that ends in one of several ways
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "platform/mmsystem/playsound.h"
#include "res/resource.h"
#include "sound/rscwaveout.h"

namespace {

// How long the probe plays or waits between its calls, as asked on its
// command line: the time is the probe's input, not a wait for an event.
void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PlayPop() {
    PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC);
}
void PlayLoop() {
    PlaySound(IDR_WAVE_BACKGROUND, AfxGetResourceHandle(), SND_RESOURCE | SND_LOOP | SND_ASYNC);
}

// A player that lives until the static objects of the program are destroyed.
CRscWaveOut& StaticPlayer() {
    static CRscWaveOut s_player;
    return s_player;
}

int Stress(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    CRscWaveOut player;
    const int steps = 1 + pick(12);
    for (int i = 0; i < steps; ++i) {
        switch (pick(5)) {
        case 0:
        case 1:
            PlayPop();
            break;
        case 2:
            PlayLoop();
            break;
        case 3:
            if (player.Open(IDR_WAVE_POP, AfxGetResourceHandle()) || pick(2))
                player.Play();
            break;
        case 4:
            if (StaticPlayer().Open(IDR_WAVE_POP, AfxGetResourceHandle()) || pick(2))
                StaticPlayer().Play();
            break;
        }
        if (pick(3) == 0)
            Sleep(pick(40));
    }
    // Most runs end while something still plays.
    switch (pick(4)) {
    case 0:
        return 0;
    case 1:
        std::exit(0);
    case 2:
        PlayLoop();
        std::exit(0);
    default: {
        // The program ends from another thread while the loop plays.
        PlayLoop();
        std::thread([] { std::exit(0); }).join();
        return 0;
    }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "play" && (argc == 4 || argc == 5)) {
        const int id = std::atoi(argv[2]);
        const bool loop = argc == 5 && std::strcmp(argv[3], "loop") == 0;
        const BOOL ok = PlaySound(id, AfxGetResourceHandle(),
                                  SND_RESOURCE | SND_ASYNC | (loop ? DWORD{SND_LOOP} : DWORD{0}));
        Sleep(std::atoi(argv[argc - 1]));
        return ok ? 0 : 1;
    }
    if (mode == "waveout" && argc == 4) {
        CRscWaveOut player;
        if (!player.Open(std::atoi(argv[2]), AfxGetResourceHandle()))
            return 1;
        player.Play();
        Sleep(std::atoi(argv[3]));
        return 0;
    }
    if (mode == "stress" && argc == 3)
        return Stress(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    std::fprintf(stderr,
                 "usage: %s play <id> [loop] <hold-ms> | waveout <id> <hold-ms> | "
                 "stress <seed>\n",
                 argv[0]);
    return 2;
}
