// A private sound server for one test, started and stopped through
// scripts/with-pulse.sh, and recordings of its null sink's monitor made with parec.
// The server is PulseAudio, or PipeWire with its PulseAudio service where
// ZUMPLING_SOUND_SERVER=pipewire (the tests' ".pipewire" copies).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace soundtest {

// The null sink's sample format. A stream of exactly this format reaches the
// monitor sample for sample.
struct SinkFormat {
    const char* pszFormat; // as pulseaudio names it: "u8", "s16le"
    int nRate;
    int nChannels;
};
inline constexpr SinkFormat kPopFormat{"u8", 22050, 1};
inline constexpr SinkFormat kBackgroundFormat{"s16le", 24000, 2};

// Whether the tests run against PipeWire.
bool UsesPipeWire();
// Why the sound server tests cannot run here, or empty when they can.
std::string MissingSoundTools();

// Runs a program to its end; its exit status, or -1 when it was killed by a
// signal or after nTimeoutMs.
int Run(const std::vector<std::string>& argv, int nTimeoutMs = 20000);
// Runs a program and answers what it wrote to stdout.
std::string Output(const std::vector<std::string>& argv);

class PulseServer {
public:
    // Starts a server and points this process's sound output at it.
    explicit PulseServer(SinkFormat format);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool Started() const { return m_bStarted; }
    SinkFormat Format() const { return m_format; }
    // The folder with the server's sockets and log.
    const std::string& Dir() const { return m_dir; }

    // Stops the server as a desktop session would, kills it as a crash would,
    // or brings it back on the same socket.
    void Stop();
    void Kill();
    bool Start();

    // Streams playing on the server now, of any client but the recordings.
    int SinkInputs() const;

private:
    SinkFormat m_format;
    std::string m_dir;
    bool m_bStarted = false;
};

class MonitorRecording {
public:
    // Starts parec on the monitor and waits until samples flow and, on
    // PipeWire, until each channel is linked; says on stderr what it saw when
    // that does not come.
    explicit MonitorRecording(const PulseServer& server);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    bool Started() const { return m_pid > 0; }
    // What has arrived so far.
    std::vector<uint8_t> Bytes() const;
    // Waits at most nTimeoutMs for done(bytes); says on stderr how much had
    // arrived when it gives up.
    bool WaitFor(const std::function<bool(const std::vector<uint8_t>&)>& done,
                 int nTimeoutMs = 30000) const;
    void Stop();

private:
    std::string m_path;
    int m_pid = -1;
};

// Runs a measurement that demands every sample of a sound, up to nTries times.
// A try during which the sound output reported an underrun (the machine was too
// busy to let it write in time, so a gap or a late sample says nothing of the
// player) does not count, pass or fail: it is said on stderr, with the failures
// it had, and the measurement is made again. The first try without an underrun
// counts: its failures are the test's, as they came. When every try was
// starved, the test is skipped, saying why.
void MeasureUnlessStarved(const std::function<void()>& measure, int nTries = 3);

} // namespace soundtest

// Skips a test that needs a sound server where the tools for one are missing.
#define SKIP_WITHOUT_SOUND_TOOLS()                                                                 \
    do {                                                                                           \
        if (const std::string why = ::soundtest::MissingSoundTools(); !why.empty())                \
            GTEST_SKIP() << why;                                                                   \
    } while (false)
