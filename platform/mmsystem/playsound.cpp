#include "platform/mmsystem/playsound.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/mmsystem/audiooutput.h"
#include "platform/mmsystem/wave.h"

namespace {

using zplat::audio::Pa;

// The one sound of the program. Its samples are a copy, so that it does not
// depend on where the resource bytes live or how long.
struct Sound {
    int nResourceId;
    bool bLoop;
    zplat::audio::PlaybackFormat format;
    std::vector<BYTE> samples;
    size_t nCursor = 0;
    pa_stream* pStream = nullptr;
    pa_operation* pDrain = nullptr;
};

// Touched only with the output's lock held.
constinit Sound* g_pCurrent = nullptr;
// The sound asked for while the sound library was still loading: it starts
// when the connection comes up, unless a later sound replaces it first.
constinit Sound* g_pPending = nullptr;
constinit std::mutex g_pendingMutex;

void DropPending() {
    Sound* pPending;
    {
        std::lock_guard<std::mutex> guard(g_pendingMutex);
        pPending = std::exchange(g_pPending, nullptr);
    }
    delete pPending;
}

void StopCurrent() {
    Sound* pSound = g_pCurrent;
    if (!pSound)
        return;
    g_pCurrent = nullptr;
    if (pSound->pDrain) {
        Pa().operation_cancel(pSound->pDrain);
        Pa().operation_unref(pSound->pDrain);
    }
    // Ending the stream cuts the sound off at once.
    if (pSound->pStream)
        zplat::audio::RetireStream(pSound->pStream);
    delete pSound;
}

void OnDrained(pa_stream* pStream, int, void* pUser) {
    Sound* pSound = static_cast<Sound*>(pUser);
    if (pSound != g_pCurrent || pSound->pStream != pStream)
        return;
    // The last sample has been played: the sound is over.
    zplat::audio::TraceStream(pStream, "drained");
    Pa().operation_unref(pSound->pDrain);
    pSound->pDrain = nullptr;
    StopCurrent();
}

// The server asks for more samples: a loop wraps round to its start without a
// gap, a single sound ends with a drain that lets it play out.
void OnWritable(pa_stream* pStream, size_t nBytes, void* pUser) {
    Sound* pSound = static_cast<Sound*>(pUser);
    if (pSound != g_pCurrent || pSound->pStream != pStream)
        return;
    const zplat::audio::PlaybackFormat& format = pSound->format;
    nBytes /= format.nWiden; // in bytes of the sound's own samples
    nBytes -= nBytes % format.nFrame;
    const size_t nTotal = pSound->samples.size();
    while (nBytes > 0 && pSound->nCursor < nTotal) {
        const size_t n = std::min(nBytes, nTotal - pSound->nCursor);
        if (zplat::audio::WriteSamples(pStream, format, pSound->samples.data() + pSound->nCursor,
                                       n) < 0)
            return;
        pSound->nCursor += n;
        nBytes -= n;
        if (pSound->bLoop && pSound->nCursor == nTotal)
            pSound->nCursor = 0;
    }
    if (!pSound->bLoop && pSound->nCursor == nTotal && !pSound->pDrain)
        pSound->pDrain = Pa().stream_drain(pStream, OnDrained, pSound);
}

// The server played the stream dry. A sound that is over has let go of its
// stream, so the current sound's stream running dry is a gap in it.
void OnUnderflow(pa_stream* pStream, void* pUser) {
    Sound* pSound = static_cast<Sound*>(pUser);
    if (pSound == g_pCurrent && pSound->pStream == pStream)
        zplat::audio::ReportUnderrun(pStream);
}

void OnStreamState(pa_stream* pStream, void* pUser) {
    Sound* pSound = static_cast<Sound*>(pUser);
    if (pSound != g_pCurrent || pSound->pStream != pStream)
        return;
    const pa_stream_state_t state = Pa().stream_get_state(pStream);
    if (state == PA_STREAM_READY)
        zplat::audio::TraceStream(pStream, "started");
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        zplat::audio::TraceStream(pStream, "failed");
        StopCurrent();
    }
}

// The current sound's stream while the server is still making it, in the given
// format: it has played nothing yet, so the next sound can take it over instead
// of asking for one more. Some servers (PipeWire) take a while over each new
// stream, and a burst of sounds would pile them up there. The stream keeps the
// buffer it was asked with: only a burst of starts within the server's making
// of one stream gives a loop a pop's short buffer, or a pop the loop's.
pa_stream* TakeStreamInTheMaking(const pa_sample_spec& sampleFormat) {
    Sound* pSound = g_pCurrent;
    if (!pSound || !pSound->pStream ||
        Pa().stream_get_state(pSound->pStream) != PA_STREAM_CREATING ||
        pSound->format.stream.format != sampleFormat.format ||
        pSound->format.stream.rate != sampleFormat.rate ||
        pSound->format.stream.channels != sampleFormat.channels)
        return nullptr;
    return std::exchange(pSound->pStream, nullptr);
}

// A loop is the background music, which plays on and must survive a busy
// machine; any other sound answers a click at once.
zplat::audio::Latency LatencyOf(bool bLoop) {
    return bLoop ? zplat::audio::Latency::Long : zplat::audio::Latency::Short;
}

void StartStream(Sound& sound) {
    sound.pStream =
        zplat::audio::OpenPlaybackStream(sound.format, "Zumpling sound", LatencyOf(sound.bLoop),
                                         OnStreamState, OnWritable, OnUnderflow, &sound);
    if (!sound.pStream)
        StopCurrent();
}

void OnConnectionReady() {
    // A sound asked for while the library was loading, or while the
    // connection was being made, starts now.
    Sound* pPending;
    {
        std::lock_guard<std::mutex> guard(g_pendingMutex);
        pPending = std::exchange(g_pPending, nullptr);
    }
    if (pPending) {
        StopCurrent();
        g_pCurrent = pPending;
    }
    if (g_pCurrent && !g_pCurrent->pStream)
        StartStream(*g_pCurrent);
}

void OnConnectionLost(bool) {
    DropPending();
    StopCurrent();
}

constexpr zplat::audio::OutputClient kClient{OnConnectionReady, OnConnectionLost};

} // namespace

namespace {
zplat::PlaySoundObserver g_pObserver = nullptr;
void* g_pObserverContext = nullptr;
} // namespace

void zplat::SetPlaySoundObserver(PlaySoundObserver pObserver, void* pContext) {
    g_pObserver = pObserver;
    g_pObserverContext = pContext;
}

BOOL PlaySound(int nResourceId, HMODULE hModule, DWORD fdwSound) {
    if (g_pObserver)
        g_pObserver(g_pObserverContext, nResourceId, fdwSound);
    if (!(fdwSound & SND_RESOURCE)) {
        TRACE("PlaySound(%d): only resource sounds are played\n", nResourceId);
        return FALSE;
    }
    HRSRC hInfo = FindResource(hModule, nResourceId, "WAVE");
    HGLOBAL hData = hInfo ? LoadResource(hModule, hInfo) : nullptr;
    const void* pBytes = hData ? LockResource(hData) : nullptr;
    if (!pBytes) {
        TRACE("PlaySound(%d): no such WAVE resource\n", nResourceId);
        return FALSE;
    }
    zplat::WaveSound wave;
    if (const char* pszError = zplat::ParseWave(pBytes, SizeofResource(hModule, hInfo), wave)) {
        TRACE("PlaySound(%d): %s\n", nResourceId, pszError);
        return FALSE;
    }

    auto* pSound = new Sound{nResourceId, (fdwSound & SND_LOOP) != 0,
                             zplat::audio::PlaybackFormatOf(wave.format),
                             std::vector<BYTE>(wave.pData, wave.pData + wave.nBytes)};
    zplat::audio::AddClient(kClient);
    {
        // Until the sound library is there, the sound waits for it; the click
        // that asked for it does not.
        std::lock_guard<std::mutex> guard(g_pendingMutex);
        if (zplat::audio::StartLoading() == zplat::audio::Library::Loading) {
            delete std::exchange(g_pPending, pSound);
            return TRUE;
        }
    }
    zplat::audio::OutputLock lock;
    if (!lock) {
        delete pSound;
        TRACE("PlaySound(%d): %s\n", nResourceId, zplat::audio::FailureReason());
        return FALSE;
    }
    DropPending();
    pa_stream* pTaken = TakeStreamInTheMaking(pSound->format.stream);
    StopCurrent();
    g_pCurrent = pSound;
    if (pTaken) {
        pSound->pStream = pTaken;
        Pa().stream_set_state_callback(pTaken, OnStreamState, pSound);
        Pa().stream_set_write_callback(pTaken, OnWritable, pSound);
        Pa().stream_set_underflow_callback(pTaken, OnUnderflow, pSound);
        return TRUE;
    }
    switch (zplat::audio::Connect()) {
    case zplat::audio::Link::Ready:
        StartStream(*pSound);
        if (g_pCurrent)
            return TRUE;
        TRACE("PlaySound(%d): the sound server refused the stream\n", nResourceId);
        return FALSE;
    case zplat::audio::Link::Connecting:
        return TRUE; // starts when the server answers
    case zplat::audio::Link::Down:
        break;
    }
    StopCurrent();
    TRACE("PlaySound(%d): %s\n", nResourceId, zplat::audio::FailureReason());
    return FALSE;
}
