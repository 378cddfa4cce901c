#include "platform/mmsystem/waveout.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "platform/mmsystem/audiooutput.h"

namespace {

using zplat::audio::Pa;

// How long waveOutOpen waits for the sound server and its stream, at most.
constexpr int kOpenWaitMs = 1000;

} // namespace

struct WaveOutDevice {
    WaveOutDevice* pNext = nullptr;
    WaveOutDevice* pPrev = nullptr;
    zplat::audio::PlaybackFormat format{};
    WaveOutCallback pfnCallback = nullptr;
    DWORD_PTR dwInstance = 0;
    pa_stream* pStream = nullptr;
    bool bDead = false; // the server went away, or the program is ending
    // Buffers queued and not yet handed back, in order. The first nWritten have
    // gone to the server whole; nOffset bytes of the next one have.
    std::deque<WAVEHDR*> queue;
    size_t nWritten = 0;
    size_t nOffset = 0;
    // A drain covering the first nDrainCovers buffers: when it completes, they
    // have been played.
    pa_operation* pDrain = nullptr;
    size_t nDrainCovers = 0;
    // A drain has completed since the last write: the stream has stopped.
    bool bDrained = false;
    // Buffers that waveOutReset is handing back on the output thread.
    size_t nReturning = 0;
};

namespace {

// The open devices. Plain data, touched with the output's lock held.
constinit WaveOutDevice* g_pDevices = nullptr;
constinit std::atomic<unsigned> g_nDoneMessages{0};

bool IsOpen(HWAVEOUT hwo) {
    for (WaveOutDevice* p = g_pDevices; p; p = p->pNext)
        if (p == hwo)
            return true;
    return false;
}

void Link(WaveOutDevice* pDevice) {
    pDevice->pNext = g_pDevices;
    if (g_pDevices)
        g_pDevices->pPrev = pDevice;
    g_pDevices = pDevice;
}

void Unlink(WaveOutDevice* pDevice) {
    if (pDevice->pPrev)
        pDevice->pPrev->pNext = pDevice->pNext;
    else
        g_pDevices = pDevice->pNext;
    if (pDevice->pNext)
        pDevice->pNext->pPrev = pDevice->pPrev;
    pDevice->pNext = pDevice->pPrev = nullptr;
}

void CancelDrain(WaveOutDevice& device) {
    if (device.pDrain) {
        Pa().operation_cancel(device.pDrain);
        Pa().operation_unref(device.pDrain);
        device.pDrain = nullptr;
    }
}

void DropStream(WaveOutDevice& device) {
    CancelDrain(device);
    if (pa_stream* pStream = device.pStream) {
        device.pStream = nullptr;
        zplat::audio::RetireStream(pStream);
    }
    device.nWritten = 0;
    device.nOffset = 0;
}

void MarkDone(WAVEHDR* pHeader) {
    pHeader->dwFlags = (pHeader->dwFlags & ~static_cast<DWORD>(WHDR_INQUEUE)) | WHDR_DONE;
}

// Hands one buffer back to the game. The callback may queue it again, reset or
// even close the device, so callers look at the device afresh afterwards.
void Deliver(WaveOutDevice* pDevice, WAVEHDR* pHeader) {
    MarkDone(pHeader);
    if (pDevice->pfnCallback)
        pDevice->pfnCallback(pDevice, WOM_DONE, pDevice->dwInstance,
                             reinterpret_cast<DWORD_PTR>(pHeader), 0);
    g_nDoneMessages.fetch_add(1, std::memory_order_release);
}

// Hands back the first nCount queued buffers, one at a time.
void CompleteFront(WaveOutDevice* pDevice, size_t nCount) {
    while (nCount-- > 0 && IsOpen(pDevice) && !pDevice->queue.empty()) {
        WAVEHDR* pHeader = pDevice->queue.front();
        pDevice->queue.pop_front();
        if (pDevice->nWritten > 0)
            --pDevice->nWritten;
        else
            pDevice->nOffset = 0;
        Deliver(pDevice, pHeader);
    }
}

void Fill(WaveOutDevice& device);

void OnDrained(pa_stream* pStream, int, void* pUser) {
    zplat::audio::TraceStream(pStream, "drained");
    WaveOutDevice* pDevice = static_cast<WaveOutDevice*>(pUser);
    Pa().operation_unref(pDevice->pDrain);
    pDevice->pDrain = nullptr;
    pDevice->bDrained = true;
    CompleteFront(pDevice, pDevice->nDrainCovers);
    if (IsOpen(pDevice))
        Fill(*pDevice);
}

// Writes queued samples as far as the server has room, and asks for a drain
// once everything queued has gone out, so that the server reports when the
// last buffer has been played.
void Fill(WaveOutDevice& device) {
    pa_stream* pStream = device.pStream;
    if (!pStream || Pa().stream_get_state(pStream) != PA_STREAM_READY)
        return;
    const size_t nFrame = device.format.nFrame;
    size_t nRoom = Pa().stream_writable_size(pStream);
    if (nRoom == static_cast<size_t>(-1))
        return;
    nRoom /= device.format.nWiden; // in bytes of the game's own samples
    nRoom -= nRoom % nFrame;
    while (nRoom > 0 && device.nWritten < device.queue.size()) {
        const WAVEHDR* pHeader = device.queue[device.nWritten];
        const size_t nLength = pHeader->dwBufferLength - pHeader->dwBufferLength % nFrame;
        const size_t n = std::min(nRoom, nLength - device.nOffset);
        // After a drain the server's read index may have run on past the
        // write index: the next buffer starts where the stream is playing.
        const pa_seek_mode_t seek = device.bDrained ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
        if (n > 0 && zplat::audio::WriteSamples(pStream, device.format,
                                                pHeader->lpData + device.nOffset, n, seek) < 0)
            return;
        device.bDrained = false;
        device.nOffset += n;
        nRoom -= n;
        if (device.nOffset == nLength) {
            ++device.nWritten;
            device.nOffset = 0;
        }
    }
    // A buffer shorter than one frame has nothing to write and is simply done.
    while (device.nWritten < device.queue.size() &&
           device.queue[device.nWritten]->dwBufferLength < nFrame)
        ++device.nWritten;
    if (!device.pDrain && device.nWritten > 0 && device.nWritten == device.queue.size()) {
        device.nDrainCovers = device.nWritten;
        device.pDrain = Pa().stream_drain(pStream, OnDrained, &device);
    }
}

void OnWritable(pa_stream*, size_t, void* pUser) {
    Fill(*static_cast<WaveOutDevice*>(pUser));
}

// The server played the stream dry. Once the queued buffers have played out (a
// drain came), or were handed back by a reset, the device is merely idle; with
// buffers still queued and no drain, the game's samples came late: a gap.
void OnUnderflow(pa_stream* pStream, void* pUser) {
    const WaveOutDevice& device = *static_cast<WaveOutDevice*>(pUser);
    if (device.pStream == pStream && !device.bDrained && !device.queue.empty())
        zplat::audio::ReportUnderrun(pStream);
}

// The device is gone for good: the server went away or the program ends. Its
// buffers are handed back, through the callback only while the game still runs.
void Kill(WaveOutDevice* pDevice, bool bDelivering) {
    DropStream(*pDevice);
    pDevice->bDead = true;
    if (bDelivering) {
        CompleteFront(pDevice, pDevice->queue.size());
        return;
    }
    for (WAVEHDR* pHeader : pDevice->queue)
        MarkDone(pHeader);
    pDevice->queue.clear();
}

void OnStreamState(pa_stream* pStream, void* pUser) {
    zplat::audio::Signal();
    WaveOutDevice* pDevice = static_cast<WaveOutDevice*>(pUser);
    const pa_stream_state_t state = Pa().stream_get_state(pStream);
    if (state == PA_STREAM_READY)
        zplat::audio::TraceStream(pStream, "started");
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) &&
        pDevice->pStream == pStream) {
        zplat::audio::TraceStream(pStream, "failed");
        Kill(pDevice, true);
    }
}

bool ValidHeader(const WAVEHDR* pwh, UINT cbwh) {
    return pwh && cbwh == sizeof(WAVEHDR);
}

void OnConnectionLost(bool bDelivering) {
    std::vector<WaveOutDevice*> devices;
    for (WaveOutDevice* p = g_pDevices; p; p = p->pNext)
        devices.push_back(p);
    for (WaveOutDevice* pDevice : devices)
        if (IsOpen(pDevice) && !pDevice->bDead)
            Kill(pDevice, bDelivering);
}

// An open device keeps its stream: a connection that comes up is of no news
// to it.
constexpr zplat::audio::OutputClient kClient{[] {}, OnConnectionLost};

} // namespace

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
    if (!phwo)
        return MMSYSERR_INVALPARAM;
    *phwo = nullptr;
    if (uDeviceID != WAVE_MAPPER)
        return MMSYSERR_BADDEVICEID;
    if (fdwOpen != CALLBACK_NULL && fdwOpen != CALLBACK_FUNCTION)
        return MMSYSERR_INVALFLAG;
    if (fdwOpen == CALLBACK_FUNCTION && !dwCallback)
        return MMSYSERR_INVALPARAM;
    if (!pwfx || !zplat::IsPlayablePcm(*pwfx))
        return WAVERR_BADFORMAT;

    zplat::audio::AddClient(kClient);
    zplat::audio::OutputLock lock;
    if (!lock || zplat::audio::OnOutputThread()) {
        TRACE("waveOutOpen: %s\n", lock ? "not from a device callback" : "no sound output");
        return MMSYSERR_NODRIVER;
    }
    if (zplat::audio::ConnectAndWait(kOpenWaitMs) != zplat::audio::Link::Ready) {
        TRACE("waveOutOpen: %s\n", zplat::audio::FailureReason());
        return MMSYSERR_NODRIVER;
    }

    auto* pDevice = new WaveOutDevice;
    pDevice->format = zplat::audio::PlaybackFormatOf(*pwfx);
    if (fdwOpen == CALLBACK_FUNCTION)
        pDevice->pfnCallback = reinterpret_cast<WaveOutCallback>(dwCallback);
    pDevice->dwInstance = dwInstance;
    Link(pDevice);
    pDevice->pStream = zplat::audio::OpenPlaybackStream(pDevice->format, "Zumpling wave-out",
                                                        zplat::audio::Latency::Short, OnStreamState,
                                                        OnWritable, OnUnderflow, pDevice);
    zplat::audio::WaitFor(
        [pDevice] {
            return !pDevice->pStream ||
                   Pa().stream_get_state(pDevice->pStream) != PA_STREAM_CREATING;
        },
        kOpenWaitMs);
    if (!pDevice->pStream || Pa().stream_get_state(pDevice->pStream) != PA_STREAM_READY) {
        TRACE("waveOutOpen: the sound server did not open a stream\n");
        DropStream(*pDevice);
        Unlink(pDevice);
        delete pDevice;
        return MMSYSERR_ERROR;
    }
    *phwo = pDevice;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    zplat::audio::OutputLock lock;
    if (!IsOpen(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!ValidHeader(pwh, cbwh) || !pwh->lpData || pwh->dwBufferLength == 0)
        return MMSYSERR_INVALPARAM;
    pwh->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    zplat::audio::OutputLock lock;
    if (!IsOpen(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!ValidHeader(pwh, cbwh))
        return MMSYSERR_INVALPARAM;
    if (pwh->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    pwh->dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) {
    zplat::audio::OutputLock lock;
    if (!IsOpen(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!ValidHeader(pwh, cbwh))
        return MMSYSERR_INVALPARAM;
    if (!(pwh->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (pwh->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (hwo->bDead)
        return MMSYSERR_NODRIVER;
    pwh->dwFlags = (pwh->dwFlags & ~static_cast<DWORD>(WHDR_DONE)) | WHDR_INQUEUE;
    hwo->queue.push_back(pwh);
    Fill(*hwo);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    zplat::audio::OutputLock lock;
    if (!IsOpen(hwo))
        return MMSYSERR_INVALHANDLE;
    if (hwo->queue.empty())
        return MMSYSERR_NOERROR;
    CancelDrain(*hwo);
    if (hwo->pStream && Pa().stream_get_state(hwo->pStream) == PA_STREAM_READY)
        if (pa_operation* pFlush = Pa().stream_flush(hwo->pStream, nullptr, nullptr))
            Pa().operation_unref(pFlush);
    // The buffers leave the queue now, so that nothing writes them again, and go
    // back to the game on the output thread, all of them before this returns.
    std::deque<WAVEHDR*> returning;
    returning.swap(hwo->queue);
    hwo->nWritten = 0;
    hwo->nOffset = 0;
    hwo->nReturning += returning.size();
    zplat::audio::RunOnOutputThread([hwo, &returning] {
        for (WAVEHDR* pHeader : returning) {
            --hwo->nReturning;
            Deliver(hwo, pHeader);
        }
    });
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    zplat::audio::OutputLock lock;
    if (!IsOpen(hwo))
        return MMSYSERR_INVALHANDLE;
    if (!hwo->queue.empty() || hwo->nReturning > 0)
        return WAVERR_STILLPLAYING;
    DropStream(*hwo);
    Unlink(hwo);
    delete hwo;
    return MMSYSERR_NOERROR;
}

namespace zplat {

unsigned WaveOutDoneCount() {
    return g_nDoneMessages.load(std::memory_order_acquire);
}

} // namespace zplat
