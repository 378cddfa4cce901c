// The wave-out device: buffers of samples queued on the sound output and handed
// back, one WOM_DONE message each, when they have been played. The messages
// come on the sound output's own thread; inside the callback the device's own
// calls (such as waveOutUnprepareHeader) may be made.
// Only CRscWaveOut plays through it, and nothing calls that: kept on purpose, see "Kept
// without a caller" in docs/architecture.md.
#pragma once

#include <cstdint>

#include "platform/base/types.h"
#include "platform/mmsystem/mmresult.h"
#include "platform/mmsystem/wave.h"

using DWORD_PTR = uintptr_t;

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

// The default output device.
constexpr UINT WAVE_MAPPER = static_cast<UINT>(-1);

// How the device reports finished buffers.
enum : DWORD {
    CALLBACK_NULL = 0x00000,
    CALLBACK_FUNCTION = 0x30000, // dwCallback is a WaveOutCallback
};

// The device has finished with a buffer; dwParam1 is its WAVEHDR*.
constexpr UINT WOM_DONE = 0x3BD;

using WaveOutCallback = void (*)(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                                 DWORD_PTR dwParam2);

// One playback buffer. The caller owns the header and its data; both must stay
// in place from waveOutWrite until the device hands the buffer back.
struct WAVEHDR {
    char* lpData = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBytesRecorded = 0;
    DWORD_PTR dwUser = 0;
    DWORD dwFlags = 0;
    DWORD dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    DWORD_PTR reserved = 0;
};

enum : DWORD {
    WHDR_DONE = 0x01,     // the device has handed the buffer back
    WHDR_PREPARED = 0x02, // prepared for the device
    WHDR_INQUEUE = 0x04,  // queued on the device
};

// Opens the default device (WAVE_MAPPER) for a PCM format of 8 or 16 bits. Waits
// a moment at most for the sound server; without one it fails with
// MMSYSERR_NODRIVER.
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
// Stops playback and hands every queued buffer back (WOM_DONE for each, on the
// output thread) before it returns.
MMRESULT waveOutReset(HWAVEOUT hwo);
// Refuses with WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveOutClose(HWAVEOUT hwo);

namespace zplat {

// For tests: how many WOM_DONE messages the devices have sent so far.
unsigned WaveOutDoneCount();

} // namespace zplat
