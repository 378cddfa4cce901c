// Times a program from its start to the first frame it paints, and measures
// its peak memory and its CPU time while it idles afterwards.
//
// Usage: firstframe [--idle SECONDS] [--runs N] -- program [args...]
// Needs an X display (DISPLAY). For each run: starts the program, waits for the
// first damage to its top-level window (its first painted frame), optionally
// idles, then asks it to end with SIGTERM and reads its peak resident memory.
// Prints one line per run and a median line.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <signal.h>
#include <sys/resource.h>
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

struct Run {
    double msToFrame = -1;
    long peakKiB = -1;
    double idleCpu = -1;
};

Run RunOnce(Display* dpy, int damageEvent, char** argv, double idleSeconds) {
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
    Damage damage = 0;
    const auto deadline = t0 + std::chrono::seconds(20);
    while (Clock::now() < deadline && r.msToFrame < 0) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && !damage && ev.xmap.event == root) {
                damage = XDamageCreate(dpy, ev.xmap.window, XDamageReportNonEmpty);
            } else if (ev.type == damageEvent + XDamageNotify) {
                r.msToFrame =
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                break;
            }
        }
        if (r.msToFrame < 0)
            usleep(200);
    }
    if (damage)
        XDamageDestroy(dpy, damage);
    XSelectInput(dpy, root, NoEventMask);
    XSync(dpy, True);
    if (idleSeconds > 0 && r.msToFrame >= 0) {
        // Let start-up settle, then count what idling costs.
        usleep(500000);
        const double before = CpuSeconds(pid);
        usleep(static_cast<useconds_t>(idleSeconds * 1e6));
        r.idleCpu = CpuSeconds(pid) - before;
    }
    kill(pid, SIGTERM);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.peakKiB = ru.ru_maxrss;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    double idle = 0;
    int runs = 10;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (!std::strcmp(argv[i], "--idle") && i + 1 < argc)
            idle = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: %s [--idle S] [--runs N] -- program [args...]\n", argv[0]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (!dpy || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "need an X display with the DAMAGE extension\n");
        return 1;
    }
    std::vector<double> ms;
    std::vector<long> kib;
    for (int n = 0; n < runs; ++n) {
        const Run r = RunOnce(dpy, damageEvent, argv + i + 1, idle);
        std::printf("run %d: first frame %.1f ms, peak %ld KiB", n + 1, r.msToFrame, r.peakKiB);
        if (idle > 0)
            std::printf(", CPU while idle %.3f s over %.0f s", r.idleCpu, idle);
        std::printf("\n");
        if (r.msToFrame >= 0)
            ms.push_back(r.msToFrame);
        kib.push_back(r.peakKiB);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(kib.begin(), kib.end());
    if (!ms.empty())
        std::printf("median: first frame %.1f ms, peak %ld KiB\n", ms[ms.size() / 2],
                    kib[kib.size() / 2]);
    XCloseDisplay(dpy);
    return ms.empty() ? 1 : 0;
}
