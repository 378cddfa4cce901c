// WAVE files made to order, the samples of the game's own sounds, and searches
// in what a recording caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

using Bytes = std::vector<uint8_t>;
inline constexpr size_t npos = static_cast<size_t>(-1);

struct WaveParts {
    int nChannels = 1;
    int nRate = 22050;
    int nBits = 8;
    Bytes samples;
    bool bFmt = true;
    bool bData = true;
    Bytes extraChunks; // whole chunks placed between "fmt " and "data"
};
Bytes MakeWave(const WaveParts& parts);

// A loop of u8 samples that never holds the value of silence, so that where it
// starts and stops shows in a recording: a rising ramp of nSamples steps.
Bytes RampSamples(size_t nSamples);

// The samples of a resource of the program, as stored.
Bytes ResourceSamples(int nId);

// The first byte from nFrom on that is not silence (0x80 for 8-bit samples, 0 for
// 16-bit ones), or npos.
size_t FirstSound(const Bytes& bytes, uint8_t silence, size_t nFrom = 0);
// Where needle next appears in haystack from nFrom on, or npos.
size_t Find(const Bytes& haystack, const Bytes& needle, size_t nFrom = 0);

} // namespace soundtest
