// Saves that come between one another: each save merges with what the others
// stored, so no best ever goes down and the file ends with the larger of all.
// The same through two symbolic links to one file, which share one lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/registry/atomicfile.h"
#include "platform/registry/format.h"
#include "store_support.h"

using namespace ztest;

namespace {

// The configuration folders the savers use: one, or two whose stores are links
// to one file elsewhere (a dotfile manager, two accounts sharing scores).
struct Homes {
    std::string a, b, file;
};
Homes MakeHomes(const StoreDir& store, bool bTwoLinks) {
    if (!bTwoLinks)
        return {store.Root(), store.Root(), store.File()};
    const std::string shared = store.Root() + "/shared";
    fs::create_directories(shared);
    Homes h{store.Root() + "/a", store.Root() + "/b", shared + "/scores.reg"};
    for (const std::string& home : {h.a, h.b}) {
        fs::create_directories(home + "/Zumpling");
        fs::create_symlink(home == h.a ? "../../shared/scores.reg" : h.file,
                           home + "/Zumpling/registry.reg");
    }
    return h;
}

// The savers' temporary files beside the store, and with bMarks their marks.
std::vector<std::string> Temps(const std::string& dir, bool bMarks = true) {
    std::vector<std::string> temps;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(zplat::atomicfile::kTempPrefix) &&
            (bMarks || !name.ends_with(zplat::atomicfile::kMarkSuffix)))
            temps.push_back(name);
    }
    std::sort(temps.begin(), temps.end());
    return temps;
}

// The process state letter of pid (R, S, t for stopped under a tracer...).
char StateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

pid_t ChildOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = 0;
    in >> child;
    return child;
}

// Whether the process runs this build's saver (strace starts short-lived
// children of its own first, to test what the kernel can do).
bool IsSaver(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argv0;
    std::getline(in, argv0, '\0');
    return argv0 == ZUMPLING_STORE_SAVER;
}

// The parent of pid, or 0.
pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("PPid:"))
            return static_cast<pid_t>(std::stol(line.substr(5)));
    return 0;
}

// The saver under the tracer: its child, once the child runs the saver, or
// else (the kernel's list of children can miss one on a busy machine) the
// tracer's child running this build's saver, found by its command line (never
// the saver of another test that runs at the same time).
pid_t SaverOf(pid_t tracer) {
    if (const pid_t child = ChildOf(tracer); child && IsSaver(child))
        return child;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (IsSaver(pid) && ParentOf(pid) == tracer)
            return pid;
    }
    return 0;
}

// Stopped by a signal, traced ('t') or not ('T').
bool Stopped(pid_t pid) {
    const char c = StateOf(pid);
    return c == 't' || c == 'T';
}

} // namespace

TEST(StoreMerge, TheWindowThatEndsLastKeepsTheOthersBest) {
    StoreDir store;
    CRegkeyManager::CreateKey();
    // B started before A and holds 0 everywhere; A ends with 1180.
    SaveFour({0, 0, 1180, 0});
    SaveFour({0, 0, 0, 0});
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeMoving"), 1180u);
}

TEST(StoreMerge, TwoProcessesSavingAtOnceNeverLowerABest) {
    for (bool bTwoLinks : {false, true}) {
        SCOPED_TRACE(bTwoLinks ? "through two links to one file" : "in one folder");
        StoreDir store;
        const Homes homes = MakeHomes(store, bTwoLinks);
        ::setenv("XDG_CONFIG_HOME", homes.a.c_str(), 1);
        CRegkeyManager::CreateKey();
        constexpr int kSaves = 300;
        // Process p raises the values of its own two types and holds 0 for the
        // other's, as a window that never played them would.
        pid_t pids[2];
        for (int p = 0; p < 2; ++p) {
            pids[p] = fork();
            if (pids[p] == 0) {
                ::setenv("XDG_CONFIG_HOME", (p ? homes.b : homes.a).c_str(), 1);
                for (DWORD t = 1; t <= kSaves; ++t) {
                    DWORD v[4] = {};
                    v[p] = v[p + 2] = t * 10 + static_cast<DWORD>(p);
                    SaveFour(v);
                }
                _exit(0);
            }
        }
        // Meanwhile every value read from the file only grows.
        std::vector<DWORD> last(4, 0);
        int nReads = 0;
        for (bool bRunning = true; bRunning;) {
            bRunning = false;
            for (pid_t pid : pids)
                bRunning = bRunning || waitpid(pid, nullptr, WNOHANG) == 0;
            const std::vector<DWORD> now = FileFour(homes.file);
            for (int i = 0; i < 4; ++i) {
                ASSERT_NE(now[i], 0xDEADu) << "the file did not read";
                ASSERT_GE(now[i], last[i])
                    << kNames[i] << " went down after " << nReads << " reads";
            }
            last = now;
            ++nReads;
        }
        EXPECT_EQ(FileFour(homes.file), (std::vector<DWORD>{kSaves * 10u, kSaves * 10u + 1,
                                                            kSaves * 10u, kSaves * 10u + 1}));
    }
}

// A save takes the lock and is stopped (a debugger, a suspended laptop, an
// fsync that takes seconds) after writing its temporary file, before its file
// goes in. Another window waits for the lock, goes on without it and saves.
// When the first resumes, its file, merged before the other's save, must not
// take the other's best away.
TEST(StoreMerge, ASaverStoppedBeforeItsReplaceLosesNoOtherSave) {
    for (bool bTwoLinks : {false, true}) {
        SCOPED_TRACE(bTwoLinks ? "through two links to one file" : "in one folder");
        StoreDir store;
        const Homes homes = MakeHomes(store, bTwoLinks);
        ::setenv("XDG_CONFIG_HOME", homes.a.c_str(), 1);
        SaveFour({0, 0, 100, 0});

        // The saver stops at its first fsync: its temporary file's, inside the replace.
        pid_t tracer = fork();
        if (tracer == 0) {
            ::setenv("XDG_CONFIG_HOME", homes.a.c_str(), 1);
            // The leak check of a sanitizer build cannot run under a tracer.
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS",
                     (std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0")
                         .c_str(),
                     1);
            const std::string trace = store.Root() + "/strace.log";
            ::execlp("strace", "strace", "-f", "-qq", "-o", trace.c_str(), "-e", "trace=fsync",
                     "-e", "inject=fsync:signal=SIGSTOP:when=1", ZUMPLING_STORE_SAVER, "once", "0",
                     "0", "300", "7", nullptr);
            _exit(127);
        }
        pid_t saver = 0;
        // Whatever happens, nothing of the tracer stays behind.
        struct Reap {
            const pid_t& tracer;
            const pid_t& saver;
            ~Reap() {
                // A saver left stopped would hold the test's output open.
                const pid_t child = saver > 0 ? saver : tracer > 0 ? SaverOf(tracer) : 0;
                if (child > 0)
                    ::kill(child, SIGKILL);
                if (tracer > 0) {
                    ::kill(tracer, SIGKILL);
                    ::waitpid(tracer, nullptr, 0);
                }
            }
        } reap{tracer, saver};
        // A traced process stops briefly at every call; the stop at the
        // fsync lasts, with the temporary file written.
        const std::string dir = fs::path(homes.file).parent_path();
        auto written = [&] {
            const std::vector<std::string> temps = Temps(dir, false);
            std::error_code ec;
            return temps.size() == 1 && fs::file_size(dir + "/" + temps[0], ec) > 0;
        };
        int nStopped = 0;
        for (int i = 0; i < 1000 && nStopped < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!saver || !IsSaver(saver))
                saver = SaverOf(tracer);
            nStopped = saver && Stopped(saver) && written() ? nStopped + 1 : 0;
            int status = 0;
            ASSERT_EQ(waitpid(tracer, &status, WNOHANG), 0)
                << "strace ended early (is it installed?), status " << status;
        }
        ASSERT_EQ(nStopped, 30) << "the saver never stopped at its fsync (saver " << saver
                                << ", state " << (saver ? StateOf(saver) : '-') << ", "
                                << Temps(dir).size() << " temporary files)\n"
                                << Slurp(store.Root() + "/strace.log");

        // The other window, through the other link: it waits for the lock the
        // stopped saver holds, then saves without it.
        ::setenv("XDG_CONFIG_HOME", homes.b.c_str(), 1);
        {
            LogCapture log;
            SaveFour({0, 50, 200, 0});
            EXPECT_TRUE(log.Has("saving without the lock")) << "the lock was not shared\n"
                                                            << log.Text();
        }
        EXPECT_EQ(FileFour(homes.file), (std::vector<DWORD>{0, 50, 200, 0}));

        // One SIGCONT can be lost: sent while strace has yet to hand the saver
        // its injected stop, it is spent before the stop begins, and the saver
        // would stay stopped for good. It goes again until the saver is done.
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 3000 && ended == 0; ++i) {
            ::kill(saver, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ended = waitpid(tracer, &status, WNOHANG);
        }
        ASSERT_EQ(ended, tracer) << "the resumed saver never finished";
        tracer = saver = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << "\n"
            << Slurp(store.Root() + "/strace.log");
        EXPECT_EQ(FileFour(homes.file), (std::vector<DWORD>{0, 50, 300, 7}))
            << "the larger of both, each value\n"
            << Slurp(homes.file);
        EXPECT_EQ(Temps(dir), std::vector<std::string>{}) << "nothing left beside the store";
    }
}

namespace {

// The saver once, under strace with the given filter and injection, with the
// store under home; the saver's own process is found as the test above finds it.
pid_t TracedSaver(const std::string& home, const std::string& log,
                  const std::vector<std::string>& straceArgs, const char* const (&values)[4]) {
    const pid_t tracer = fork();
    if (tracer == 0) {
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv(
            "ASAN_OPTIONS",
            (std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0").c_str(),
            1);
        std::vector<const char*> argv{"strace", "-f", "-qq", "-o", log.c_str()};
        for (const std::string& a : straceArgs)
            argv.push_back(a.c_str());
        for (const char* a :
             {ZUMPLING_STORE_SAVER, "once", values[0], values[1], values[2], values[3]})
            argv.push_back(a);
        argv.push_back(nullptr);
        ::execvp("strace", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    return tracer;
}

// Ends the tracer and its saver, whatever the test's outcome.
struct ReapTracer {
    pid_t tracer = 0;
    ~ReapTracer() {
        if (tracer <= 0)
            return;
        if (const pid_t child = SaverOf(tracer); child > 0)
            ::kill(child, SIGKILL);
        ::kill(tracer, SIGKILL);
        ::waitpid(tracer, nullptr, 0);
    }
};

// Waits (at most 10 s) until the saver has stopped or sleeps in its traced
// call for 300 ms on end, with its temporary file written.
pid_t WaitTillHeld(pid_t tracer, const std::string& dir, bool bStopped) {
    pid_t saver = 0;
    int nHeld = 0;
    for (int i = 0; i < 1000 && nHeld < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!saver || !IsSaver(saver))
            saver = SaverOf(tracer);
        const std::vector<std::string> temps = Temps(dir, false);
        std::error_code ec;
        const bool bWritten = !temps.empty() && fs::file_size(dir + "/" + temps[0], ec) > 0;
        const bool bHeld = saver && bWritten && (!bStopped || Stopped(saver));
        nHeld = bHeld ? nHeld + 1 : 0;
        // Ended early: left to be reaped with its saver.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(tracer), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == tracer)
            return 0;
    }
    return nHeld == 30 ? saver : 0;
}

} // namespace

// On a file system with no exchange (FUSE, here bindfs), a save whose plain
// rename is held up while it holds the lock: another window waits for the
// lock, goes on without it and saves 500; the held rename then puts its older
// file over that. The window that went on without the lock looks again once
// the lock is free and saves its 500 again. The rename is held until the 500
// is in the file, and let go then (the tracer is ended, which lets its held
// call run), so the order comes from events, not from how long each step takes.
TEST(StoreMerge, ASlowRenameWithoutExchangeUndoesNoOtherSave) {
#ifndef SYS_rename
    GTEST_SKIP() << "this machine has no rename system call: the C library's rename() is "
                    "renameat or renameat2 here, which the save's exchange also uses, so the "
                    "plain rename cannot be held up alone";
#else
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a FUSE file system";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/fuse here";
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs bindfs";
    StoreDir store;
    const std::string under = store.Root() + "/under", home = store.Root() + "/home";
    fs::create_directories(under);
    fs::create_directories(home);
    if (std::system(("bindfs '" + under + "' '" + home + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "bindfs cannot mount here (FUSE unusable)";
    struct Unmount {
        std::string dir;
        ~Unmount() {
            (void)std::system(("fusermount3 -u '" + dir + "' || umount -l '" + dir + "'").c_str());
        }
    } unmount{home};
    {
        // Where bindfs exchanges, the save never comes to its plain rename.
        const std::string a = home + "/probe-a", b = home + "/probe-b";
        Spill(a, "a");
        Spill(b, "b");
        const bool bExchanges =
            ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
        fs::remove(a);
        fs::remove(b);
        if (bExchanges)
            GTEST_SKIP() << "bindfs exchanges files here, so a save never makes the plain rename "
                            "this test holds up";
    }
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    SaveFour({0, 0, 0, 0});
    const std::string file = home + "/Zumpling/registry.reg";

    // The saver outlives its tracer: it comes back to this process to be reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct NoSubreaper {
        ~NoSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } noSubreaper;
    ReapTracer reap;
    const std::string trace = store.Root() + "/strace.log";
    reap.tracer =
        TracedSaver(home, trace, {"-e", "trace=rename", "-e", "inject=rename:delay_enter=600000000"},
                    {"400", "400", "400", "400"});
    const pid_t saver = WaitTillHeld(reap.tracer, home + "/Zumpling", false);
    ASSERT_NE(saver, 0) << "the saver never reached its rename\n" << Slurp(trace);
    struct ReapSaver {
        pid_t pid;
        ~ReapSaver() {
            if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reapSaver{saver};

    // Once the other window's 500 is in the file, the held rename goes on.
    std::atomic<bool> bReleased{false};
    std::thread release([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (FileFour(file)[0] != 500 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::kill(reap.tracer, SIGKILL);
        bReleased = true;
    });
    {
        LogCapture log;
        SaveFour({500, 0, 0, 0});
        release.join();
        EXPECT_TRUE(log.Has("saving without the lock")) << log.Text();
    }
    ::waitpid(reap.tracer, nullptr, 0);
    reap.tracer = 0;
    ASSERT_TRUE(bReleased);
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver) << "the released saver never finished";
    reapSaver.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(FileFour(file), (std::vector<DWORD>{500, 400, 400, 400}))
        << "the larger of both, each value\n"
        << Slurp(file);
#endif
}

// A saver whose exchange brings another window's file out of place and which
// then stops (or dies) before it has merged it: a third save meanwhile leaves
// that file alone while the saver lives, and merges it once the saver is gone.
TEST(StoreMerge, AFileSwappedOutIsMergedNeverJustRemoved) {
    for (bool bKilled : {false, true}) {
        SCOPED_TRACE(bKilled ? "the saver dies after its exchange" : "the saver resumes");
        StoreDir store;
        ::setenv("XDG_CONFIG_HOME", store.Root().c_str(), 1);
        SaveFour({0, 0, 100, 0});
        const std::string dir = store.Folder();
        ReapTracer reap;
        const std::string trace = store.Root() + "/strace.log";
        // Stopped at its first fsync, as above; once resumed, its exchange
        // returns only after 4 s.
        reap.tracer =
            TracedSaver(store.Root(), trace,
                        {"-e", "trace=fsync,renameat2", "-e", "inject=fsync:signal=SIGSTOP:when=1",
                         "-e", "inject=renameat2:delay_exit=4000000"},
                        {"0", "0", "300", "7"});
        const pid_t saver = WaitTillHeld(reap.tracer, dir, true);
        ASSERT_NE(saver, 0) << "the saver never stopped at its fsync\n" << Slurp(trace);
        // Another window saves 500 without the lock the stopped saver holds.
        SaveFour({500, 0, 0, 0});
        // Resumed, the saver swaps that file out to its temporary name.
        for (int i = 0; i < 300 && Stopped(saver); ++i) {
            ::kill(saver, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 300 && FileFour(store.File())[2] != 300; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(FileFour(store.File())[2], 300u) << "the exchange never came\n" << Slurp(trace);
        if (bKilled) {
            ::kill(saver, SIGKILL);
            ::waitpid(reap.tracer, nullptr, 0);
            reap.tracer = 0;
        }
        // A third save while the swapped-out file lies there.
        {
            LogCapture log;
            SaveFour({0, 1, 0, 0});
        }
        if (!bKilled) {
            int status = 0;
            ASSERT_EQ(waitpid(reap.tracer, &status, 0), reap.tracer);
            reap.tracer = 0;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            SaveFour({0, 0, 0, 0});
        }
        EXPECT_EQ(FileFour(store.File()), (std::vector<DWORD>{500, 1, 300, 7}))
            << "nobody's value lost\n"
            << Slurp(store.File());
        EXPECT_EQ(Temps(dir), std::vector<std::string>{}) << "nothing left beside the store";
    }
}
