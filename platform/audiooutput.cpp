#include "platform/audiooutput.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/playsound.h"

namespace zplat::audio {

namespace {

// How long a server may take to answer before the output counts it as missing.
constexpr int kConnectTimeoutMs = 1000;
// Latency asked of the server: short, so that a pop follows the click at once.
constexpr pa_usec_t kTargetLatencyUs = 30 * PA_USEC_PER_MSEC;

// All of the output's state is plain data, so that nothing of it is destroyed
// while static objects of the game may still call in during the program's end.
struct OutputState {
    std::atomic<pa_threaded_mainloop*> pLoop;
    std::atomic<bool> bEnded; // the program is ending: no new thread, no calls
    pa_context* pContext;
    Link link;
    pa_time_event* pConnectTimer;
    bool bDeviceMissing; // test seam
    char szFailure[160];
};
constinit OutputState g{};
// Guards starting and ending the thread; never taken on the output thread.
constinit std::mutex g_startMutex;

pa_mainloop_api* Api() {
    return pa_threaded_mainloop_get_api(g.pLoop.load());
}

void SetFailure(const char* pszWhat, const char* pszDetail) {
    std::snprintf(g.szFailure, sizeof g.szFailure, "%s%s%s", pszWhat, pszDetail ? ": " : "",
                  pszDetail ? pszDetail : "");
}

void CancelConnectTimer() {
    if (g.pConnectTimer) {
        Api()->time_free(g.pConnectTimer);
        g.pConnectTimer = nullptr;
    }
}

// Forgets the connection: the players drop their streams first, then the
// context goes. bDelivering tells the wave-out devices whether they may still
// hand their buffers back to the game.
void DropConnection(bool bDelivering) {
    CancelConnectTimer();
    PlaySoundConnectionLost();
    WaveOutConnectionLost(bDelivering);
    if (pa_context* pContext = g.pContext) {
        g.pContext = nullptr;
        pa_context_set_state_callback(pContext, nullptr, nullptr);
        pa_context_disconnect(pContext);
        pa_context_unref(pContext);
    }
    g.link = Link::Down;
    Signal();
}

void OnContextState(pa_context* pContext, void*) {
    if (pContext != g.pContext)
        return;
    switch (pa_context_get_state(pContext)) {
    case PA_CONTEXT_READY:
        CancelConnectTimer();
        g.link = Link::Ready;
        g.szFailure[0] = '\0';
        PlaySoundConnectionReady();
        Signal();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        SetFailure("no sound server", pa_strerror(pa_context_errno(pContext)));
        DropConnection(true);
        break;
    default:
        break;
    }
}

void OnConnectTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*) {
    // The event is freed by DropConnection through CancelConnectTimer.
    if (g.link == Link::Connecting) {
        SetFailure("the sound server does not answer", nullptr);
        DropConnection(true);
    }
}

pa_time_event* NewTimer(int nMilliseconds, pa_time_event_cb_t cb, void* pUser) {
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(nMilliseconds) * PA_USEC_PER_MSEC);
    return Api()->time_new(Api(), &tv, cb, pUser);
}

// Ends the output when the program ends, playing or not: the players let go of
// their streams without calling back into the game, the connection is closed
// as the server expects, and the thread is joined, before the static objects
// of the program and of its libraries are destroyed.
void EndOutput() {
    pa_threaded_mainloop* pLoop = g.pLoop.load();
    if (pLoop && pa_threaded_mainloop_in_thread(pLoop)) {
        // The program ends from inside a callback: the thread cannot join itself.
        g.bEnded = true;
        return;
    }
    std::lock_guard<std::mutex> start(g_startMutex);
    g.bEnded = true;
    if (!pLoop)
        return;
    pa_threaded_mainloop_lock(pLoop);
    DropConnection(false);
    pa_threaded_mainloop_unlock(pLoop);
    pa_threaded_mainloop_stop(pLoop);
    g.pLoop = nullptr;
    pa_threaded_mainloop_free(pLoop);
}

pa_threaded_mainloop* StartOutput() {
    pa_threaded_mainloop* pLoop = pa_threaded_mainloop_new();
    if (!pLoop)
        return nullptr;
    pa_threaded_mainloop_set_name(pLoop, "zumpling-audio");
    if (pa_threaded_mainloop_start(pLoop) < 0) {
        pa_threaded_mainloop_free(pLoop);
        return nullptr;
    }
    static bool s_bEndRegistered = false;
    if (!s_bEndRegistered) {
        s_bEndRegistered = true;
        std::atexit(EndOutput);
    }
    return pLoop;
}

} // namespace

OutputLock::OutputLock() {
    pa_threaded_mainloop* pLoop = g.pLoop.load();
    if (pLoop && pa_threaded_mainloop_in_thread(pLoop)) {
        m_pLoop = pLoop;
        return;
    }
    std::lock_guard<std::mutex> start(g_startMutex);
    if (g.bEnded)
        return;
    pLoop = g.pLoop.load();
    if (!pLoop) {
        pLoop = StartOutput();
        if (!pLoop) {
            SetFailure("cannot start the sound output thread", nullptr);
            return;
        }
        g.pLoop = pLoop;
    }
    pa_threaded_mainloop_lock(pLoop);
    m_pLoop = pLoop;
    m_bLocked = true;
}

OutputLock::~OutputLock() {
    if (m_bLocked)
        pa_threaded_mainloop_unlock(m_pLoop);
}

Link Connect() {
    if (g.bDeviceMissing) {
        SetFailure("no audio device", nullptr);
        return Link::Down;
    }
    if (g.link != Link::Down)
        return g.link;
    pa_proplist* pProps = pa_proplist_new();
    pa_proplist_sets(pProps, PA_PROP_APPLICATION_NAME, "Zumpling");
    pa_proplist_sets(pProps, PA_PROP_APPLICATION_ICON_NAME, "zumpling");
    pa_proplist_sets(pProps, PA_PROP_MEDIA_ROLE, "game");
    g.pContext = pa_context_new_with_proplist(Api(), "Zumpling", pProps);
    pa_proplist_free(pProps);
    if (!g.pContext) {
        SetFailure("cannot create a sound server connection", nullptr);
        return Link::Down;
    }
    g.link = Link::Connecting;
    pa_context_set_state_callback(g.pContext, OnContextState, nullptr);
    g.pConnectTimer = NewTimer(kConnectTimeoutMs, OnConnectTimeout, nullptr);
    // A game never starts a sound server of its own.
    if (pa_context_connect(g.pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
        g.pContext) {
        SetFailure("no sound server", pa_strerror(pa_context_errno(g.pContext)));
        DropConnection(true);
    }
    return g.link;
}

Link ConnectAndWait(int nMilliseconds) {
    if (Connect() == Link::Connecting)
        WaitFor([] { return g.link != Link::Connecting; }, nMilliseconds);
    return g.link;
}

pa_context* Context() {
    return g.link == Link::Ready ? g.pContext : nullptr;
}

const char* FailureReason() {
    return g.szFailure[0] ? g.szFailure : "no sound output";
}

bool OnOutputThread() {
    pa_threaded_mainloop* pLoop = g.pLoop.load();
    return pLoop && pa_threaded_mainloop_in_thread(pLoop);
}

void Signal() {
    if (pa_threaded_mainloop* pLoop = g.pLoop.load())
        pa_threaded_mainloop_signal(pLoop, 0);
}

bool WaitFor(const std::function<bool()>& done, int nMilliseconds) {
    if (done() || OnOutputThread() || !g.pLoop.load())
        return done();
    bool bTimeUp = false;
    pa_time_event* pTimer = NewTimer(
        nMilliseconds,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* pUser) {
            *static_cast<bool*>(pUser) = true;
            Signal();
        },
        &bTimeUp);
    while (!done() && !bTimeUp)
        pa_threaded_mainloop_wait(g.pLoop.load());
    Api()->time_free(pTimer);
    return done();
}

void RunOnOutputThread(const std::function<void()>& fn) {
    if (OnOutputThread() || !g.pLoop.load()) {
        fn();
        return;
    }
    struct Job {
        const std::function<void()>* pFn;
        bool bDone;
    } job{&fn, false};
    Api()->defer_new(
        Api(),
        [](pa_mainloop_api* pApi, pa_defer_event* pEvent, void* pUser) {
            Job& j = *static_cast<Job*>(pUser);
            pApi->defer_free(pEvent);
            (*j.pFn)();
            j.bDone = true;
            Signal();
        },
        &job);
    while (!job.bDone)
        pa_threaded_mainloop_wait(g.pLoop.load());
}

namespace {

void EndStream(pa_stream* pStream) {
    pa_stream_set_state_callback(pStream, nullptr, nullptr);
    if (pa_stream_get_state(pStream) == PA_STREAM_READY)
        pa_stream_disconnect(pStream);
    pa_stream_unref(pStream);
}

void OnRetiredStreamState(pa_stream* pStream, void*) {
    if (pa_stream_get_state(pStream) != PA_STREAM_CREATING)
        EndStream(pStream);
}

} // namespace

void RetireStream(pa_stream* pStream) {
    pa_stream_set_write_callback(pStream, nullptr, nullptr);
    if (pa_stream_get_state(pStream) == PA_STREAM_CREATING)
        pa_stream_set_state_callback(pStream, OnRetiredStreamState, nullptr);
    else
        EndStream(pStream);
}

pa_proplist* NewStreamProperties(const char* pszName) {
    pa_proplist* pProps = pa_proplist_new();
    pa_proplist_sets(pProps, PA_PROP_MEDIA_NAME, pszName);
    pa_proplist_sets(pProps, PA_PROP_MEDIA_ROLE, "game");
    return pProps;
}

pa_buffer_attr LowLatencyBuffer(const pa_sample_spec& sampleFormat) {
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &sampleFormat));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    return attr;
}

} // namespace zplat::audio

namespace zplat {

void SetAudioDeviceMissing(bool bMissing) {
    audio::OutputLock lock;
    if (!lock)
        return;
    audio::g.bDeviceMissing = bMissing;
    if (bMissing)
        audio::RunOnOutputThread([] {
            audio::SetFailure("no audio device", nullptr);
            audio::DropConnection(true);
        });
}

} // namespace zplat
