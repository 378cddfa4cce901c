#include "game/soundcue.h"

// Silent until the sound output lands.
void PlayPopCue() {}
void PlayBackgroundCue() {}
