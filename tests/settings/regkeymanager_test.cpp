// The best-score store on disk: what each kind of store file reads as, what
// it holds after the start-up key creation and after a save, what is kept
// aside or left alone, and what the log says when a save cannot be made.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "store_support.h"
#include "support/utf16.h"

using namespace ztest;

namespace {

const std::string kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]";

std::vector<DWORD> ReadFour() {
    CRegkeyManager regmgr;
    std::vector<DWORD> v;
    for (const char* name : kNames)
        v.push_back(regmgr.Read(name));
    return v;
}

// What a fresh process reads for the name, through its exit status.
int ReadInChild(const char* name) {
    const pid_t pid = fork();
    if (pid == 0) {
        CRegkeyManager regmgr;
        _exit(static_cast<int>(regmgr.Read(name) & 0xFF));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Store, KeyCreatedAtStartAndValuesSurviveTheProcess) {
    StoreDir store;
    EXPECT_EQ(ReadFour(), (std::vector<DWORD>{0, 0, 0, 0})) << "no store yet";
    CRegkeyManager::CreateKey();
    EXPECT_EQ(Slurp(store.File()), "REGEDIT4\n\n" + kSection + "\n");

    SaveFour({0, 42, 0x12345678, 0});
    EXPECT_EQ(ReadInChild("MovingTypeContinuing"), 42);
    EXPECT_EQ(Slurp(store.File()), "REGEDIT4\n\n" + kSection +
                                       "\n\"MovingTypeStardard\"=dword:00000000\n"
                                       "\"MovingTypeContinuing\"=dword:0000002a\n"
                                       "\"MovingTypeMoving\"=dword:12345678\n"
                                       "\"MovingTypeBigMoving\"=dword:00000000\n");
    // A save never lowers a stored best; one write alone replaces it.
    SaveFour({1, 41, 0x12345679, 0});
    EXPECT_EQ(ReadFour(), (std::vector<DWORD>{1, 42, 0x12345679, 0}));
    CRegkeyManager().Write("MovingTypeContinuing", 40);
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeContinuing"), 40u);
    EXPECT_EQ(store.Names(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// Each kind of store file: what the four names read, what the file holds after
// the start-up key creation and after a save of {5, 6, 7, 0x7fffffff}.
TEST(Store, EveryKindOfStoreFile) {
    const std::string big = "REGEDIT4\n" + kSection + "\n\"MovingTypeMoving\"=dword:00000009\n;" +
                            std::string(70 * 1024, 'x') + "\n";
    const std::string binary = std::string("REGEDIT4\n\0\x01\xff\n", 13) + kSection + "\n";
    const std::string exported = U16(
        "Windows Registry Editor Version 5.00\r\n\r\n" + kSection +
        "\r\n\"MovingTypeStardard\"=dword:00000010\r\n\"MovingTypeBigMoving\"=DWORD:80000005\r\n");
    const std::string foreign =
        "; kept\r\nREGEDIT4\r\n\r\n" + kSection +
        "\r\n@=\"x\"\r\n\"Gone\"=-\r\n\"MovingTypeMoving\"=dword:00000001\r\n" + "\r\n" + kSection +
        "\r\n\"MovingTypeMoving\"=dword:00000008\r\n";
    const std::string fourValues = "\"MovingTypeStardard\"=dword:00000005\n"
                                   "\"MovingTypeContinuing\"=dword:00000006\n"
                                   "\"MovingTypeMoving\"=dword:00000007\n"
                                   "\"MovingTypeBigMoving\"=dword:7fffffff\n";
    const std::string fresh = "REGEDIT4\n\n" + kSection + "\n" + fourValues;
    enum Keep { kNothing, kAside, kLeftAlone };
    struct Case {
        const char* what;
        std::function<void(const StoreDir&)> make;
        std::vector<DWORD> reads;
        std::string afterStart; // the file after the key creation ("" for none)
        std::string afterSave;  // and after the save
        Keep keep;
        const char* log; // part of the warning, or null for none
    } cases[] = {
        {"none",
         [](const StoreDir&) {},
         {0, 0, 0, 0},
         "REGEDIT4\n\n" + kSection + "\n",
         fresh,
         kNothing,
         nullptr},
        {"exported from Windows in UTF-16",
         [&](const StoreDir& s) { Spill(s.File(), exported); },
         {16, 0, 0, 0x80000005u},
         exported,
         U16("Windows Registry Editor Version 5.00\r\n\r\n" + kSection +
             "\r\n\"MovingTypeStardard\"=dword:00000010\r\n\"MovingTypeBigMoving\"=DWORD:"
             "80000005\r\n"
             "\"MovingTypeContinuing\"=dword:00000006\r\n\"MovingTypeMoving\"=dword:00000007\r\n"),
         kNothing,
         nullptr},
        {"foreign lines and a second section",
         [&](const StoreDir& s) { Spill(s.File(), foreign); },
         {0, 0, 8, 0},
         foreign,
         "; kept\r\nREGEDIT4\r\n\r\n" + kSection +
             "\r\n@=\"x\"\r\n\"Gone\"=-\r\n\"MovingTypeMoving\"=dword:00000001\r\n\r\n" + kSection +
             "\r\n\"MovingTypeMoving\"=dword:00000008\r\n\"MovingTypeStardard\"=dword:00000005\r\n"
             "\"MovingTypeContinuing\"=dword:00000006\r\n\"MovingTypeBigMoving\"=dword:"
             "7fffffff\r\n",
         kNothing,
         nullptr},
        {"binary",
         [&](const StoreDir& s) { Spill(s.File(), binary); },
         {0, 0, 0, 0},
         binary,
         fresh,
         kAside,
         "NUL"},
        {"oversized",
         [&](const StoreDir& s) { Spill(s.File(), big); },
         {0, 0, 0, 0},
         big,
         fresh,
         kAside,
         "larger than 64 KiB"},
        {"no header",
         [](const StoreDir& s) { Spill(s.File(), "\"MovingTypeMoving\"=dword:9\n"); },
         {0, 0, 0, 0},
         "\"MovingTypeMoving\"=dword:9\n",
         fresh,
         kAside,
         "no header"},
        {"a FIFO",
         [](const StoreDir& s) { ASSERT_EQ(::mkfifo(s.File().c_str(), 0600), 0); },
         {0, 0, 0, 0},
         "",
         "",
         kLeftAlone,
         "not a regular file"},
        {"a folder",
         [](const StoreDir& s) { fs::create_directory(s.File()); },
         {0, 0, 0, 0},
         "",
         "",
         kLeftAlone,
         "not a regular file"},
        {"a link that loops",
         [](const StoreDir& s) { fs::create_symlink("registry.reg", s.File()); },
         {0, 0, 0, 0},
         "",
         "",
         kLeftAlone,
         "symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreDir store;
        fs::create_directories(store.Folder());
        c.make(store);
        LogCapture log;
        EXPECT_EQ(ReadFour(), c.reads);
        CRegkeyManager::CreateKey();
        if (c.keep != kLeftAlone) {
            EXPECT_EQ(Slurp(store.File()), c.afterStart);
        }
        SaveFour({5, 6, 7, 0x7fffffff});
        std::vector<std::string> names = store.Names();
        if (c.keep == kLeftAlone) {
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(store.File())));
            EXPECT_EQ(names, std::vector<std::string>{"registry.reg"}) << "nothing written";
        } else {
            EXPECT_EQ(Slurp(store.File()), c.afterSave);
            if (c.keep == kAside) {
                ASSERT_EQ(names.size(), 3u);
                EXPECT_TRUE(std::regex_match(
                    names[2], std::regex(R"(registry\.reg\.unreadable-\d{8}-\d{6})")))
                    << names[2];
                EXPECT_EQ(Slurp(store.Folder() + "/" + names[2]), c.afterStart) << "kept as it was";
                EXPECT_TRUE(log.Has("kept aside as " + store.Folder() + "/" + names[2]))
                    << log.Text();
                SaveFour({8, 8, 8, 8});
                EXPECT_EQ(store.Names().size(), 3u) << "kept aside once";
            } else {
                EXPECT_EQ(names, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
            }
        }
        if (c.log)
            EXPECT_TRUE(log.Has(std::string("zumpling.store: ")) && log.Has(c.log)) << log.Text();
        else
            EXPECT_EQ(log.Text(), "");
    }
}

TEST(Store, ALinkedStoreIsReplacedWhereItLeads) {
    StoreDir store;
    fs::create_directories(store.Folder());
    const std::string elsewhere = store.Root() + "/dotfiles";
    fs::create_directories(elsewhere);
    Spill(elsewhere + "/scores.reg",
          "REGEDIT4\n" + kSection + "\n\"MovingTypeMoving\"=dword:00000003\n");
    fs::create_symlink("../dotfiles/scores.reg", store.File());
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeMoving"), 3u);
    SaveFour({0, 0, 4, 0});
    EXPECT_TRUE(fs::is_symlink(store.File()));
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeMoving"), 4u);
    EXPECT_NE(Slurp(elsewhere + "/scores.reg").find("\"MovingTypeMoving\"=dword:00000004\n"),
              std::string::npos);
    int n = 0;
    for (const auto& e : fs::directory_iterator(elsewhere))
        n += e.path().filename() == "scores.reg" ? 0 : 1;
    EXPECT_EQ(n, 0) << "nothing else left beside the target";

    // A link to a file not made yet, in a folder that exists: the key creation makes it.
    fs::remove(store.File());
    fs::create_symlink(elsewhere + "/new.reg", store.File());
    CRegkeyManager::CreateKey();
    SaveFour({1, 0, 0, 0});
    EXPECT_TRUE(fs::is_symlink(store.File()));
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeStardard"), 1u);
}

TEST(Store, FailedSavesSayWhyAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(const StoreDir&)> make;
        const char* why;
    } cases[] = {
        {"the folder is a file", [](const StoreDir& s) { Spill(s.Folder(), "not a folder"); },
         "Not a directory"},
        {"a link into a folder that does not exist",
         [](const StoreDir& s) {
             fs::create_directories(s.Folder());
             fs::create_symlink(s.Root() + "/gone/x.reg", s.File());
         },
         "No such file or directory"},
        {"a store the save would take past the largest that reads",
         [](const StoreDir& s) {
             fs::create_directories(s.Folder());
             Spill(s.File(),
                   "REGEDIT4\n" + kSection + "\n;" + std::string(64 * 1024 - 80, 'x') + "\n");
         },
         "would grow past 64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreDir store;
        c.make(store);
        LogCapture log;
        CRegkeyManager::CreateKey();
        SaveFour({7, 7, 7, 7});
        EXPECT_EQ(ReadFour(), (std::vector<DWORD>{0, 0, 0, 0}));
        EXPECT_TRUE(log.Has("zumpling.store: ") &&
                    (log.Has("cannot save the best scores") || log.Has("are not saved")))
            << log.Text();
        EXPECT_TRUE(log.Has(c.why)) << log.Text();
    }
}

TEST(Store, AFileThatCannotBeOpenedIsLeftAlone) {
    StoreDir store;
    fs::create_directories(store.Folder());
    const std::string text = "REGEDIT4\n" + kSection + "\n\"MovingTypeMoving\"=dword:00000009\n";
    Spill(store.File(), text);
    // Root opens any file whatever its mode: the child gives up root first.
    ::chmod(store.Root().c_str(), 0755);
    ::chmod(store.Folder().c_str(), 0777);
    ::chmod(store.File().c_str(), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(10);
        LogCapture log;
        CRegkeyManager::CreateKey();
        const bool bZeros = ReadFour() == std::vector<DWORD>{0, 0, 0, 0};
        SaveFour({1, 2, 3, 4});
        _exit((bZeros ? 0 : 1) |
              (log.Has("zumpling.store: ") && log.Has("Permission denied") ? 0 : 2));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(store.File().c_str(), 0600);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10)
        GTEST_SKIP() << "could not give up root";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "reads were not 0";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "no log line says why";
    EXPECT_EQ(Slurp(store.File()), text) << "changed";
    EXPECT_EQ(store.Names(), std::vector<std::string>{"registry.reg"});
}

TEST(StorePathTest, FollowsXdgConfigHomeOnlyWhenAbsolute) {
    setenv("HOME", "/home/player", 1);
    struct Case {
        const char* xdg;
        const char* path;
    } cases[] = {
        {"/tmp/cfg", "/tmp/cfg/Zumpling/registry.reg"},
        {"/tmp/cfg/", "/tmp/cfg/Zumpling/registry.reg"},
        {"", "/home/player/.config/Zumpling/registry.reg"},
        {"relative/cfg", "/home/player/.config/Zumpling/registry.reg"},
        {nullptr, "/home/player/.config/Zumpling/registry.reg"},
    };
    for (const Case& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(zplat::RegistryFilePath(), c.path) << (c.xdg ? c.xdg : "(unset)");
    }
    unsetenv("XDG_CONFIG_HOME");
}
