// Times programs from their start to their mapped window and to the first frame
// they paint, and measures their peak memory and their CPU time while they idle
// afterwards. Several programs are run in turn, round after round (A B C, A B
// C, ...), so that a machine whose speed drifts slows them all alike; the
// first program is then compared with each of the others, round by round.
//
// Usage: firstframe --until X Y R G B [--runs N] [--settle S] [--idle S]
//                   -- NAME program [args...] [-- NAME program [args...]]...
// Needs an X display (DISPLAY). For each run: starts the program, notes when
// its first top-level window is mapped, waits until the pixel (X, Y) of that
// window shows the colour (R, G, B), which only the program's own painting puts
// there (its first painted frame), waits S seconds more (default 1) and reads
// its peak resident memory so far, optionally counts its CPU time over the idle
// seconds, then asks it to end with SIGTERM. Prints one line per run, the
// median of each program and the median ratio of the first to each other one.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the command: state is field 3; utime and stime are 14 and 15.
    std::vector<std::string> f;
    size_t pos = close + 2;
    while (pos < s.size()) {
        const size_t sp = s.find(' ', pos);
        f.push_back(s.substr(pos, sp - pos));
        if (sp == std::string::npos)
            break;
        pos = sp + 1;
    }
    if (f.size() < 13)
        return -1;
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's peak resident memory so far (VmHWM), in KiB.
long PeakKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Run {
    double msToMap = -1;
    double msToFrame = -1;
    long peakKiB = -1;
    double idleCpu = -1;
};

struct Program {
    std::string name;
    std::vector<char*> argv;
    std::vector<Run> runs;
};

struct Until {
    int x = 0, y = 0;
    unsigned long rgb = 0;
};

bool Shows(Display* dpy, Window w, const Until& until) {
    XImage* img = XGetImage(dpy, w, until.x, until.y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return false;
    const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p == until.rgb;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

Run RunOnce(Display* dpy, int damageEvent, char* const* argv, double settle, double idle,
            const Until& until) {
    Run r;
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, True);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    // Once the window is mapped, every change to its contents is a damage
    // event; after each, look at the pixel.
    Damage damage = 0;
    Window w = 0;
    const auto deadline = t0 + std::chrono::seconds(20);
    while (Clock::now() < deadline && r.msToFrame < 0) {
        while (XPending(dpy) && r.msToFrame < 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && !damage && ev.xmap.event == root) {
                r.msToMap = MsSince(t0);
                w = ev.xmap.window;
                damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
            } else if (ev.type == damageEvent + XDamageNotify) {
                XDamageSubtract(dpy, damage, None, None);
            }
            if (w && Shows(dpy, w, until))
                r.msToFrame = MsSince(t0);
        }
        if (r.msToFrame < 0)
            usleep(200);
    }
    if (damage)
        XDamageDestroy(dpy, damage);
    XSelectInput(dpy, root, NoEventMask);
    XSync(dpy, True);
    if (r.msToFrame >= 0) {
        usleep(static_cast<useconds_t>(settle * 1e6));
        r.peakKiB = PeakKiB(pid);
        if (idle > 0) {
            const double before = CpuSeconds(pid);
            usleep(static_cast<useconds_t>(idle * 1e6));
            r.idleCpu = CpuSeconds(pid) - before;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F> double MedianOf(const std::vector<Run>& runs, F field) {
    std::vector<double> v;
    for (const Run& r : runs)
        if (field(r) >= 0)
            v.push_back(field(r));
    return Median(v);
}

// The median over the rounds of a's figure divided by b's in the same round.
template <class F> double MedianRatio(const Program& a, const Program& b, F field) {
    std::vector<double> v;
    for (size_t i = 0; i < a.runs.size() && i < b.runs.size(); ++i)
        if (field(a.runs[i]) > 0 && field(b.runs[i]) > 0)
            v.push_back(field(a.runs[i]) / field(b.runs[i]));
    return Median(v);
}

} // namespace

int main(int argc, char** argv) {
    double idle = 0, settle = 1;
    int runs = 10;
    Until until;
    bool bUntil = false;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--until") && i + 5 < argc) {
            until.x = std::atoi(argv[++i]);
            until.y = std::atoi(argv[++i]);
            const unsigned long r = std::strtoul(argv[++i], nullptr, 10);
            const unsigned long g = std::strtoul(argv[++i], nullptr, 10);
            const unsigned long b = std::strtoul(argv[++i], nullptr, 10);
            until.rgb = (r << 16) | (g << 8) | b;
            bUntil = true;
        } else if (!std::strcmp(argv[i], "--idle") && i + 1 < argc)
            idle = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--settle") && i + 1 < argc)
            settle = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
    }
    // Each program: "--", its name, its command line up to the next "--".
    std::vector<Program> programs;
    while (i < argc && !std::strcmp(argv[i], "--")) {
        Program p;
        if (++i < argc)
            p.name = argv[i++];
        for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
            p.argv.push_back(argv[i]);
        p.argv.push_back(nullptr);
        if (p.argv.size() > 1)
            programs.push_back(std::move(p));
    }
    if (programs.empty() || !bUntil || runs < 1) {
        std::fprintf(stderr,
                     "usage: %s --until X Y R G B [--runs N] [--settle S] [--idle S]"
                     " -- NAME program [args...] [-- NAME program [args...]]...\n",
                     argv[0]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (!dpy || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "need an X display with the DAMAGE extension\n");
        return 1;
    }
    // A window that goes away between its map and a look at it is not an error.
    XSetErrorHandler(IgnoreErrors);
    bool bAll = true;
    for (int n = 0; n < runs; ++n)
        for (Program& p : programs) {
            const Run r = RunOnce(dpy, damageEvent, p.argv.data(), settle, idle, until);
            std::printf("run %d %s: mapped %.1f ms, first frame %.1f ms, peak %ld KiB", n + 1,
                        p.name.c_str(), r.msToMap, r.msToFrame, r.peakKiB);
            if (idle > 0)
                std::printf(", CPU while idle %.3f s over %.0f s", r.idleCpu, idle);
            std::printf("\n");
            std::fflush(stdout);
            bAll = bAll && r.msToFrame >= 0;
            p.runs.push_back(r);
        }
    const auto map = [](const Run& r) { return r.msToMap; };
    const auto frame = [](const Run& r) { return r.msToFrame; };
    const auto peak = [](const Run& r) { return static_cast<double>(r.peakKiB); };
    const auto cpu = [](const Run& r) { return r.idleCpu; };
    for (const Program& p : programs) {
        std::printf("median %s: mapped %.1f ms, first frame %.1f ms, peak %.0f KiB", p.name.c_str(),
                    MedianOf(p.runs, map), MedianOf(p.runs, frame), MedianOf(p.runs, peak));
        if (idle > 0)
            std::printf(", CPU while idle %.3f s over %.0f s", MedianOf(p.runs, cpu), idle);
        std::printf("\n");
    }
    for (size_t k = 1; k < programs.size(); ++k)
        std::printf("ratio %s/%s: mapped %.3f, first frame %.3f, peak %.3f\n",
                    programs[0].name.c_str(), programs[k].name.c_str(),
                    MedianRatio(programs[0], programs[k], map),
                    MedianRatio(programs[0], programs[k], frame),
                    MedianRatio(programs[0], programs[k], peak));
    XCloseDisplay(dpy);
    return bAll ? 0 : 1;
}
