// A fresh program's first pop, for bench_sound: the sound output is started as
// the window layer starts it once the first frame is painted, and the pop is
// asked for half a second later, as a player's first removal might come. Prints
// the moment of the PlaySound call on the system's monotonic clock, in
// nanoseconds, which the benchmark compares with the pop's arrival at the
// server. Not linked to the sound library, like the game.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/mmsystem/playsound.h"
#include "res/resource.h"

int main() {
    zplat::StartSoundOutput(); // the first frame has been painted
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto at = std::chrono::steady_clock::now();
    PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC);
    std::printf(
        "%lld\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count()));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the pop plays out
    return 0;
}
