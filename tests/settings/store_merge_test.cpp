// Saves that come between one another: each save merges with what the others
// stored, so no best ever goes down and the store ends with the larger of all.
// A save that finds another holding the lock leaves its values beside the
// store and is done; the holder folds them in. The same through two symbolic
// links to one file, which share one lock; a saver stopped, slowed or killed
// in the middle of its save.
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
#include <optional>
#include <thread>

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

// Whether a part (a file being written) lies beside the store at path.
bool HasPart(const std::string& path) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path(), ec))
        if (e.path().filename().string().starts_with(fs::path(path).filename().string() + ".part-"))
            return true;
    return false;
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

// Waits (at most 30 s) until the saver has stopped (bStopped) or sleeps in
// its traced call with its new store written beside the store (a part), for
// 300 ms on end. A stop counts once the trace says the signal stopped it: each
// traced call stops the saver too, for longer when the machine is busy.
pid_t WaitTillHeld(pid_t tracer, const std::string& file, const std::string& trace, bool bStopped) {
    pid_t saver = 0;
    int nHeld = 0;
    for (int i = 0; i < 3000 && nHeld < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!saver || !IsSaver(saver))
            saver = SaverOf(tracer);
        const bool bHeld =
            saver && (bStopped ? Stopped(saver) &&
                                     Slurp(trace).find("stopped by SIGSTOP") != std::string::npos
                               : HasPart(file));
        nHeld = bHeld ? nHeld + 1 : 0;
        // Ended early: left to be reaped with its saver.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(tracer), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == tracer)
            return 0;
    }
    return nHeld == 30 ? saver : 0;
}

// Waits (at most 60 s) for a child to end; its status, or -1 when it did not.
int WaitExit(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return status;
        if (got < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Resumes a saver stopped by its tracer and waits for the tracer to end. One
// SIGCONT can be lost: sent while strace has yet to hand the saver its
// injected stop, it is spent before the stop begins, and the saver would stay
// stopped for good. It goes again until the saver is done.
int ResumeTillDone(pid_t saver, pid_t tracer) {
    for (int i = 0; i < 6000; ++i) {
        ::kill(saver, SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int status = 0;
        if (::waitpid(tracer, &status, WNOHANG) == tracer)
            return status;
    }
    return -1;
}

} // namespace

// A save stopped inside its save, holding the lock (a debugger, a suspended
// laptop, an fsync that takes seconds), while three other windows each save a
// new best: none of them waits for it, a fresh start reads every best at once,
// and once the stopped one goes on, it folds them all into the store itself.
TEST(StoreMerge, APeerStoppedInsideItsSaveHoldsNoOtherSave) {
    for (bool bTwoLinks : {false, true}) {
        SCOPED_TRACE(bTwoLinks ? "through two links to one file" : "in one folder");
        StoreDir store;
        const Homes homes = MakeHomes(store, bTwoLinks);
        ::setenv("XDG_CONFIG_HOME", homes.a.c_str(), 1);
        ASSERT_TRUE(SaveFour({0, 0, 100, 0}));

        // The peer stops at its first fsync: its new store's, under the lock.
        ReapTracer reap;
        const std::string trace = store.Root() + "/strace.log";
        reap.tracer = TracedSaver(homes.a, trace,
                                  {"-e", "trace=fsync", "-e", "inject=fsync:signal=SIGSTOP:when=1"},
                                  {"0", "0", "300", "7"});
        const pid_t peer = WaitTillHeld(reap.tracer, homes.file, trace, true);
        ASSERT_NE(peer, 0) << "the peer never stopped at its fsync\n" << Slurp(trace);

        const struct {
            const std::string& home;
            DWORD values[4];
        } windows[] = {
            {homes.b, {500, 0, 0, 0}}, {homes.a, {0, 600, 0, 0}}, {homes.b, {0, 0, 0, 700}}};
        for (const auto& w : windows) {
            ::setenv("XDG_CONFIG_HOME", w.home.c_str(), 1);
            LogCapture log;
            EXPECT_TRUE(SaveFour(w.values)) << log.Text();
            EXPECT_TRUE(Stopped(peer)) << "a save returned only once the peer went on";
            EXPECT_EQ(log.Text(), "") << "a save that leaves its values beside the store is quiet";
        }
        EXPECT_EQ(FreshFour(), (std::vector<DWORD>{500, 600, 100, 700}))
            << "a fresh start reads every best at once";
        EXPECT_EQ(StoreFour(homes.file), (std::vector<DWORD>{0, 0, 100, 0}))
            << "nothing went into the store through the peer's lock";

        const int status = ResumeTillDone(peer, reap.tracer);
        ASSERT_NE(status, -1) << "the resumed peer never finished";
        reap.tracer = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                                   << Slurp(trace);
        EXPECT_EQ(StoreFour(homes.file), (std::vector<DWORD>{500, 600, 300, 700}))
            << "every best in the store itself\n"
            << Slurp(homes.file);
        EXPECT_EQ(PendingFiles(homes.file), std::vector<std::string>{}) << "no pending file left";
    }
}

// On a FUSE file system (here bindfs), a save whose rename is held up while
// it holds the lock, and another window that saves 500 meanwhile: that save
// returns at once, and the 500 is in what the next start reads and, once the
// slow save is done, in the store itself. Held 0 s, the two saves simply run
// together.
TEST(StoreMerge, ASlowRenameOnFuseUndoesNoOtherSave) {
#ifndef SYS_rename
    GTEST_SKIP() << "this machine has no rename system call: the C library's rename() is "
                    "renameat or renameat2 here, which strace would have to be told apart";
#else
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a FUSE file system";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/fuse here";
    if (std::system("command -v bindfs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs bindfs";
    for (const int nHeldSeconds : {0, 5}) {
        SCOPED_TRACE("the rename held " + std::to_string(nHeldSeconds) + " s");
        StoreDir store;
        const std::string under = store.Root() + "/under", home = store.Root() + "/home";
        fs::create_directories(under);
        fs::create_directories(home);
        if (std::system(("bindfs '" + under + "' '" + home + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "bindfs cannot mount here (FUSE unusable)";
        struct Unmount {
            std::string dir;
            ~Unmount() {
                (void)std::system(
                    ("fusermount3 -u '" + dir + "' || umount -l '" + dir + "'").c_str());
            }
        } unmount{home};
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        ASSERT_TRUE(SaveFour({0, 0, 0, 0}));
        const std::string file = home + "/Zumpling/registry.reg";

        ReapTracer reap;
        const std::string trace = store.Root() + "/strace.log";
        std::vector<std::string> args{"-e", "trace=rename"};
        if (nHeldSeconds)
            args.insert(args.end(), {"-e", "inject=rename:delay_enter=" +
                                               std::to_string(nHeldSeconds * 1000000)});
        reap.tracer = TracedSaver(home, trace, args, {"400", "400", "400", "400"});
        if (nHeldSeconds) {
            ASSERT_NE(WaitTillHeld(reap.tracer, file, trace, false), 0)
                << "the saver never reached its rename\n"
                << Slurp(trace);
        }
        {
            LogCapture log;
            EXPECT_TRUE(SaveFour({500, 0, 0, 0})) << log.Text();
            if (nHeldSeconds) {
                EXPECT_EQ(::waitpid(reap.tracer, nullptr, WNOHANG), 0)
                    << "the save returned only once the slow one was done";
            }
        }
        EXPECT_EQ(FreshFour()[0], 500u) << "the next start reads the 500";
        const int status = WaitExit(reap.tracer);
        ASSERT_NE(status, -1) << "the slow saver never finished\n" << Slurp(trace);
        reap.tracer = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(FreshFour(), (std::vector<DWORD>{500, 400, 400, 400}));
        EXPECT_EQ(StoreFour(file), (std::vector<DWORD>{500, 400, 400, 400}))
            << "the larger of both, each value, in the store itself\n"
            << Slurp(file);
        EXPECT_EQ(PendingFiles(file), std::vector<std::string>{}) << "no pending file left";
    }
#endif
}

// A save killed at each step, with the lock free (it folds) and held (it
// leaves a pending file): every best saved before it, and its own once its
// store or its pending file has its name, are what a fresh start reads; the
// next save folds what it left into the store and leaves nothing beside it.
TEST(StoreMerge, ASaveKilledAtAnyStepLosesNoBest) {
    const struct {
        const char* step;
        bool bLockHeld;
        const char* inject; // strace's injection: the kill comes as the call begins
        bool bSaved;        // whether the killed save's values were on disk by then
    } steps[] = {
        {"about to sync its new store", false, "inject=fsync:signal=SIGKILL:when=1", false},
        {"about to put its new store in place", false,
         "inject=/^rename(at2?)?$:signal=SIGKILL:when=1", false},
        {"about to sync the folder", false, "inject=fsync:signal=SIGKILL:when=2", true},
        {"about to remove the pending file it folded in", false,
         "inject=/^unlink(at)?$:signal=SIGKILL:when=1", true},
        {"about to sync its pending file", true, "inject=fsync:signal=SIGKILL:when=1", false},
        {"about to name its pending file", true, "inject=/^(linkat|link)$:signal=SIGKILL:when=1",
         false},
        {"about to remove its pending file's part", true,
         "inject=/^unlink(at)?$:signal=SIGKILL:when=1", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        StoreDir store;
        ::setenv("XDG_CONFIG_HOME", store.Root().c_str(), 1);
        ASSERT_TRUE(SaveFour({100, 100, 100, 100}));
        // Another window's values, waiting beside the store.
        Spill(store.File() + ".pending-Xy12Zq", "REGEDIT4\n\n[" + std::string(kStoreKey) +
                                                    "]\n\"MovingTypeStardard\"=dword:000001f4\n");
        std::optional<HoldLock> other;
        if (s.bLockHeld) {
            other.emplace(store.Folder());
            ASSERT_TRUE(other->Held());
        }
        ReapTracer reap;
        const std::string trace = store.Root() + "/strace.log";
        reap.tracer = TracedSaver(store.Root(), trace, {"-e", s.inject}, {"0", "0", "300", "0"});
        const int status = WaitExit(reap.tracer);
        ASSERT_NE(status, -1) << "the saver never ended\n" << Slurp(trace);
        reap.tracer = 0;
        other.reset();
        const std::vector<DWORD> want = s.bSaved ? std::vector<DWORD>{500, 100, 300, 100}
                                                 : std::vector<DWORD>{500, 100, 100, 100};
        EXPECT_EQ(FreshFour(), want) << Slurp(trace);
        ASSERT_TRUE(SaveFour({0, 0, 0, 0}));
        EXPECT_EQ(StoreFour(store.File()), want) << Slurp(store.File());
        EXPECT_EQ(store.Names(), std::vector<std::string>{"registry.reg"})
            << "nothing left beside the store";
    }
}

// A store with another hard link, written in place by a save stopped inside
// that write: the links share one lock. Another save through the other name
// waits for it and, at exit, gives up saying so; with the other link removed
// meanwhile, one through the same name leaves its values beside the store.
// Either way every best the saves reported ends up in the one file.
TEST(StoreMerge, TheLinksOfOneFileShareOneLock) {
    const struct {
        const char* what;
        bool bUnlink; // the other link removed while the first save is stopped
        bool bSaved;  // what the second save reports
        std::vector<DWORD> after;
    } cases[] = {
        {"through the other name", false, false, {500, 500, 500, 500}},
        {"the other link removed, through the same name", true, true, {500, 500, 500, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreDir store;
        ::setenv("XDG_CONFIG_HOME", store.Root().c_str(), 1);
        ASSERT_TRUE(SaveFour({100, 100, 100, 100}));
        const std::string other = store.Root() + "/b";
        fs::create_directories(other + "/Zumpling");
        fs::create_hard_link(store.File(), other + "/Zumpling/registry.reg");

        ReapTracer reap;
        const std::string trace = store.Root() + "/strace.log";
        reap.tracer =
            TracedSaver(store.Root(), trace,
                        {"-e", "trace=pwrite64", "-e", "inject=pwrite64:signal=SIGSTOP:when=1"},
                        {"500", "500", "500", "500"});
        const pid_t first = WaitTillHeld(reap.tracer, store.File(), trace, true);
        ASSERT_NE(first, 0) << "the first save never stopped in its write\n" << Slurp(trace);
        if (c.bUnlink)
            fs::remove(other + "/Zumpling/registry.reg");
        ::setenv("XDG_CONFIG_HOME", (c.bUnlink ? store.Root() : other).c_str(), 1);
        {
            LogCapture log;
            EXPECT_EQ(SaveFour({0, 0, 0, 700}), c.bSaved) << log.Text();
            EXPECT_EQ(log.Has("cannot save the best scores now"), !c.bSaved) << log.Text();
        }
        EXPECT_TRUE(Stopped(first)) << "the second save returned once the first went on";
        const int status = ResumeTillDone(first, reap.tracer);
        ASSERT_NE(status, -1) << "the resumed save never finished";
        reap.tracer = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(trace);
        ::setenv("XDG_CONFIG_HOME", store.Root().c_str(), 1);
        EXPECT_EQ(FreshFour(), c.after);
        ASSERT_TRUE(SaveFour({0, 0, 0, 0}));
        EXPECT_EQ(StoreFour(store.File()), c.after) << Slurp(store.File());
    }
}

// The closing save of a hard-linked store whose lock another program holds:
// it waits a couple of seconds for it; held longer, it fails, says why, and
// promises no later save.
TEST(StoreMerge, AClosingSaveThatCannotSaveSaysSo) {
    for (const int nHeldMs : {300, 4000}) {
        SCOPED_TRACE("the lock held " + std::to_string(nHeldMs) + " ms");
        StoreDir store;
        ASSERT_TRUE(SaveFour({100, 100, 100, 100}));
        const std::string backup = store.Root() + "/backup.reg";
        fs::create_hard_link(store.File(), backup);
        HoldLock other(backup);
        ASSERT_TRUE(other.Held());
        // The other program's hold, as long as it lasts.
        std::thread holder([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(nHeldMs));
            other.LetGo();
        });
        const std::string log = store.Root() + "/saver.log";
        const int status =
            std::system(("XDG_CONFIG_HOME='" + store.Root() + "' " + ZUMPLING_STORE_SAVER +
                         " once 900 900 900 900 2>'" + log + "'")
                            .c_str());
        holder.join();
        const bool bSaved = nHeldMs < zplat::kLockWaitMs;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (bSaved ? 0 : 1)) << Slurp(log);
        const std::vector<DWORD> want(4, bSaved ? 900 : 100);
        EXPECT_EQ(FreshFour(), want);
        if (!bSaved) {
            EXPECT_NE(Slurp(log).find("cannot save the best scores now: another program holds "
                                      "the lock"),
                      std::string::npos)
                << Slurp(log);
            EXPECT_EQ(Slurp(log).find("next save"), std::string::npos) << Slurp(log);
        }
    }
}
