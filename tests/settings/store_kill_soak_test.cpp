// Saves killed at random moments: after every kill the store is the file of
// one save or of the one before, whole, with every foreign line as it was, and
// the next save leaves no temporary file of the killed one behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <random>

#include "platform/registry/atomicfile.h"
#include "store_support.h"

using namespace ztest;

namespace {

// The store as every save of the soak leaves it, with all four values at k.
std::string StoreAt(DWORD k) {
    char v[16];
    std::snprintf(v, sizeof v, "%08x", static_cast<unsigned>(k));
    std::string s =
        "Windows Registry Editor Version 5.00\r\n; foreign lines around the game's\r\n\r\n"
        "[HKEY_CURRENT_USER\\Other]\r\n\"A\"=hex:01,\\\r\n  02\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\r\n@=\"default\"\r\n";
    for (const char* name : kNames)
        s += std::string("\"") + name + "\"=dword:" + v + "\r\n";
    return s + "\"Gone\"=-\r\n";
}

std::vector<std::string> Temps(const StoreDir& store) {
    std::vector<std::string> temps;
    for (const std::string& n : store.Names())
        if (n.starts_with(zplat::atomicfile::kTempPrefix))
            temps.push_back(n);
    return temps;
}

} // namespace

TEST(StoreKillSoak, EveryKillLeavesAWholeFile) {
    StoreDir store;
    fs::create_directories(store.Folder());
    Spill(store.File(), StoreAt(0));
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    constexpr int kKills = 500;
    DWORD last = 0;
    int nAdvanced = 0, nLeftTemps = 0;
    std::vector<std::string> temps;
    for (int i = 0; i < kKills; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl(ZUMPLING_STORE_SAVER, ZUMPLING_STORE_SAVER, fd.c_str(), nullptr);
            _exit(127);
        }
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the saver never started";
        ::close(fds[0]);
        ::usleep(std::uniform_int_distribution<int>(0, 6000)(rng));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself";

        const std::string bytes = Slurp(store.File());
        const DWORD k = CRegkeyManager().Read("MovingTypeStardard");
        ASSERT_EQ(bytes, StoreAt(k)) << "kill " << i << ": not the file of one save";
        ASSERT_GE(k, last) << "kill " << i;
        if (k > last) {
            // A save ran since the last kill: it took the leftovers away, all
            // but a file that an exchange had brought out of place, which goes
            // only once its merge is in place (a kill can come between), and
            // the empty marks of savers. What stays is a whole file.
            ++nAdvanced;
            for (const std::string& t : temps) {
                const std::string p = store.Folder() + "/" + t;
                if (!fs::exists(p) || t.ends_with(zplat::atomicfile::kMarkSuffix))
                    continue;
                const std::string left = Slurp(p);
                const DWORD j = std::strtoul(left.substr(left.rfind(':') + 1).c_str(), nullptr, 16);
                EXPECT_TRUE(j <= k && left == StoreAt(j)) << t << " outlived a save: " << left;
            }
        }
        last = k;
        temps = Temps(store);
        nLeftTemps += temps.empty() ? 0 : 1;
    }
    SaveFour({0, 0, 0, 0});
    EXPECT_EQ(Temps(store), std::vector<std::string>{}) << "after the next save";
    EXPECT_EQ(Slurp(store.File()), StoreAt(last));
    std::cout << kKills << " kills: " << nAdvanced << " after a save had finished, " << nLeftTemps
              << " left a temporary file, " << last << " saves in all, no mix\n";
    EXPECT_GT(nLeftTemps, 0) << "no kill landed inside a replace";
}
