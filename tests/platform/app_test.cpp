// The entry routine: each run starts without the last one's quit, and a
// termination signal that comes while start-up is blocked in a system call
// still ends the run the normal way.
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/syscall.h>

#include <QTimer>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "platform/window/app.h"
#include "platform/window/dialog.h"
#include "res/resource.h"

namespace {

// The state letter of one of this process's threads in /proc ("S" sleeping).
std::string ThreadState(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? "gone"
                                                                  : line.substr(paren + 2, 1);
}

// The system call one of this process's threads is blocked in, or -1.
long BlockedIn(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long n = -1;
    return in >> n ? n : -1;
}

char g_szArg0[] = "app_test";
char* g_argv[] = {g_szArg0, nullptr};

class TestApp : public CWinApp {
public:
    BOOL InitInstance() override {
        if (m_bBlockFirst) {
            // Start-up waits on something that never comes; a signal from
            // another thread has to get it out.
            int fds[2];
            EXPECT_EQ(::pipe(fds), 0);
            // The signal comes once this thread sleeps in its read.
            const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
            std::thread sender([tid] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                std::string state;
                while ((state = ThreadState(tid)) != "S" || BlockedIn(tid) != SYS_read) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        ADD_FAILURE()
                            << "start-up did not come to sleep in its read; its state: " << state;
                        break;
                    }
                    ::usleep(1000);
                }
                ::kill(::getpid(), SIGTERM);
            });
            char c;
            m_nBlockedRead = ::read(fds[0], &c, 1);
            m_nBlockedErrno = errno;
            sender.join();
            ::close(fds[0]);
            ::close(fds[1]);
        }
        CDialog dlg(IDD_ABOUTBOX);
        m_bShown = false;
        if (m_nQuitCode >= 0)
            QTimer::singleShot(0, [this] {
                m_bShown = true;
                PostQuitMessage(m_nQuitCode);
            });
        m_nResult = dlg.DoModal();
        return FALSE;
    }

    bool m_bBlockFirst = false;
    int m_nQuitCode = -1;
    bool m_bShown = false;
    INT_PTR m_nResult = 0;
    ssize_t m_nBlockedRead = 0;
    int m_nBlockedErrno = 0;
};

} // namespace

TEST(AppTest, EachRunStartsWithoutTheLastOnesQuit) {
    TestApp app;
    for (int nCode : {3, 0}) {
        SCOPED_TRACE(nCode);
        app.m_nQuitCode = nCode;
        EXPECT_EQ(AfxWinMain(1, g_argv), nCode);
        EXPECT_TRUE(app.m_bShown) << "the dialog of this run ran";
        EXPECT_EQ(app.m_nResult, -1);
        EXPECT_TRUE(IsQuitPosted());
    }
}

TEST(AppTest, ASignalDuringABlockingCallAtStartUpEndsTheRun) {
    TestApp app;
    app.m_bBlockFirst = true;
    EXPECT_EQ(AfxWinMain(1, g_argv), 0);
    EXPECT_EQ(app.m_nBlockedRead, -1);
    EXPECT_EQ(app.m_nBlockedErrno, EINTR) << "the blocking call was interrupted, not restarted";
    EXPECT_EQ(app.m_nResult, -1) << "the dialog's run ended on the quit";
    EXPECT_TRUE(IsQuitPosted());
}
