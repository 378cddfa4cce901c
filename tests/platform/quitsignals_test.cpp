// Termination signals as a request to quit, each case in a child process of
// its own: the request interrupts a blocking call and reaches the pipe; a
// signal the parent left ignored stays ignored; a request nobody takes, or
// the same signal twice, ends the process by the signal's default action.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/base/quitsignals.h"

namespace {

using Clock = std::chrono::steady_clock;
// Deadlines for a busy machine.
constexpr auto kDeadline = std::chrono::seconds(30);

// The child's end of the pipes to its parent: it says when it is about to
// block, and hears when the parent has sent its signal.
int g_nReadyFd = -1;
int g_nSentFd = -1;

// Tells the parent that the child is about to block (or has nothing more to
// set up): the parent signals once the child sleeps.
void Ready() {
    const char c = 'r';
    [[maybe_unused]] const ssize_t n = ::write(g_nReadyFd, &c, 1);
}

// Waits until the parent has sent its signal.
void WaitUntilSent() {
    char c;
    [[maybe_unused]] const ssize_t n = ::read(g_nSentFd, &c, 1);
}

// The state letter of a thread in /proc ("S" sleeping, "R" running...).
std::string ThreadState(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? "gone"
                                                                  : line.substr(paren + 2, 1);
}

// The system call a thread is blocked in, from /proc: its number, or -1 when
// it runs or is gone.
long BlockedIn(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    long n = -1;
    return in >> n ? n : -1;
}

// Waits until a thread sleeps in the call the case blocks in (a read or a
// sleep; a sleeping thread alone could be anywhere on its way there); false,
// with what it saw, once the deadline has passed.
bool WaitUntilAsleep(pid_t pid, pid_t tid, std::string* pSeen) {
    const auto deadline = Clock::now() + kDeadline;
    for (;;) {
        const std::string state = ThreadState(pid, tid);
        const long call = BlockedIn(pid, tid);
        if (state == "S" &&
            (call == SYS_read || call == SYS_nanosleep || call == SYS_clock_nanosleep))
            return true;
        *pSeen = state + ", in system call " + std::to_string(call);
        if (state == "gone" || Clock::now() > deadline)
            return false;
        ::usleep(1000);
    }
}

// Runs the body in a forked child and answers the child's wait status; the
// body's return value is the child's exit status. Once the body has called
// Ready() and its thread sleeps, the parent sends nSignal (when not 0), then
// the same again nSecondSignalAfterMs later when that is not negative, and
// tells the child it has.
int InChild(int nSignal, const std::function<int()>& body, int nSecondSignalAfterMs = -1) {
    int ready[2];
    int sent[2];
    if (::pipe(ready) != 0 || ::pipe(sent) != 0) {
        ADD_FAILURE() << "no pipes";
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(sent[1]);
        g_nReadyFd = ready[1];
        g_nSentFd = sent[0];
        ::_exit(body());
    }
    ::close(ready[1]);
    ::close(sent[0]);
    pollfd p = {ready[0], POLLIN, 0};
    char c;
    const bool bReady =
        ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())) == 1 &&
        ::read(ready[0], &c, 1) == 1;
    std::string seen;
    if (!bReady)
        ADD_FAILURE() << "the child never said it was ready";
    else if (nSignal && !WaitUntilAsleep(pid, pid, &seen))
        ADD_FAILURE() << "the child did not come to sleep in its blocking call; its state: "
                      << seen;
    if (nSignal)
        ::kill(pid, nSignal);
    if (nSecondSignalAfterMs >= 0) {
        // The second signal comes while the first is still being handled: the
        // pause is the case tested, there is no event to wait for.
        ::usleep(static_cast<useconds_t>(nSecondSignalAfterMs) * 1000);
        ::kill(pid, nSignal);
    }
    // A child that has ended already has closed its end: no SIGPIPE for that.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t n = ::write(sent[1], "s", 1);
    ::signal(SIGPIPE, previous);
    ::close(sent[1]);
    ::close(ready[0]);
    int status = 0;
    // The longest case waits out a one-second grace period; the deadline is
    // for a busy machine.
    const auto deadline = Clock::now() + kDeadline;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > deadline) {
            seen = ThreadState(pid, pid);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the child hung; its state: " << seen;
            return status;
        }
        ::usleep(10 * 1000);
    }
    return status;
}

// A blocking read on a pipe nobody writes.
ssize_t BlockingRead(int* pnErrno) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -2;
    char c;
    const ssize_t n = ::read(fds[0], &c, 1);
    *pnErrno = errno;
    return n;
}

bool PipeHasByte(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

} // namespace

TEST(QuitSignalsTest, EachSignalInterruptsTheBlockingCallAndAsksToQuit) {
    for (int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(nSignal));
        const int status = InChild(nSignal, [nSignal] {
            const int fd = zplat::WatchQuitSignals(1);
            int nErrno = 0;
            Ready();
            if (BlockingRead(&nErrno) != -1 || nErrno != EINTR)
                return 10; // restarted or not interrupted
            if (zplat::QuitSignalled() != nSignal || !PipeHasByte(fd))
                return 11;
            zplat::QuitSignalNoticed();
            // Past the grace period (once is enough): taken, so nothing ends the
            // process. Outliving the grace is the case tested: a sleep.
            if (nSignal == SIGTERM)
                ::sleep(2);
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(QuitSignalsTest, ASignalTakenByAnotherThreadStillInterruptsTheMainOne) {
    const int status = InChild(0, [] {
        zplat::WatchQuitSignals(1);
        // The signal goes to the helper thread alone; the main thread's wait
        // has to end all the same.
        std::thread helper([] {
            // Once the main thread sleeps in its read.
            std::string seen;
            if (!WaitUntilAsleep(::getpid(), ::getpid(), &seen))
                ::_exit(16);
            ::pthread_kill(::pthread_self(), SIGTERM);
        });
        Ready();
        int nErrno = 0;
        const ssize_t n = BlockingRead(&nErrno);
        helper.join();
        return n == -1 && nErrno == EINTR && zplat::QuitSignalled() == SIGTERM ? 0 : 12;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(QuitSignalsTest, ASignalTheParentIgnoredStaysIgnored) {
    const int status = InChild(SIGHUP, [] {
        ::signal(SIGHUP, SIG_IGN);
        zplat::WatchQuitSignals(1);
        Ready();
        WaitUntilSent(); // the hang-up has come, and gone unseen
        if (zplat::QuitSignalled() != 0)
            return 13;
        // The others still ask to quit.
        ::raise(SIGTERM);
        return zplat::QuitSignalled() == SIGTERM ? 0 : 14;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(QuitSignalsTest, ARequestNobodyTakesEndsTheProcessByTheSignal) {
    struct Case {
        const char* what;
        int nSecondAfterMs;
    } cases[] = {
        {"the grace period runs out", -1},
        {"the same signal again", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = InChild(
            SIGTERM,
            [&c] {
                // A call that swallows every interruption and never looks at the request.
                zplat::WatchQuitSignals(c.nSecondAfterMs < 0 ? 1 : 30);
                Ready();
                for (;;) {
                    int nErrno = 0;
                    if (BlockingRead(&nErrno) != -1 || nErrno != EINTR)
                        return 15;
                }
            },
            c.nSecondAfterMs);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
    }
}

// A save under way when the grace runs out (an fsync that takes seconds) is let
// finish; the event loop then has one more second to take the request, and the
// signal ends the process if it does not.
TEST(QuitSignalsTest, ASaveUnderWayIsLetFinishPastTheGrace) {
    for (bool bTaken : {true, false}) {
        SCOPED_TRACE(bTaken ? "the request is taken after the save" : "nobody takes it");
        const int status = InChild(SIGTERM, [bTaken] {
            zplat::WatchQuitSignals(1);
            {
                const zplat::QuitWaitsFor underway;
                // Two seconds of a save, through every interruption: the
                // length of the save is the case tested.
                Ready();
                timespec left{2, 0};
                while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
                }
            }
            if (bTaken && zplat::QuitSignalled() == SIGTERM) {
                zplat::QuitSignalNoticed();
                ::sleep(2); // past the last second: taken, nothing ends the process
                return 0;
            }
            for (;;)
                ::pause();
        });
        if (bTaken) {
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
        }
    }
}

// The toolkit's end, given a limit: work that ends in time returns as usual;
// work that hangs is said and left behind, the process ending with the game's
// status.
TEST(FinishWithinTest, WorkThatEndsInTimeReturnsAndWorkThatHangsEndsTheProcess) {
    bool bRan = false;
    zplat::FinishWithin(kDeadline, 3, nullptr, [&] { bRan = true; });
    EXPECT_TRUE(bRan);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(zplat::FinishWithin(
                    std::chrono::milliseconds(50), 7, [] { std::fputs("the end hangs\n", stderr); },
                    [] {
                        for (;;)
                            ::pause();
                    }),
                testing::ExitedWithCode(7), "the end hangs");
}
