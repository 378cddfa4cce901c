// Two windows of the game saving at once: each save merges with what the other
// stored, so no best ever goes down and the file ends with the larger of both.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/regformat.h"
#include "store_support.h"

using namespace ztest;

TEST(StoreMerge, TheWindowThatEndsLastKeepsTheOthersBest) {
    StoreDir store;
    CRegkeyManager::CreateKey();
    // B started before A and holds 0 everywhere; A ends with 1180.
    SaveFour({0, 0, 1180, 0});
    SaveFour({0, 0, 0, 0});
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeMoving"), 1180u);
}

TEST(StoreMerge, TwoProcessesSavingAtOnceNeverLowerABest) {
    StoreDir store;
    CRegkeyManager::CreateKey();
    constexpr int kSaves = 150;
    // Process p raises the values of its own two types and holds 0 for the
    // other's, as a window that never played them would.
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        if (pids[p] == 0) {
            for (DWORD t = 1; t <= kSaves; ++t) {
                DWORD v[4] = {};
                v[p] = v[p + 2] = t * 10 + static_cast<DWORD>(p);
                SaveFour(v);
            }
            _exit(0);
        }
    }
    // Meanwhile every value read from the file only grows.
    DWORD last[4] = {};
    int nReads = 0;
    for (bool bRunning = true; bRunning;) {
        bRunning = false;
        for (pid_t pid : pids)
            bRunning = bRunning || waitpid(pid, nullptr, WNOHANG) == 0;
        const zplat::regfmt::ParseResult parsed = zplat::regfmt::Parse(Slurp(store.File()));
        ASSERT_TRUE(parsed.doc) << parsed.why;
        for (int i = 0; i < 4; ++i) {
            const DWORD v =
                zplat::regfmt::AsDword(zplat::regfmt::Find(*parsed.doc,
                                                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling",
                                                           kNames[i]))
                    .value_or(0);
            ASSERT_GE(v, last[i]) << kNames[i] << " went down after " << nReads << " reads";
            last[i] = v;
        }
        ++nReads;
    }
    CRegkeyManager regmgr;
    EXPECT_EQ(regmgr.Read("MovingTypeStardard"), kSaves * 10u);
    EXPECT_EQ(regmgr.Read("MovingTypeContinuing"), kSaves * 10u + 1);
    EXPECT_EQ(regmgr.Read("MovingTypeMoving"), kSaves * 10u);
    EXPECT_EQ(regmgr.Read("MovingTypeBigMoving"), kSaves * 10u + 1);
}
