// The store's figures, each the median of a few runs of its own process (so
// that its peak memory is the case's alone): one save of an 8 MiB store of
// blank lines, of one of 8 MiB of short values, and of a store beside three
// 8 MiB files named as pending ones (goal: within 1 s and 100 MiB each); and
// what a player meets, the start's read and a game-end save, with a small
// store and an 8 MiB one.
//   bench_store [runs]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "settings/regkeymanager.h"

namespace fs = std::filesystem;

namespace {

const char* const kNames[4] = {"MovingTypeStardard", "MovingTypeContinuing", "MovingTypeMoving",
                               "MovingTypeBigMoving"};
constexpr size_t kEightMiB = 8 * 1024 * 1024;

void Spill(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Filled(const std::string& head, const std::string& line) {
    std::string s = head;
    while (s.size() + line.size() <= kEightMiB)
        s += line;
    return s;
}

void Save(zplat::RegistryBatch::When when) {
    zplat::RegistryBatch batch(when);
    CRegkeyManager regmgr;
    for (int i = 0; i < 4; ++i)
        regmgr.Write(kNames[i], 1000 + i);
}

void ReadFour() {
    CRegkeyManager regmgr;
    for (const char* name : kNames)
        (void)regmgr.Read(name);
}

struct Case {
    const char* what;
    std::function<void(const std::string& folder)> make; // the store's folder, made
    std::function<void()> run;                           // in a process of its own
    bool bGoal;
};

// The run's wall time in ms and its process's peak memory in MiB.
std::pair<double, double> RunOnce(const Case& c, const std::string& root) {
    fs::remove_all(root);
    fs::create_directories(root + "/Zumpling");
    c.make(root + "/Zumpling");
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        c.run();
        _exit(0);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return {ms, static_cast<double>(ru.ru_maxrss) / 1024.0};
}

} // namespace

int main(int argc, char** argv) {
    const int nRuns = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/zumpling-bench-store-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n";
    const std::string small =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]\n\"MovingTypeStardard\"=dword:1\n";
    const std::string blanks = Filled(head, "\n");
    const std::string values = Filled(head, "\"v\"=dword:00000001\n");
    auto store = [](const std::string& bytes) {
        return [bytes](const std::string& folder) { Spill(folder + "/registry.reg", bytes); };
    };
    const auto save = [] { Save(zplat::RegistryBatch::kExit); };
    const auto gameEnd = [] { Save(zplat::RegistryBatch::kGameEnd); };
    const Case cases[] = {
        {"one save, an 8 MiB store of blank lines", store(blanks), save, true},
        {"one save, an 8 MiB store of short values", store(values), save, true},
        {"one save beside three 8 MiB files named as pending ones",
         [&](const std::string& folder) {
             Spill(folder + "/registry.reg", small);
             for (const char* tail : {"AAAAAA", "BBBBBB", "CCCCCC"})
                 Spill(folder + "/registry.reg.pending-" + tail, blanks);
         },
         save, true},
        {"the start's read, a small store", store(small), ReadFour, false},
        {"the start's read, an 8 MiB store", store(blanks), ReadFour, false},
        {"a game-end save, a small store", store(small), gameEnd, false},
        {"a game-end save, an 8 MiB store", store(blanks), gameEnd, false},
        {"nothing: the process alone", store(small), [] {}, false},
    };
    std::printf("%-58s %10s %10s\n", "case (median of runs)", "wall ms", "peak MiB");
    for (const Case& c : cases) {
        std::vector<double> ms, mib;
        for (int i = 0; i < nRuns; ++i) {
            const auto [t, m] = RunOnce(c, root);
            ms.push_back(t);
            mib.push_back(m);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(mib.begin(), mib.end());
        const double t = ms[ms.size() / 2], m = mib[mib.size() / 2];
        std::printf("%-58s %10.1f %10.1f%s\n", c.what, t, m,
                    !c.bGoal ? ""
                             : (t <= 1000 && m <= 100 ? "  (goal 1 s, 100 MiB: met)"
                                                      : "  (goal 1 s, 100 MiB: NOT met)"));
    }
    fs::remove_all(root);
    return 0;
}
