// How long a pop takes from the PlaySound call to its first sample at the null
// sink's monitor of a private sound server, over many runs; and what the sound
// output holds before the game asks for a sound, after a pop and after the
// background. Run through `ninja bench_sound`, which starts the server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <malloc.h>
#include <pulse/pulseaudio.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmsystem/playsound.h"
#include "res/resource.h"

namespace {

using Clock = std::chrono::steady_clock;

// Records the monitor in the sink's own format, with short fragments, and notes
// when the first sound after an arming arrives.
class Recorder {
public:
    bool Start(const pa_sample_spec& format, pa_usec_t fragmentUs) {
        m_format = format;
        m_pLoop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(m_pLoop);
        pa_threaded_mainloop_lock(m_pLoop);
        m_pContext = pa_context_new(pa_threaded_mainloop_get_api(m_pLoop), "bench_sound recorder");
        pa_context_set_state_callback(
            m_pContext, [](pa_context*, void* p) { Signal(p); }, this);
        pa_context_connect(m_pContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (pa_context_get_state(m_pContext) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(m_pContext)))
            pa_threaded_mainloop_wait(m_pLoop);
        bool ok = pa_context_get_state(m_pContext) == PA_CONTEXT_READY;
        if (ok) {
            m_pStream = pa_stream_new(m_pContext, "bench_sound monitor", &m_format, nullptr);
            pa_stream_set_read_callback(m_pStream, OnRead, this);
            pa_stream_set_state_callback(
                m_pStream, [](pa_stream*, void* p) { Signal(p); }, this);
            pa_buffer_attr attr{};
            attr.maxlength = static_cast<uint32_t>(-1);
            attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragmentUs, &m_format));
            pa_stream_connect_record(m_pStream, "zumpling.monitor", &attr,
                                     PA_STREAM_ADJUST_LATENCY);
            while (pa_stream_get_state(m_pStream) == PA_STREAM_CREATING)
                pa_threaded_mainloop_wait(m_pLoop);
            ok = pa_stream_get_state(m_pStream) == PA_STREAM_READY;
        }
        pa_threaded_mainloop_unlock(m_pLoop);
        return ok;
    }

    void Arm() {
        m_bArmed = false;
        m_bHeard = false;
        m_bArmed = true;
    }
    bool Heard() const { return m_bHeard; }
    Clock::time_point HeardAt() const { return m_heardAt; }

private:
    static void Signal(void* p) {
        pa_threaded_mainloop_signal(static_cast<Recorder*>(p)->m_pLoop, 0);
    }

    static void OnRead(pa_stream* s, size_t, void* p) {
        auto* self = static_cast<Recorder*>(p);
        const void* data = nullptr;
        size_t n = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &n) == 0 && n > 0) {
            const auto now = Clock::now();
            // The moment the first sound reaches this recording: an upper bound
            // for its arrival at the monitor, late by one fragment at most.
            if (data && self->m_bArmed && !self->m_bHeard &&
                self->FirstSound(static_cast<const uint8_t*>(data), n) != n) {
                self->m_heardAt = now;
                self->m_bHeard = true;
            }
            pa_stream_drop(s);
        }
    }

    size_t FirstSound(const uint8_t* p, size_t n) const {
        if (m_format.format == PA_SAMPLE_U8) {
            for (size_t i = 0; i < n; ++i)
                if (p[i] > 0x82 || p[i] < 0x7e)
                    return i;
        } else {
            for (size_t i = 0; i + 1 < n; i += 2) {
                const int v = static_cast<int16_t>(p[i] | (p[i + 1] << 8));
                if (v > 256 || v < -256)
                    return i;
            }
        }
        return n;
    }

    pa_sample_spec m_format{};
    pa_threaded_mainloop* m_pLoop = nullptr;
    pa_context* m_pContext = nullptr;
    pa_stream* m_pStream = nullptr;
    std::atomic<bool> m_bArmed{false};
    std::atomic<bool> m_bHeard{false};
    Clock::time_point m_heardAt;
};

int Threads() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Clients of the server that call themselves Zumpling.
int GameClients() {
    FILE* p =
        popen("pactl list clients 2>/dev/null | grep -c 'application.name = \"Zumpling\"'", "r");
    int n = 0;
    if (p) {
        if (std::fscanf(p, "%d", &n) != 1)
            n = 0;
        pclose(p);
    }
    return n;
}

// Allocated bytes, including the large blocks malloc maps on their own.
size_t HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the first-pop program once: the latency of its pop, or a negative
// number when it was not heard.
double FirstPopOfAFreshProgram(Recorder& recorder, const char* pszProgram) {
    recorder.Arm();
    FILE* p = popen(pszProgram, "r");
    if (!p)
        return -1;
    long long nAt = 0;
    const bool bRead = std::fscanf(p, "%lld", &nAt) == 1;
    const auto start = Clock::time_point(std::chrono::nanoseconds(nAt));
    while (bRead && !recorder.Heard() && Clock::now() - start < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    pclose(p);
    if (!bRead || !recorder.Heard())
        return -1;
    return Ms(recorder.HeardAt() - start);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 100;
    // The recording's fragment: the sink renders no further ahead than its
    // quickest client allows, so this also sets how far ahead it renders.
    const int fragmentMs = argc > 2 ? std::atoi(argv[2]) : 10;
    // argv[3], when given: the first-pop program; argv[4]: how many fresh runs.
    pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 2};
    if (const char* f = std::getenv("ZUMPLING_PULSE_SINK_FORMAT");
        f && std::string(f).find("u8") != std::string::npos)
        format = {PA_SAMPLE_U8, 22050, 1};

    const char* pszServer = std::getenv("ZUMPLING_SOUND_SERVER");
    std::printf("server: %s; sink: %s %u Hz %u channel(s); monitor recorded in %d ms fragments\n",
                pszServer ? pszServer : "pulseaudio", pa_sample_format_to_string(format.format),
                format.rate, format.channels, fragmentMs);
    // Before any sound, and without a first frame: the library not loaded yet,
    // no output thread, no connection to the server.
    std::printf("before any sound: %d thread(s), %d Zumpling client(s) on the server\n", Threads(),
                GameClients());

    Recorder recorder;
    if (!recorder.Start(format, static_cast<pa_usec_t>(fragmentMs) * PA_USEC_PER_MSEC)) {
        std::fprintf(stderr, "cannot record the monitor (run through scripts/with-pulse.sh)\n");
        return 1;
    }
    const size_t heapRecorder = HeapBytes();
    const int threadsRecorder = Threads();

    std::vector<double> latencies;
    double cold = 0;
    int missed = 0;
    for (int i = 0; i <= runs; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(120)); // the last pop is over
        recorder.Arm();
        const auto start = Clock::now();
        PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC);
        while (!recorder.Heard() && Clock::now() - start < std::chrono::seconds(2))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!recorder.Heard()) {
            ++missed;
            continue;
        }
        const double ms = Ms(recorder.HeardAt() - start);
        if (i == 0) {
            cold = ms;
            std::printf("after the first pop: %+d thread(s), %d Zumpling client(s), %+zd heap "
                        "bytes\n",
                        Threads() - threadsRecorder, GameClients(),
                        static_cast<ptrdiff_t>(HeapBytes() - heapRecorder));
        } else {
            latencies.push_back(ms);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    const size_t heapPopOver = HeapBytes();
    const BOOL bLoop =
        PlaySound(IDR_WAVE_BACKGROUND, AfxGetResourceHandle(), SND_RESOURCE | SND_LOOP | SND_ASYNC);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("while the background plays (%s): %+zd heap bytes (its samples)\n",
                bLoop ? "started" : "refused", static_cast<ptrdiff_t>(HeapBytes() - heapPopOver));
    PlaySound(IDR_WAVE_POP, AfxGetResourceHandle(), SND_RESOURCE | SND_ASYNC);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("after a pop cut it: %+zd heap bytes\n",
                static_cast<ptrdiff_t>(HeapBytes() - heapPopOver));

    if (latencies.empty()) {
        std::fprintf(stderr, "no pop was heard\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double q) {
        return latencies[std::min(latencies.size() - 1, static_cast<size_t>(q * latencies.size()))];
    };
    std::printf("pop latency, PlaySound to first sample at the monitor, %zu runs (%d missed):\n",
                latencies.size(), missed);
    std::printf("  this program's first call (loads the library and connects): %.2f ms\n", cold);
    std::printf("  min %.2f  median %.2f  p90 %.2f  max %.2f ms: goal (median under 30 ms) %s\n",
                latencies.front(), pct(0.5), pct(0.9), latencies.back(),
                pct(0.5) < 30.0 ? "met" : "MISSED");

    // A fresh program, like the game, loads the library once its first frame
    // is painted; its first pop comes half a second later.
    if (argc > 3) {
        const int freshRuns = argc > 4 ? std::atoi(argv[4]) : 10;
        std::vector<double> first;
        int firstMissed = 0;
        for (int i = 0; i < freshRuns; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            const double ms = FirstPopOfAFreshProgram(recorder, argv[3]);
            if (ms < 0)
                ++firstMissed;
            else
                first.push_back(ms);
        }
        if (first.empty()) {
            std::fprintf(stderr, "no first pop of a fresh program was heard\n");
            return 1;
        }
        const double steady = pct(0.5);
        const double median = Median(first);
        std::printf("first pop of a fresh program, 0.5 s after its first frame, %zu runs (%d "
                    "missed):\n",
                    first.size(), firstMissed);
        std::printf("  min %.2f  median %.2f  max %.2f ms, %.2fx the steady median: goal (at most "
                    "2x) %s\n",
                    *std::min_element(first.begin(), first.end()), median,
                    *std::max_element(first.begin(), first.end()), median / steady,
                    median <= 2 * steady ? "met" : "MISSED");
    }
    return 0;
}
