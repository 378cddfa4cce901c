#include "platform/mmsystem/audiooutput.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <pthread.h>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/startup.h"
#include "platform/mmsystem/soundoutput.h"

namespace zplat::audio {

namespace {

// How long a server may take to answer before the output counts it as missing.
constexpr int kConnectTimeoutMs = 1000;
// Latency asked of the server for a sound heard as the answer to a click: short,
// so that a pop follows the click at once.
constexpr pa_usec_t kShortLatencyUs = 30 * PA_USEC_PER_MSEC;
// For music that plays on, where no one hears when it started: a buffer that
// outlasts the output thread waiting its turn on a busy machine, so that the
// music does not drop out. Stopping it still cuts it off at once, as the
// stream ends.
constexpr pa_usec_t kLongLatencyUs = 1000 * PA_USEC_PER_MSEC;

// The players that have registered; a few at most.
constexpr int kMaxClients = 4;

// Where the library stands: not asked for yet, then as Library says.
enum LibraryState : int { kNotStarted, kLoading, kLoaded, kMissing };

// All of the output's state is plain data, so that nothing of it is destroyed
// while static objects of the game may still call in during the program's end.
struct OutputState {
    std::atomic<int> library{kNotStarted}; // a LibraryState
    std::atomic<pa_threaded_mainloop*> pLoop;
    std::atomic<bool> bEnded;         // the program is ending: no new thread, no calls
    std::atomic<bool> bDeviceMissing; // test seam
    std::atomic<const OutputClient*> clients[kMaxClients];
    const char* pszLibrary = "libpulse.so.0"; // test seam
    pa_context* pContext;
    Link link;
    pa_time_event* pConnectTimer;
    bool bWasReady; // the server answered once: a later connection is its return
    char szFailure[256];
};
constinit OutputState g{};
// The library's entry points, filled in by the loader before it says Loaded.
constinit PulseLib g_pa{};
// Guards starting and ending the thread; never taken on the output thread.
constinit std::mutex g_startMutex;
// The underruns the server has reported, of any stream.
constinit std::atomic<unsigned> g_nUnderruns{0};

template <typename F> void ForEachClient(F&& f) {
    for (auto& slot : g.clients)
        if (const OutputClient* pClient = slot.load(std::memory_order_acquire))
            f(*pClient);
}

pa_mainloop_api* Api() {
    return Pa().threaded_mainloop_get_api(g.pLoop.load());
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
// context goes. bDelivering tells the players whether they may still call back
// into the game.
void DropConnection(bool bDelivering) {
    CancelConnectTimer();
    ForEachClient([bDelivering](const OutputClient& c) { c.pfnLost(bDelivering); });
    if (pa_context* pContext = g.pContext) {
        g.pContext = nullptr;
        Pa().context_set_state_callback(pContext, nullptr, nullptr);
        Pa().context_disconnect(pContext);
        Pa().context_unref(pContext);
    }
    g.link = Link::Down;
    Signal();
}

void OnContextState(pa_context* pContext, void*) {
    if (pContext != g.pContext)
        return;
    switch (Pa().context_get_state(pContext)) {
    case PA_CONTEXT_READY:
        CancelConnectTimer();
        if (lcSound().isDebugEnabled()) {
            const char* pszServer = Pa().context_get_server(pContext);
            qCDebug(lcSound, "%s at %s", g.bWasReady ? "sound server back" : "sound server found",
                    pszServer ? pszServer : "its default address");
        }
        g.bWasReady = true;
        g.link = Link::Ready;
        g.szFailure[0] = '\0';
        ForEachClient([](const OutputClient& c) { c.pfnReady(); });
        Signal();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        SetFailure("no sound server", Pa().strerror(Pa().context_errno(pContext)));
        qCDebug(lcSound, "%s (%s)", g.link == Link::Ready ? "sound server lost" : "no sound server",
                Pa().strerror(Pa().context_errno(pContext)));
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
        qCDebug(lcSound, "no sound server (it does not answer within %d ms)", kConnectTimeoutMs);
        DropConnection(true);
    }
}

pa_time_event* NewTimer(int nMilliseconds, pa_time_event_cb_t cb, void* pUser) {
    struct timeval tv;
    Pa().gettimeofday(&tv);
    Pa().timeval_add(&tv, static_cast<pa_usec_t>(nMilliseconds) * PA_USEC_PER_MSEC);
    return Api()->time_new(Api(), &tv, cb, pUser);
}

// Waits while the loader thread is at work.
void WaitForLibrary() {
    for (int state = g.library.load(); state == kLoading; state = g.library.load())
        g.library.wait(state);
}

void Publish(LibraryState state) {
    g.library.store(state, std::memory_order_release);
    g.library.notify_all();
}

// Ends the output when the program ends, playing or not: the players let go of
// their streams without calling back into the game, the connection is closed
// as the server expects, and the thread is joined, before the static objects
// of the program and of its libraries are destroyed.
void EndOutput() {
    pa_threaded_mainloop* pLoop = g.pLoop.load();
    if (pLoop && Pa().threaded_mainloop_in_thread(pLoop)) {
        // The program ends from inside a callback: the thread cannot join itself.
        g.bEnded = true;
        return;
    }
    // A load under way is let finish: it is short, and the library stays.
    WaitForLibrary();
    std::lock_guard<std::mutex> start(g_startMutex);
    g.bEnded = true;
    pLoop = g.pLoop.load();
    if (!pLoop)
        return;
    Pa().threaded_mainloop_lock(pLoop);
    DropConnection(false);
    Pa().threaded_mainloop_unlock(pLoop);
    Pa().threaded_mainloop_stop(pLoop);
    g.pLoop = nullptr;
    Pa().threaded_mainloop_free(pLoop);
}

pa_threaded_mainloop* StartOutput() {
    pa_threaded_mainloop* pLoop = Pa().threaded_mainloop_new();
    if (!pLoop)
        return nullptr;
    Pa().threaded_mainloop_set_name(pLoop, "zumpling-audio");
    if (Pa().threaded_mainloop_start(pLoop) < 0) {
        Pa().threaded_mainloop_free(pLoop);
        return nullptr;
    }
    return pLoop;
}

// Opens the library and looks up every entry point; the reason on failure.
const char* OpenLibrary(char* pszWhy, size_t nWhy) {
    void* pHandle = dlopen(g.pszLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!pHandle) {
        const char* pszError = dlerror();
        std::snprintf(pszWhy, nWhy, "%s", pszError ? pszError : "refused");
        return pszWhy;
    }
#define ZPLAT_PULSE_LOOKUP(name)                                                                   \
    g_pa.name = reinterpret_cast<decltype(g_pa.name)>(dlsym(pHandle, "pa_" #name));                \
    if (!g_pa.name) {                                                                              \
        std::snprintf(pszWhy, nWhy, "it has no pa_" #name);                                        \
        return pszWhy;                                                                             \
    }
    ZPLAT_PULSE_FUNCTIONS(ZPLAT_PULSE_LOOKUP)
#undef ZPLAT_PULSE_LOOKUP
    return nullptr;
}

// The loader thread: loads the library, then connects at once, so that the
// first sound finds the server ready.
void* LoadInBackground(void*) {
    char szWhy[160];
    if (const char* pszWhy = OpenLibrary(szWhy, sizeof szWhy)) {
        qCWarning(lcSound, "The sound library %s cannot be loaded (%s): the game plays silently.",
                  g.pszLibrary, pszWhy);
        SetFailure("no sound library", pszWhy);
        Publish(kMissing);
        // What the players hold for the output is let go.
        ForEachClient([](const OutputClient& c) { c.pfnLost(true); });
        return nullptr;
    }
    qCDebug(lcSound, "sound library %s loaded", g.pszLibrary);
    Publish(kLoaded);
    OutputLock lock;
    if (lock)
        Connect();
    return nullptr;
}

} // namespace

const PulseLib& Pa() {
    return g_pa;
}

Library StartLoading() {
    int state = kNotStarted;
    if (g.library.compare_exchange_strong(state, kLoading)) {
        // The traces' category (and the toolkit's logging behind it) is made
        // here, before the output's end is registered, so that it outlives
        // that end and is never first made on the loader thread while the
        // program is already ending.
        (void)lcSound();
        // Registered from the thread that asks first, before any output exists.
        std::atexit(EndOutput);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        if (pthread_create(&thread, &attr, LoadInBackground, nullptr) != 0) {
            SetFailure("cannot start the sound library's loader", nullptr);
            Publish(kMissing);
        }
        pthread_attr_destroy(&attr);
        state = g.library.load(std::memory_order_acquire);
    }
    switch (state) {
    case kLoaded:
        return Library::Loaded;
    case kMissing:
        return Library::Missing;
    default:
        return Library::Loading;
    }
}

void AddClient(const OutputClient& client) {
    for (auto& slot : g.clients) {
        const OutputClient* pClient = nullptr;
        if (slot.compare_exchange_strong(pClient, &client) || pClient == &client)
            return;
    }
}

OutputLock::OutputLock() {
    pa_threaded_mainloop* pLoop = g.pLoop.load();
    if (pLoop && Pa().threaded_mainloop_in_thread(pLoop)) {
        m_pLoop = pLoop;
        return;
    }
    if (StartLoading() == Library::Loading)
        WaitForLibrary();
    if (g.library.load(std::memory_order_acquire) != kLoaded)
        return;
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
    Pa().threaded_mainloop_lock(pLoop);
    m_pLoop = pLoop;
    m_bLocked = true;
}

OutputLock::~OutputLock() {
    if (m_bLocked)
        Pa().threaded_mainloop_unlock(m_pLoop);
}

Link Connect() {
    if (g.bDeviceMissing) {
        SetFailure("no audio device", nullptr);
        return Link::Down;
    }
    if (g.link != Link::Down)
        return g.link;
    pa_proplist* pProps = Pa().proplist_new();
    Pa().proplist_sets(pProps, PA_PROP_APPLICATION_NAME, "Zumpling");
    Pa().proplist_sets(pProps, PA_PROP_APPLICATION_ICON_NAME, "zumpling");
    Pa().proplist_sets(pProps, PA_PROP_MEDIA_ROLE, "game");
    g.pContext = Pa().context_new_with_proplist(Api(), "Zumpling", pProps);
    Pa().proplist_free(pProps);
    if (!g.pContext) {
        SetFailure("cannot create a sound server connection", nullptr);
        return Link::Down;
    }
    g.link = Link::Connecting;
    qCDebug(lcSound, "connecting to the sound server");
    Pa().context_set_state_callback(g.pContext, OnContextState, nullptr);
    g.pConnectTimer = NewTimer(kConnectTimeoutMs, OnConnectTimeout, nullptr);
    // A game never starts a sound server of its own.
    if (Pa().context_connect(g.pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 &&
        g.pContext) {
        SetFailure("no sound server", Pa().strerror(Pa().context_errno(g.pContext)));
        qCDebug(lcSound, "%s", g.szFailure);
        DropConnection(true);
    }
    return g.link;
}

Link ConnectAndWait(int nMilliseconds) {
    if (Connect() == Link::Connecting)
        WaitFor([] { return g.link != Link::Connecting; }, nMilliseconds);
    return g.link;
}

const char* FailureReason() {
    return g.szFailure[0] ? g.szFailure : "no sound output";
}

bool OnOutputThread() {
    pa_threaded_mainloop* pLoop = g.pLoop.load();
    return pLoop && Pa().threaded_mainloop_in_thread(pLoop);
}

void Signal() {
    if (pa_threaded_mainloop* pLoop = g.pLoop.load())
        Pa().threaded_mainloop_signal(pLoop, 0);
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
        Pa().threaded_mainloop_wait(g.pLoop.load());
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
        Pa().threaded_mainloop_wait(g.pLoop.load());
}

namespace {

void EndStream(pa_stream* pStream) {
    Pa().stream_set_state_callback(pStream, nullptr, nullptr);
    if (Pa().stream_get_state(pStream) == PA_STREAM_READY)
        Pa().stream_disconnect(pStream);
    Pa().stream_unref(pStream);
}

void OnRetiredStreamState(pa_stream* pStream, void*) {
    if (Pa().stream_get_state(pStream) != PA_STREAM_CREATING)
        EndStream(pStream);
}

} // namespace

void TraceStream(pa_stream* pStream, const char* pszStep) {
    if (!g.bEnded && lcSound().isDebugEnabled()) {
        const pa_sample_spec* pSpec = Pa().stream_get_sample_spec(pStream);
        qCDebug(lcSound, "stream %u %s (%u Hz, %u channels)", Pa().stream_get_index(pStream),
                pszStep, pSpec ? pSpec->rate : 0u, pSpec ? unsigned{pSpec->channels} : 0u);
    }
}

void ReportUnderrun(pa_stream* pStream) {
    g_nUnderruns.fetch_add(1, std::memory_order_release);
    TraceStream(pStream, "ran out of samples while the sound went on (an underrun)");
}

void RetireStream(pa_stream* pStream) {
    TraceStream(pStream, "stopped");
    Pa().stream_set_write_callback(pStream, nullptr, nullptr);
    Pa().stream_set_underflow_callback(pStream, nullptr, nullptr);
    if (Pa().stream_get_state(pStream) == PA_STREAM_CREATING)
        Pa().stream_set_state_callback(pStream, OnRetiredStreamState, nullptr);
    else
        EndStream(pStream);
}

PlaybackFormat PlaybackFormatOf(const WAVEFORMATEX& format) {
    PlaybackFormat result;
    result.stream.format = PA_SAMPLE_S16LE;
    result.stream.rate = format.nSamplesPerSec;
    result.stream.channels = static_cast<uint8_t>(format.nChannels);
    result.nWiden = format.wBitsPerSample == 8 ? 2 : 1;
    result.nFrame = size_t{format.nChannels} * (format.wBitsPerSample / 8);
    return result;
}

int WriteSamples(pa_stream* pStream, const PlaybackFormat& format, const void* pSamples,
                 size_t nBytes, pa_seek_mode_t seek) {
    if (format.nWiden == 1)
        return Pa().stream_write(pStream, pSamples, nBytes, nullptr, 0, seek);
    const auto* pNarrow = static_cast<const uint8_t*>(pSamples);
    std::vector<int16_t> wide(nBytes);
    for (size_t i = 0; i < nBytes; ++i)
        wide[i] = static_cast<int16_t>((pNarrow[i] - 128) * 256);
    return Pa().stream_write(pStream, wide.data(), nBytes * 2, nullptr, 0, seek);
}

pa_stream* OpenPlaybackStream(const PlaybackFormat& format, const char* pszName, Latency latency,
                              pa_stream_notify_cb_t onState, pa_stream_request_cb_t onWritable,
                              pa_stream_notify_cb_t onUnderflow, void* pUser) {
    if (g.link != Link::Ready)
        return nullptr;
    pa_proplist* pProps = Pa().proplist_new();
    Pa().proplist_sets(pProps, PA_PROP_MEDIA_NAME, pszName);
    Pa().proplist_sets(pProps, PA_PROP_MEDIA_ROLE, "game");
    pa_stream* pStream =
        Pa().stream_new_with_proplist(g.pContext, pszName, &format.stream, nullptr, pProps);
    Pa().proplist_free(pProps);
    if (!pStream)
        return nullptr;
    Pa().stream_set_state_callback(pStream, onState, pUser);
    Pa().stream_set_write_callback(pStream, onWritable, pUser);
    Pa().stream_set_underflow_callback(pStream, onUnderflow, pUser);
    const pa_usec_t nLatencyUs = latency == Latency::Short ? kShortLatencyUs : kLongLatencyUs;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(Pa().usec_to_bytes(nLatencyUs, &format.stream));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    if (Pa().stream_connect_playback(pStream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr,
                                     nullptr) < 0) {
        Pa().stream_set_state_callback(pStream, nullptr, nullptr);
        Pa().stream_set_write_callback(pStream, nullptr, nullptr);
        Pa().stream_unref(pStream);
        qCDebug(lcSound, "a stream of %u Hz, %u channels cannot be opened", format.stream.rate,
                unsigned{format.stream.channels});
        return nullptr;
    }
    qCDebug(lcSound, "stream opened for %s: %u Hz, %u channels, 16-bit%s, %u ms of latency",
            pszName, format.stream.rate, unsigned{format.stream.channels},
            format.nWiden == 2 ? " (from 8-bit samples)" : "",
            static_cast<unsigned>(nLatencyUs / PA_USEC_PER_MSEC));
    return pStream;
}

} // namespace zplat::audio

namespace zplat {

void SetAudioDeviceMissing(bool bMissing) {
    audio::g.bDeviceMissing = bMissing;
    audio::OutputLock lock;
    if (lock && bMissing)
        audio::RunOnOutputThread([] {
            audio::SetFailure("no audio device", nullptr);
            audio::DropConnection(true);
        });
}

void StartSoundOutput() {
    audio::StartLoading();
}

unsigned SoundUnderrunCount() {
    return audio::g_nUnderruns.load(std::memory_order_acquire);
}

void SetSoundLibraryName(const char* pszFileName) {
    audio::g.pszLibrary = pszFileName;
}

namespace {
// The sound library loads once the program's first frame is on the screen, off
// the user-interface thread, so that nothing of it is loaded before. The output
// asks for its own start as the program loads; a program that plays no sound
// does not link this file, and starts nothing.
[[maybe_unused]] const bool g_bStartsAfterFirstFrame = (RunAfterFirstFrame(StartSoundOutput), true);
} // namespace

} // namespace zplat
