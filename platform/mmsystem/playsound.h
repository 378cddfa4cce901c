// Resource sounds: the game's cues. A sound starts at once and plays on the
// sound output's own thread; one sound plays at a time for the whole program,
// so each start stops the sound that is playing.
#pragma once

#include "platform/base/types.h"
#include "platform/mmsystem/soundoutput.h"
#include "platform/window/resource.h"

enum : DWORD {
    SND_ASYNC = 0x0001,    // return at once (every sound here plays that way)
    SND_LOOP = 0x0008,     // play over and over until another sound replaces it
    SND_RESOURCE = 0x0004, // the sound is the WAVE resource nResourceId of hModule
};

// Plays the WAVE resource in its own stored format. Answers FALSE, with a trace
// line, when the resource is missing or is no playable WAVE, or when there is no
// sound server; the game never looks at the answer and goes on either way.
BOOL PlaySound(int nResourceId, HMODULE hModule, DWORD fdwSound);

namespace zplat {

// Test seam: while set, every PlaySound call is reported here first, with its
// resource and flags, whether it then plays or not.
using PlaySoundObserver = void (*)(void* pContext, int nResourceId, DWORD fdwSound);
void SetPlaySoundObserver(PlaySoundObserver pObserver, void* pContext);

} // namespace zplat
