// The game's two sound cues. Both return at once; a sound that cannot be
// played is silently skipped.
#pragma once

// The pop of a removed group, once.
void PlayPopCue();
// The background music, looping from its beginning.
void PlayBackgroundCue();
