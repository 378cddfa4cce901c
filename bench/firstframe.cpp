// Times a program from its start to the first frame it paints, and measures
// its peak memory and its CPU time while it idles afterwards.
//
// Usage: firstframe --until X Y R G B [--idle SECONDS] [--runs N] -- program [args...]
// Needs an X display (DISPLAY). For each run: starts the program, waits until
// the pixel (X, Y) of its top-level window shows the colour (R, G, B), which
// only its own painting puts there (its first painted frame), optionally
// idles, then asks it to end with SIGTERM and reads its peak resident memory.
// Prints one line per run and a median line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

Run RunOnce(Display* dpy, int damageEvent, char** argv, double idleSeconds, const Until& until) {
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
                w = ev.xmap.window;
                damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
            } else if (ev.type == damageEvent + XDamageNotify) {
                XDamageSubtract(dpy, damage, None, None);
            }
            if (w && Shows(dpy, w, until))
                r.msToFrame = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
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
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
    }
    if (i + 1 >= argc || !bUntil) {
        std::fprintf(stderr, "usage: %s --until X Y R G B [--idle S] [--runs N] -- program [args...]\n",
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
    std::vector<double> ms;
    std::vector<long> kib;
    for (int n = 0; n < runs; ++n) {
        const Run r = RunOnce(dpy, damageEvent, argv + i + 1, idle, until);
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
