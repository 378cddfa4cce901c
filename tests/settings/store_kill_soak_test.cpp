// Saves killed at random moments: after every kill the store is the file of
// one save or of the one before, whole, with every foreign line as it was;
// what a killed save left beside it is only ever a part (its new store, not
// named yet, which no start reads); and the next save leaves nothing of the
// killed one behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <random>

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

// What a store file holds in every value, from its last line; 0xDEAD when it
// is not the file of one save of the soak.
DWORD AtOf(const std::string& bytes) {
    const size_t colon = bytes.rfind("dword:");
    if (colon == std::string::npos)
        return 0xDEADu;
    const DWORD k = std::strtoul(bytes.substr(colon + 6, 8).c_str(), nullptr, 16);
    return bytes == StoreAt(k) ? k : 0xDEADu;
}

std::vector<std::string> Leftovers(const StoreDir& store) {
    std::vector<std::string> left;
    for (const std::string& n : store.Names())
        if (n != "registry.reg")
            left.push_back(n);
    return left;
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

        // The store is the file of one save, and what a start reads; a killed
        // save leaves at most its part beside it.
        const std::string bytes = Slurp(store.File());
        const DWORD inStore = AtOf(bytes);
        const DWORD k = CRegkeyManager().Read("MovingTypeStardard");
        ASSERT_NE(inStore, 0xDEADu) << "kill " << i << ": not the file of one save: " << bytes;
        ASSERT_EQ(k, inStore) << "kill " << i;
        ASSERT_GE(k, last) << "kill " << i;
        if (k > last)
            ++nAdvanced;
        const std::vector<std::string> left = Leftovers(store);
        for (const std::string& t : left)
            ASSERT_TRUE(t.starts_with("registry.reg.part-") && t.size() == 24)
                << "kill " << i << ": " << t;
        last = k;
        nLeftTemps += left.empty() ? 0 : 1;
    }
    SaveFour({0, 0, 0, 0});
    EXPECT_EQ(Leftovers(store), std::vector<std::string>{}) << "after the next save";
    EXPECT_EQ(Slurp(store.File()), StoreAt(last));
    std::cout << kKills << " kills: " << nAdvanced << " after a save had finished, " << nLeftTemps
              << " left a file beside the store, " << last << " saves in all, no mix\n";
    EXPECT_GT(nLeftTemps, 0) << "no kill landed inside a replace";
    EXPECT_GT(nAdvanced, 0) << "no save finished between kills";
}
