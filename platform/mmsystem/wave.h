// Sample formats of WAVE data, and finding the samples in a RIFF WAVE file on memory.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

enum : WORD { WAVE_FORMAT_PCM = 1 };

// The format of a block of samples, as a device is opened with it.
struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0; // extra format bytes that follow; none for PCM
};

// The 16 bytes of a PCM "fmt " chunk, laid out as they are stored: packed to
// two bytes, so that the sample size follows the block alignment directly.
#pragma pack(push, 2)
struct WAVEFORMAT {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
};
struct PCMWAVEFORMAT {
    WAVEFORMAT wf;
    WORD wBitsPerSample;
};
#pragma pack(pop)
static_assert(sizeof(PCMWAVEFORMAT) == 16);

namespace zplat {

// The samples of a WAVE file held in memory: its format and where its "data"
// chunk lies, cut to whole frames. The data points into the caller's bytes.
struct WaveSound {
    WAVEFORMATEX format;
    const BYTE* pData = nullptr;
    size_t nBytes = 0;
};

// Formats the sound output plays: PCM, 8 or 16 bits, 1 to 8 channels.
bool IsPlayablePcm(const WAVEFORMATEX& format);

// Walks the RIFF structure to the "fmt " and "data" chunks. Returns null on
// success, or a short reason for a trace line.
const char* ParseWave(const void* pBytes, size_t nBytes, WaveSound& sound);

} // namespace zplat
