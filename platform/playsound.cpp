/*
 * Plays one WAVE resource at a time through PulseAudio, a new sound cutting off the one before.
 * PlaySound copies the samples into a Sound, makes it g_pCurrent and starts its stream, or leaves
 * that to PlaySoundConnectionReady while the connection is still being made. From then on the
 * stream's callbacks drive it: OnWritable feeds samples, OnDrained and OnStreamState end it. A
 * sound that has become current ends in StopCurrent, which frees it, so nothing may touch the
 * Sound after that call.
 */
#include "platform/playsound.h"

#include <algorithm>
#include <vector>

#include "platform/audiooutput.h"
#include "platform/wave.h"

namespace {

// The one sound of the program. Its samples are a copy, so that it does not
// depend on where the resource bytes live or how long.
struct Sound {
    int nResourceId;
    bool bLoop;
    pa_sample_spec sampleFormat;
    std::vector<BYTE> samples;
    size_t nCursor = 0;
    // Null while the sound waits for the connection; PlaySoundConnectionReady goes by this.
    pa_stream* pStream = nullptr;
    // Set once a single sound is written out whole, and keeps OnWritable from asking for a second
    // drain.
    pa_operation* pDrain = nullptr;
};

// Touched only with the output's lock held.
constinit Sound* g_pCurrent = nullptr;

// Clears g_pCurrent before taking anything down, so that a callback still arriving for this stream
// finds its sound no longer current and returns. The drain is cancelled because OnDrained must not
// run for a deleted Sound. With no current sound this does nothing, so calling it twice does no
// harm.
void StopCurrent() {
    Sound* pSound = g_pCurrent;
    if (!pSound)
        return;
    g_pCurrent = nullptr;
    if (pSound->pDrain) {
        pa_operation_cancel(pSound->pDrain);
        pa_operation_unref(pSound->pDrain);
    }
    // Ending the stream cuts the sound off at once.
    if (pSound->pStream)
        zplat::audio::RetireStream(pSound->pStream);
    delete pSound;
}

void OnDrained(pa_stream* pStream, int, void* pUser) {
    Sound* pSound = static_cast<Sound*>(pUser);
    // The pointer is compared before it is followed, since a Sound that is no longer current may
    // already be deleted.
    if (pSound != g_pCurrent || pSound->pStream != pStream)
        return;
    // The last sample has been played: the sound is over.
    pa_operation_unref(pSound->pDrain);
    // Cleared so that StopCurrent does not cancel and release the operation again.
    pSound->pDrain = nullptr;
    StopCurrent();
}

// The server asks for more samples: a loop wraps round to its start without a
// gap, a single sound ends with a drain that lets it play out.
void OnWritable(pa_stream* pStream, size_t nBytes, void* pUser) {
    Sound* pSound = static_cast<Sound*>(pUser);
    if (pSound != g_pCurrent || pSound->pStream != pStream)
        return;
    const size_t nFrame = pa_frame_size(&pSound->sampleFormat);
    // Only whole frames are written: in 16-bit stereo a frame is 4 bytes, so room for 1023 bytes
    // counts as 1020.
    nBytes -= nBytes % nFrame;
    const size_t nTotal = pSound->samples.size();
    while (nBytes > 0 && pSound->nCursor < nTotal) {
        // In a loop of 1000 bytes with the cursor at 900 and room for 300, the first pass writes
        // 100 and sets the cursor to 0, the second writes 200 and leaves it there.
        const size_t n = std::min(nBytes, nTotal - pSound->nCursor);
        // Without a free callback PulseAudio copies the bytes, so the Sound may be deleted before
        // they are played.
        if (pa_stream_write(pStream, pSound->samples.data() + pSound->nCursor, n, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0)
            return;
        pSound->nCursor += n;
        nBytes -= n;
        if (pSound->bLoop && pSound->nCursor == nTotal)
            pSound->nCursor = 0;
    }
    if (!pSound->bLoop && pSound->nCursor == nTotal && !pSound->pDrain)
        pSound->pDrain = pa_stream_drain(pStream, OnDrained, pSound);
}

void OnStreamState(pa_stream* pStream, void* pUser) {
    Sound* pSound = static_cast<Sound*>(pUser);
    if (pSound != g_pCurrent || pSound->pStream != pStream)
        return;
    const pa_stream_state_t state = pa_stream_get_state(pStream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        StopCurrent();
}

// The sound must be g_pCurrent, because each failure here ends in StopCurrent, which deletes it;
// callers learn of a failure by finding g_pCurrent null. Without a context the sound stays current
// and waits.
void StartStream(Sound& sound) {
    pa_context* pContext = zplat::audio::Context();
    if (!pContext)
        return;
    pa_proplist* pProps = zplat::audio::NewStreamProperties("Zumpling sound");
    sound.pStream = pa_stream_new_with_proplist(pContext, "Zumpling sound", &sound.sampleFormat,
                                                nullptr, pProps);
    pa_proplist_free(pProps);
    if (!sound.pStream) {
        StopCurrent();
        return;
    }
    pa_stream_set_state_callback(sound.pStream, OnStreamState, &sound);
    pa_stream_set_write_callback(sound.pStream, OnWritable, &sound);
    const pa_buffer_attr attr = zplat::audio::LowLatencyBuffer(sound.sampleFormat);
    if (pa_stream_connect_playback(sound.pStream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                   nullptr) < 0)
        StopCurrent();
}

pa_sample_spec PulseFormat(const WAVEFORMATEX& format) {
    pa_sample_spec sampleFormat;
    sampleFormat.format = format.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleFormat.rate = format.nSamplesPerSec;
    sampleFormat.channels = static_cast<uint8_t>(format.nChannels);
    return sampleFormat;
}

} // namespace

void PlaySoundConnectionReady() {
    // A sound asked for while the connection was being made starts now.
    if (g_pCurrent && !g_pCurrent->pStream)
        StartStream(*g_pCurrent);
}

// The sound is dropped, not paused: a loop does not resume when the connection comes back.
void PlaySoundConnectionLost() {
    StopCurrent();
}

namespace {
zplat::PlaySoundObserver g_pObserver = nullptr;
void* g_pObserverContext = nullptr;
} // namespace

void zplat::SetPlaySoundObserver(PlaySoundObserver pObserver, void* pContext) {
    g_pObserver = pObserver;
    g_pObserverContext = pContext;
}

BOOL PlaySound(int nResourceId, HMODULE hModule, DWORD fdwSound) {
    // The observer hears of each call, including those that fail below.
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

    auto* pSound = new Sound{nResourceId, (fdwSound & SND_LOOP) != 0, PulseFormat(wave.format),
                             std::vector<BYTE>(wave.pData, wave.pData + wave.nBytes)};
    zplat::audio::OutputLock lock;
    if (!lock) {
        delete pSound;
        TRACE("PlaySound(%d): %s\n", nResourceId, zplat::audio::FailureReason());
        return FALSE;
    }
    // The old sound plays on until here, so a missing or malformed resource does not silence it.
    StopCurrent();
    g_pCurrent = pSound;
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
