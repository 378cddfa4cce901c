/*
 * Runs shell tools as child processes to give a test its own sound server and to capture what that
 * server plays. Spawning, waiting with a deadline and reading output are shared helpers under both
 * classes. A PulseServer must exist first, because it sets the environment variables that later
 * children and this process's sound output inherit. A MonitorRecording then has parec write raw
 * samples into a file, which its waits read again and again until a condition holds.
 * MeasureUnlessStarved wraps such a measurement and repeats it when the output ran dry.
 */
#include "support/pulse_server.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/mmsystem/playsound.h"
#include "platform/mmsystem/soundoutput.h"

extern char** environ;

namespace soundtest {

namespace {

using Clock = std::chrono::steady_clock;

// How long a wait for the sound server may take: tens of seconds, for a busy
// machine with two cores.
constexpr int kServerTimeoutMs = 150000; // with-pulse.sh gives each of its waits 40 s
constexpr int kRecordingTimeoutMs = 30000;

std::string Script() {
    return ZUMPLING_WITH_PULSE;
}

// Goes through sh because "command -v" is built into the shell. The name is pasted into the
// command line as it stands, so it must be a plain word.
bool OnPath(const char* pszProgram) {
    return Run({"sh", "-c", std::string("command -v ") + pszProgram + " >/dev/null"}) == 0;
}

// Starts a program without waiting and gives its pid, or -1 when it could not be started. Stdin is
// empty; a null pszStdout discards the output, while a null pszStderr leaves the child on this
// process's stderr.
pid_t Spawn(const std::vector<std::string>& argv, const char* pszStdout,
            const char* pszStderr = nullptr) {
    // These pointers borrow from argv's strings, which must stay alive until the spawn call has
    // returned.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, pszStdout ? pszStdout : "/dev/null",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (pszStderr)
        posix_spawn_file_actions_addopen(&actions, 2, pszStderr, O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
    pid_t pid = -1;
    // Looks the program up on PATH and hands on the current environment, which is how the
    // variables set by PulseServer reach the script, pactl and parec.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls every 2 ms, since waitpid itself has no timeout. Gives the exit status, or -1 when a
// signal ended the child or the deadline passed.
int Wait(pid_t pid, int nTimeoutMs, const std::string& what) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "%s did not end within %d s; killed\n", what.c_str(),
                         nTimeoutMs / 1000);
            kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this blocking wait ends soon; it reaps the child,
            // which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempDir() {
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and
    // afterwards holds the folder's real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "zumpling-sound.XXXXXX");
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

} // namespace

bool UsesPipeWire() {
    const char* pszKind = std::getenv("ZUMPLING_SOUND_SERVER");
    return pszKind && std::string(pszKind) == "pipewire";
}

std::string MissingSoundTools() {
    const std::vector<const char*> tools =
        UsesPipeWire() ? std::vector<const char*>{"pipewire",    "wireplumber", "pipewire-pulse",
                                                  "dbus-daemon", "pactl",       "parec"}
                       : std::vector<const char*>{"pulseaudio", "pactl", "parec"};
    for (const char* p : tools)
        if (!OnPath(p))
            return std::string(p) + " is not installed";
    return {};
}

int Run(const std::vector<std::string>& argv, int nTimeoutMs) {
    const pid_t pid = Spawn(argv, nullptr);
    return pid > 0 ? Wait(pid, nTimeoutMs, argv.front()) : -1;
}

// Collects stdout in a file, not a pipe, so a long output cannot fill a pipe and block the child
// while Wait polls. The exit status is not looked at: a failed program yields whatever it had
// written, perhaps nothing.
std::string Output(const std::vector<std::string>& argv) {
    const std::string dir = TempDir();
    const std::string path = dir + "/out";
    const pid_t pid = Spawn(argv, path.c_str());
    if (pid > 0)
        Wait(pid, 30000, argv.front());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(dir);
    return text.str();
}

namespace {

// The channel positions of a recording, as parec names them and as PipeWire
// names the ports that carry them.
struct Positions {
    const char* pszMap;
    std::vector<std::string> ports;
};
// Any count but 1 is taken as stereo. The order of the ports matches the order of the names in the
// map.
Positions PositionsOf(int nChannels) {
    if (nChannels == 1)
        return {"mono", {"MONO"}};
    return {"front-left,front-right", {"FL", "FR"}};
}

// The output ports of PipeWire's graph that feed each input port, from
// "pw-link -l": a port's name on a line of its own, then "  |<- <output>" for
// each link into it.
std::vector<std::pair<std::string, std::string>> LinksInto(const std::string& listing) {
    // Each pair is (input port, output port). After the line "rec:input_FL", the line "  |<-
    // zumpling:monitor_FL" gives ("rec:input_FL", "zumpling:monitor_FL"), the marker being 6
    // characters long. Other indented lines, such as links going out, are passed over and leave
    // the current port as it is.
    std::vector<std::pair<std::string, std::string>> links;
    std::istringstream lines(listing);
    std::string line;
    std::string port;
    while (std::getline(lines, line)) {
        if (line.rfind("  |<- ", 0) == 0)
            links.emplace_back(port, line.substr(6));
        else if (!line.empty() && line[0] != ' ')
            port = line;
    }
    return links;
}

// Together with the pid it makes each recording's node name unique, so one recording's links are
// not mistaken for another's.
int g_nRecordings = 0;

} // namespace

PulseServer::PulseServer(SinkFormat format) : m_format(format), m_dir(TempDir()) {
    char args[96];
    std::snprintf(args, sizeof args, "format=%s rate=%d channels=%d", format.pszFormat,
                  format.nRate, format.nChannels);
    // The script reads its settings from the environment, so all of these must be set before
    // Start(). For kPopFormat this one is "format=u8 rate=22050 channels=1". The final 1 replaces
    // what an earlier server set.
    setenv("ZUMPLING_PULSE_SINK_FORMAT", args, 1);
    setenv("ZUMPLING_PULSE_OWNER", std::to_string(getpid()).c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + m_dir + "/native").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (m_dir + "/runtime").c_str(), 1);
    setenv("PULSE_COOKIE", (m_dir + "/home/.config/pulse/cookie").c_str(), 1);
    // Whatever connection an earlier test left goes, so that the next call
    // connects here.
    zplat::SetAudioDeviceMissing(true);
    zplat::SetAudioDeviceMissing(false);
    // A failure does not throw; the test has to ask Started().
    Start();
}

PulseServer::~PulseServer() {
    Stop();
    std::filesystem::remove_all(m_dir);
}

// May be called again after Stop() or Kill(): the folder is the same, so PULSE_SERVER still names
// the right socket.
bool PulseServer::Start() {
    m_bStarted = Run({Script(), "--start", m_dir}, kServerTimeoutMs) == 0;
    return m_bStarted;
}

void PulseServer::Stop() {
    Run({Script(), "--stop", m_dir}, kServerTimeoutMs);
    m_bStarted = false;
}

void PulseServer::Kill() {
    Run({Script(), "--kill", m_dir}, kServerTimeoutMs);
    m_bStarted = false;
}

// pactl's short list has one line per stream, so the newlines are the count; no output counts as
// 0.
int PulseServer::SinkInputs() const {
    const std::string text = Output({"pactl", "list", "short", "sink-inputs"});
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// PipeWire links a recording to the monitor one channel at a time, each link
// set up on its own, and the first samples flow as soon as one link is up: a
// recording that counted as started then could hear the sink with a channel
// missing, all zeros where the sink plays. So on PipeWire the recording is
// started once each of its ports is linked to the monitor port of its
// channel. It asks for the sink's own channel positions, so that nothing is
// mixed or moved between them.
MonitorRecording::MonitorRecording(const PulseServer& server) {
    const std::string dir = TempDir();
    m_path = dir + "/monitor.raw";
    const SinkFormat f = server.Format();
    const Positions positions = PositionsOf(f.nChannels);
    const std::string node =
        "zumpling-recorder-" + std::to_string(getpid()) + "-" + std::to_string(++g_nRecordings);
    const std::string log = dir + "/parec.log";
    m_pid = Spawn({"parec", "-d", "zumpling.monitor", std::string("--format=") + f.pszFormat,
                   "--rate=" + std::to_string(f.nRate), "--channels=" + std::to_string(f.nChannels),
                   std::string("--channel-map=") + positions.pszMap, "--latency-msec=10",
                   "--property=node.name=" + node},
                  m_path.c_str(), log.c_str());
    if (m_pid <= 0) {
        std::fprintf(stderr, "MonitorRecording: parec could not be started\n");
        return;
    }
    std::string seen;
    // Any byte will do, even silence: this only shows that the stream runs.
    const bool bFlowing =
        WaitFor([](const std::vector<uint8_t>& b) { return !b.empty(); }, kRecordingTimeoutMs);
    // On PulseAudio flowing samples are enough; the links are looked at only on PipeWire.
    bool bLinked = bFlowing;
    if (bFlowing && UsesPipeWire()) {
        // The links get a deadline of their own, apart from the time spent waiting for the first
        // samples.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kRecordingTimeoutMs);
        for (;;) {
            // Set through env, the runtime folder applies to pw-link alone and this process keeps
            // its own.
            seen =
                Output({"env", "PIPEWIRE_RUNTIME_DIR=" + server.Dir() + "/xdg", "pw-link", "-l"});
            const auto links = LinksInto(seen);
            // Judged afresh from each listing: with FL linked and FR not yet, the result is false
            // and the loop looks again.
            bLinked = true;
            for (const std::string& p : positions.ports)
                bLinked = bLinked &&
                          std::find(links.begin(), links.end(),
                                    std::pair<std::string, std::string>(node + ":input_" + p,
                                                                        "zumpling:monitor_" + p)) !=
                              links.end();
            if (bLinked || Clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!bLinked) {
        std::ifstream in(log);
        std::stringstream parecLog;
        parecLog << in.rdbuf();
        std::fprintf(stderr,
                     "MonitorRecording: waited %d s for %s of zumpling.monitor in vain; "
                     "parec's log:\n%s\n%s%s\n",
                     kRecordingTimeoutMs / 1000,
                     bFlowing ? "each channel's link" : "the first samples", parecLog.str().c_str(),
                     seen.empty() ? "" : "PipeWire's links:\n", seen.c_str());
        // Resets m_pid, so Started() tells the test that the recording is of no use.
        Stop();
    }
}

MonitorRecording::~MonitorRecording() {
    // parec must have ended before the folder it writes to is removed.
    Stop();
    std::filesystem::remove_all(std::filesystem::path(m_path).parent_path());
}

// Reads the whole file from the start on each call, also while parec is still writing, so
// successive results grow.
std::vector<uint8_t> MonitorRecording::Bytes() const {
    std::ifstream in(m_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool MonitorRecording::WaitFor(const std::function<bool(const std::vector<uint8_t>&)>& done,
                               int nTimeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    do {
        if (done(Bytes()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    // One more look after the deadline, so that samples that came during the last sleep still
    // count.
    const std::vector<uint8_t> last = Bytes();
    if (done(last))
        return true;
    std::fprintf(stderr,
                 "MonitorRecording: waited %d ms for the sound in vain; %zu bytes recorded%s\n",
                 nTimeoutMs, last.size(), m_pid > 0 ? "" : " (the recording is not running)");
    return false;
}

// SIGINT lets parec end by itself; Wait kills it if it does not. Clearing m_pid makes a second
// call harmless, as when the destructor follows a Stop() in the test. The file stays readable
// until destruction.
void MonitorRecording::Stop() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGINT);
    Wait(m_pid, 30000, "the recording of the monitor (parec)");
    m_pid = -1;
}

void MeasureUnlessStarved(const std::function<void()>& measure, int nTries) {
    for (int nTry = 1; nTry <= nTries; ++nTry) {
        // The counter runs on across tries, so only the difference belongs to this one: 4 before
        // and 6 after means 2 underruns.
        const unsigned nBefore = zplat::SoundUnderrunCount();
        ::testing::TestPartResultArray results;
        {
            // The callbacks of the output thread report here too.
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            // Failures land in results, not in the test. A fatal one ends measure() only, and the
            // code below still runs.
            measure();
        }
        const unsigned nUnderruns = zplat::SoundUnderrunCount() - nBefore;
        if (nUnderruns == 0) {
            // The intercepting reporter is gone by now, so reporting the results again reaches the
            // real test, with their original file, line and severity.
            for (int i = 0; i < results.size(); ++i) {
                const ::testing::TestPartResult& r = results.GetTestPartResult(i);
                GTEST_MESSAGE_AT_(r.file_name(), r.line_number(), r.message(), r.type());
            }
            return;
        }
        std::fprintf(stderr,
                     "try %d of %d: the sound output reported %u underrun%s (the machine starved "
                     "its stream), so the samples cannot be judged; %zu failure%s of this try "
                     "set aside:\n",
                     nTry, nTries, nUnderruns, nUnderruns == 1 ? "" : "s",
                     static_cast<size_t>(results.size()), results.size() == 1 ? "" : "s");
        for (int i = 0; i < results.size(); ++i) {
            const ::testing::TestPartResult& r = results.GetTestPartResult(i);
            std::fprintf(stderr, "  %s:%d: %s\n", r.file_name() ? r.file_name() : "?",
                         r.line_number(), r.message());
        }
    }
    // Reached only when no try was free of underruns. The macro returns from this function, not
    // from the calling test, whose next statements still run.
    GTEST_SKIP() << "the sound output reported an underrun in each of " << nTries
                 << " tries: the machine is too busy to judge the samples";
}

} // namespace soundtest
