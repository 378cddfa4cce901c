// Termination signals as a request to quit, each case in a child process of
// its own: the request interrupts a blocking call and reaches the pipe; a
// signal the parent left ignored stays ignored; a request nobody takes, or
// the same signal twice, ends the process by the signal's default action.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/base/quitsignals.h"

namespace {

// Runs the body in a forked child that gets nSignal after 100 ms from its
// parent (none when 0), and answers the child's wait status. The body's
// return value is the child's exit status.
int InChild(int nSignal, const std::function<int()>& body, int nSecondSignalAfterMs = -1) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    ::usleep(100 * 1000);
    if (nSignal)
        ::kill(pid, nSignal);
    if (nSecondSignalAfterMs >= 0) {
        ::usleep(static_cast<useconds_t>(nSecondSignalAfterMs) * 1000);
        ::kill(pid, nSignal);
    }
    int status = 0;
    // The longest case waits out a one-second grace period.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        ::usleep(50 * 1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the child hung";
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
            if (BlockingRead(&nErrno) != -1 || nErrno != EINTR)
                return 10; // restarted or not interrupted
            if (zplat::QuitSignalled() != nSignal || !PipeHasByte(fd))
                return 11;
            zplat::QuitSignalNoticed();
            // Past the grace period (once is enough): taken, so nothing ends the process.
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
            ::usleep(100 * 1000);
            ::pthread_kill(::pthread_self(), SIGTERM);
        });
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
        ::sleep(1); // the hang-up comes meanwhile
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
                // Two seconds of a save, through every interruption.
                timespec left{2, 0};
                while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
                }
            }
            if (bTaken && zplat::QuitSignalled() == SIGTERM) {
                zplat::QuitSignalNoticed();
                ::sleep(2);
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
