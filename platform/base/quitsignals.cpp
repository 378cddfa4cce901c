/*
 * Turns termination signals into a request the event loop can take in its own time, with a
 * deadline behind it. The handler records the first signal, writes to the pipe and sets an alarm;
 * QuitSignalNoticed cancels that alarm, and a living QuitWaitsFor puts off its effect.
 * WatchQuitSignals has to run on the main thread, since it keeps its caller's thread id as the one
 * signals are handed to. FinishWithin uses none of this state.
 */
#include "platform/base/quitsignals.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace zplat {
namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_quitPipe[2] = {-1, -1};
pid_t g_nMainThread = 0;
volatile sig_atomic_t g_nGraceSeconds = 3;
volatile sig_atomic_t g_nSignal = 0;
volatile sig_atomic_t g_bNoticed = 0;
volatile sig_atomic_t g_nUnderway = 0;
volatile sig_atomic_t g_bGraceDeferred = 0;

// Counts the length by hand and calls write directly, because it runs inside signal handlers,
// where stdio could deadlock on a lock the interrupted code holds.
void Say(const char* psz) {
    size_t n = 0;
    while (psz[n])
        ++n;
    [[maybe_unused]] const ssize_t r = ::write(STDERR_FILENO, psz, n);
}

// Nothing took the request: the signal's default action ends the process.
void EndNow(int nSignal) {
    Say("zumpling.app: the game did not take the request to quit in time; it ends now\n");
    ::signal(nSignal, SIG_DFL);
    // A signal is blocked while its own handler runs, so without this the raise would stay pending
    // until that handler returned.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, nSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(nSignal);
}

void OnQuitSignal(int nSignal) {
    const int nSavedErrno = errno;
    if (static_cast<pid_t>(::syscall(SYS_gettid)) != g_nMainThread) {
        // Another thread (the sound library's, the toolkit's) took it: hand it
        // on to the main thread, whose blocking call it has to interrupt.
        ::syscall(SYS_tgkill, ::getpid(), g_nMainThread, nSignal);
    } else if (g_nSignal == 0) {
        // SIGTERM and then SIGINT gets here once and writes one byte; SIGTERM twice ends the
        // process below.
        g_nSignal = nSignal;
        const char c = 'q';
        [[maybe_unused]] const ssize_t n = ::write(g_quitPipe[1], &c, 1);
        if (!g_bNoticed)
            ::alarm(static_cast<unsigned>(g_nGraceSeconds));
    } else if (nSignal == g_nSignal) {
        // The same signal again: whoever sends it will not wait.
        EndNow(nSignal);
    }
    errno = nSavedErrno;
}

void OnGraceOver(int) {
    if (g_bNoticed || g_nSignal == 0)
        return;
    if (g_nUnderway > 0)
        g_bGraceDeferred = 1;
    else
        EndNow(g_nSignal);
}

} // namespace

int WatchQuitSignals(unsigned nGraceSeconds) {
    if (g_quitPipe[0] < 0 && ::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    g_nMainThread = static_cast<pid_t>(::syscall(SYS_gettid));
    // alarm(0) would cancel the alarm rather than set one, so 0 becomes 1.
    g_nGraceSeconds = static_cast<sig_atomic_t>(nGraceSeconds > 0 ? nGraceSeconds : 1);

    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    for (int nSignal : kQuitSignals)
        sigaddset(&sa.sa_mask, nSignal);
    // No SA_RESTART: a call the main thread is blocked in returns EINTR, so a
    // signal is never held up behind it.
    sa.sa_flags = 0;
    sa.sa_handler = OnQuitSignal;
    for (int nSignal : kQuitSignals) {
        struct sigaction old = {};
        if (::sigaction(nSignal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        ::sigaction(nSignal, &sa, nullptr);
    }
    struct sigaction grace = {};
    sigemptyset(&grace.sa_mask);
    grace.sa_handler = OnGraceOver;
    ::sigaction(SIGALRM, &grace, nullptr);
    return g_quitPipe[0];
}

int QuitSignalled() {
    return g_nSignal;
}

QuitWaitsFor::QuitWaitsFor() {
    g_nUnderway = g_nUnderway + 1;
}

QuitWaitsFor::~QuitWaitsFor() {
    g_nUnderway = g_nUnderway - 1;
    // With 3 seconds of grace and a save ending at 5, the alarm at 3 sets just the flag, and the
    // one set here fires at 6.
    if (g_nUnderway == 0 && g_bGraceDeferred) {
        g_bGraceDeferred = 0;
        if (!g_bNoticed)
            ::alarm(1);
    }
}

void QuitSignalNoticed() {
    if (g_bNoticed)
        return;
    g_bNoticed = 1;
    ::alarm(0);
}

void FinishWithin(std::chrono::milliseconds limit, int nExitCode, void (*pfnSay)(),
                  const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        if (done.wait_for(lock, limit, [&] { return bDone; }))
            return;
        if (pfnSay)
            pfnSay();
        // _exit skips the stdio flush of a normal exit.
        std::fflush(nullptr);
        ::_exit(nExitCode);
    });
    work();
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, or the watcher could miss the notify between its test and its wait.
        bDone = true;
    }
    done.notify_one();
    watch.join();
}

} // namespace zplat
