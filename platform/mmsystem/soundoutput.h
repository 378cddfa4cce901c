// What the rest of the program sees of the sound output that PlaySound and the
// wave-out device share: when it starts, and the seams the tests use.
#pragma once

namespace zplat {

// Loads the sound library on a thread of its own, once; later calls do nothing.
// The sound output has it run after the program's first frame has been painted
// (RunAfterFirstFrame), so that nothing of the library is loaded before; a sound
// asked for earlier starts the load itself, and plays once the library and the
// server are there.
void StartSoundOutput();

// Test seam: the file the sound output loads as its sound library, in place of
// libpulse.so.0. Only before the output has started loading.
void SetSoundLibraryName(const char* pszFileName);

// Test seam: while set, the sound output behaves as on a machine without a sound
// server: what plays stops, and PlaySound and waveOutOpen fail at once.
void SetAudioDeviceMissing(bool bMissing);

// Test seam: how many times a stream of the sound output has run out of samples
// while playing (the server said so), since the program started. A machine too
// busy to give the output thread its turn makes a gap of silence so.
unsigned SoundUnderrunCount();

} // namespace zplat
