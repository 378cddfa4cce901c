/*
 * Runs outside programs for the sound tests and builds a private sound server and a recorder on
 * top of them. Spawn and Wait carry the rest: Run yields an exit status, Output the text a program
 * printed. PulseServer puts its addresses into the environment, which child processes inherit, and
 * then has the script start the server. MonitorRecording lets parec write to a file that is read
 * again at each poll. The environment stays changed after a server is destroyed, so the latest
 * PulseServer decides where clients connect.
 */
#include "support/pulse_server.h"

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

extern char** environ;

namespace soundtest {

namespace {

using Clock = std::chrono::steady_clock;

std::string Script() {
    return ZUMPLING_WITH_PULSE;
}

bool OnPath(const char* pszProgram) {
    // "command -v" is built into the shell, hence sh. The name is pasted in unquoted and must be a
    // plain word.
    return Run({"sh", "-c", std::string("command -v ") + pszProgram + " >/dev/null"}) == 0;
}

// Starts a program without waiting for it and returns its pid, or -1. A null pszStdout discards
// the output; a null pszStderr leaves the child on this process's stderr.
pid_t Spawn(const std::vector<std::string>& argv, const char* pszStdout,
            const char* pszStderr = nullptr) {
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
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Wait(pid_t pid, int nTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    int status = 0;
    // waitpid has no timeout of its own, so it is polled: WNOHANG gives 0 while the child still
    // runs.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            // A killed child still has to be reaped, or it would stay behind as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // exit(3) gives 3; death by a signal gives -1, the same answer as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempDir() {
    // mkdtemp replaces the X's in place, so the pattern ends up holding the real folder name.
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
    return pid > 0 ? Wait(pid, nTimeoutMs) : -1;
}

std::string Output(const std::vector<std::string>& argv) {
    const std::string dir = TempDir();
    const std::string path = dir + "/out";
    // Output goes to a file, not a pipe, so a program that prints a lot cannot block on a full
    // pipe while Wait polls. After a timeout, whatever was written so far is returned.
    const pid_t pid = Spawn(argv, path.c_str());
    if (pid > 0)
        Wait(pid, 10000);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(dir);
    return text.str();
}

PulseServer::PulseServer(SinkFormat format) : m_format(format), m_dir(TempDir()) {
    char args[96];
    // For kPopFormat this gives "format=u8 rate=22050 channels=1".
    std::snprintf(args, sizeof args, "format=%s rate=%d channels=%d", format.pszFormat,
                  format.nRate, format.nChannels);
    setenv("ZUMPLING_PULSE_SINK_FORMAT", args, 1);
    setenv("ZUMPLING_PULSE_OWNER", std::to_string(getpid()).c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + m_dir + "/native").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (m_dir + "/runtime").c_str(), 1);
    setenv("PULSE_COOKIE", (m_dir + "/home/.config/pulse/cookie").c_str(), 1);
    // Whatever connection an earlier test left goes, so that the next call
    // connects here.
    zplat::SetAudioDeviceMissing(true);
    zplat::SetAudioDeviceMissing(false);
    Start();
}

PulseServer::~PulseServer() {
    Stop();
    std::filesystem::remove_all(m_dir);
}

bool PulseServer::Start() {
    // m_dir lasts until the destructor, so a server started again after Stop or Kill gets the same
    // folder.
    m_bStarted = Run({Script(), "--start", m_dir}) == 0;
    return m_bStarted;
}

void PulseServer::Stop() {
    Run({Script(), "--stop", m_dir});
    m_bStarted = false;
}

void PulseServer::Kill() {
    Run({Script(), "--kill", m_dir});
    m_bStarted = false;
}

int PulseServer::SinkInputs() const {
    const std::string text = Output({"pactl", "list", "short", "sink-inputs"});
    // pactl prints one line per stream, so newlines are counted; no output counts as 0.
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

MonitorRecording::MonitorRecording(const PulseServer& server) {
    const std::string dir = TempDir();
    m_path = dir + "/monitor.raw";
    const SinkFormat f = server.Format();
    m_pid = Spawn({"parec", "-d", "zumpling.monitor", std::string("--format=") + f.pszFormat,
                   "--rate=" + std::to_string(f.nRate), "--channels=" + std::to_string(f.nChannels),
                   "--latency-msec=10"},
                  m_path.c_str(), (dir + "/parec.log").c_str());
    // Spawn creates the file empty, so the first byte shows that samples flow. If none comes
    // within 5 seconds, Stop resets m_pid and Started() answers false.
    if (m_pid > 0 && !WaitFor([](const std::vector<uint8_t>& b) { return !b.empty(); }, 5000))
        Stop();
}

MonitorRecording::~MonitorRecording() {
    Stop();
    std::filesystem::remove_all(std::filesystem::path(m_path).parent_path());
}

std::vector<uint8_t> MonitorRecording::Bytes() const {
    // Reads from the beginning each time, so an offset taken from an earlier result still fits a
    // later, longer one.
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
    // One last look, for samples that arrived during the final sleep.
    return done(Bytes());
}

void MonitorRecording::Stop() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGINT);
    Wait(m_pid, 5000);
    // Makes a second Stop, such as the destructor's, do nothing; the reaped pid could by then
    // belong to another process.
    m_pid = -1;
}

} // namespace soundtest
