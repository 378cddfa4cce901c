// Plays a WAVE resource of the program straight on the wave-out device: the
// resource's samples go to the device as one buffer, which can be played again
// once the device has handed it back.
// No caller in the game: kept on purpose, see "Kept without a caller" in docs/architecture.md.
#pragma once

#include "platform/base/types.h"
#include "platform/mmsystem/mmio.h"
#include "platform/mmsystem/waveout.h"
#include "platform/window/resource.h"

class CRscWaveOut {
public:
    CRscWaveOut();
    virtual ~CRscWaveOut();

    CRscWaveOut(const CRscWaveOut&) = delete;
    CRscWaveOut& operator=(const CRscWaveOut&) = delete;

    // Opens the device and loads the resource into the first buffer. FALSE when
    // the player is open already, or on any failure (the player stays closed).
    BOOL Open(int nResourceId, HMODULE hModule);
    // Loads the WAVE resource and points the header at a copy of its samples.
    BOOL BuildWAVEHDR(int nResourceId, WAVEHDR* pWaveHdr);
    // Queues the first buffer, or buffer nIndex, on the device; nothing happens
    // when the player is closed or the index is out of range.
    void Play();
    void Play(UINT nIndex);

    // The device's completion callback: a finished buffer is unprepared, so that
    // Play can queue it again.
    static void WaveOutProc(HWAVEOUT hwo, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                            DWORD_PTR dwParam2);
    BOOL OnWaveOutDone(HWAVEOUT hwo, WAVEHDR* pWaveHdr);

protected:
    UINT m_nHeaders;
    HMODULE m_hModule;
    HWAVEOUT m_hWaveOut;
    WAVEHDR* m_pWaveHdrs;

private:
    void FreeHeaders();
};
