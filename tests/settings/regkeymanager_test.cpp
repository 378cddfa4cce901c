// The best-score store on disk: what each kind of store file reads as, what
// it holds after the start-up key creation and after a save, what is kept
// aside or left alone, and what the log says when a save cannot be made.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>

#include "platform/registry/format.h"
#include "store_support.h"
#include "support/utf16.h"

using namespace ztest;

namespace {

// The key's line as it stands in the file. Expected contents are built from it and compared byte
// for byte.
const std::string kSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling]";

// Reads through a new CRegkeyManager, in the order of kNames: Stardard, Continuing, Moving,
// BigMoving. SaveFour takes its values in the same order, and a value that is not there reads as
// 0.
std::vector<DWORD> ReadFour() {
    CRegkeyManager regmgr;
    std::vector<DWORD> v;
    for (const char* name : kNames)
        v.push_back(regmgr.Read(name));
    return v;
}

// What a fresh process reads for the name, through its exit status.
int ReadInChild(const char* name) {
    // The child has its own copy of the parent's memory, and only its exit status comes back. That
    // carries 8 bits, so the value is masked and just 0 to 255 can be told apart; the test uses
    // 42.
    const pid_t pid = fork();
    if (pid == 0) {
        CRegkeyManager regmgr;
        // _exit and not exit: the child must not run the exit handlers or flush the output buffers
        // it copied from the test process.
        _exit(static_cast<int>(regmgr.Read(name) & 0xFF));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, which no masked value can equal.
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
    // A save never lowers a stored best, nor does one write alone.
    SaveFour({1, 41, 0x12345679, 0});
    EXPECT_EQ(ReadFour(), (std::vector<DWORD>{1, 42, 0x12345679, 0}));
    CRegkeyManager().Write("MovingTypeContinuing", 40);
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeContinuing"), 42u);
    EXPECT_EQ(store.Names(), (std::vector<std::string>{"registry.reg"})) << "nothing beside it";
}

// A registry editor's export of about 70 KB: the game's key (bests of 5000 and
// 4000) in the middle of others.
static std::string BigExport() {
    // Blocks are added until the text passes 35000 bytes. It is used before and after the game's
    // key, so a reader has to find the key deep in the file and a save has to insert text in the
    // middle. The hex value runs over two lines by a trailing backslash.
    std::string keys;
    for (int i = 0; keys.size() < 35 * 1000; ++i)
        keys +=
            "[HKEY_CURRENT_USER\\Software\\Other\\Key" + std::to_string(i) +
            "]\r\n\"Path\"=\"C:\\\\Program Files\\\\Other\"\r\n\"Size\"=dword:00001000\r\n"
            "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,\\\r\n  10,11\r\n\r\n";
    return "Windows Registry Editor Version 5.00\r\n\r\n" + keys + kSection +
           "\r\n\"MovingTypeStardard\"=dword:00001388\r\n\"MovingTypeMoving\"=dword:"
           "00000fa0\r\n\r\n" +
           keys;
}

// Each kind of store file: what the four names read, what the file holds after
// the start-up key creation and after a save of {5, 6, 7, 0x7fffffff}.
TEST(Store, EveryKindOfStoreFile) {
    const std::string big = BigExport();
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
    const std::string bigSaved = [&] {
        std::string s = big;
        const std::string moving = "\"MovingTypeMoving\"=dword:00000fa0\r\n";
        s.insert(s.find(moving) + moving.size(),
                 "\"MovingTypeContinuing\"=dword:00000006\r\n\"MovingTypeBigMoving\"=dword:"
                 "7fffffff\r\n");
        return s;
    }();
    enum Keep { kNothing, kAside, kLeftAlone };
    // A file too large to be a store, refused by its size: never read whole.
    const std::string kHuge = "(too large to compare)";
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
        {"a 70 KB export with other keys",
         [&](const StoreDir& s) { Spill(s.File(), big); },
         {5000, 0, 4000, 0},
         big,
         bigSaved,
         kNothing,
         nullptr},
        {"binary",
         [&](const StoreDir& s) { Spill(s.File(), binary); },
         {0, 0, 0, 0},
         binary,
         fresh,
         kAside,
         "NUL"},
        {"a sparse file of 1 GB",
         [](const StoreDir& s) {
             Spill(s.File(), "REGEDIT4\n");
             fs::resize_file(s.File(), 1ull << 30);
         },
         {0, 0, 0, 0},
         kHuge,
         fresh,
         kAside,
         "larger than 8 MiB"},
        {"a single line of 10 MB",
         [](const StoreDir& s) {
             Spill(s.File(), "REGEDIT4\n;" + std::string(10 * 1000 * 1000, 'x'));
         },
         {0, 0, 0, 0},
         kHuge,
         fresh,
         kAside,
         "larger than 8 MiB"},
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
        struct stat made {};
        ::lstat(store.File().c_str(), &made);
        LogCapture log;
        EXPECT_EQ(ReadFour(), c.reads);
        CRegkeyManager::CreateKey();
        struct stat started {};
        ::lstat(store.File().c_str(), &started);
        if (c.afterStart == kHuge) {
            EXPECT_TRUE(started.st_ino == made.st_ino && started.st_size == made.st_size &&
                        started.st_mtime == made.st_mtime)
                << "the key creation changed a file it cannot read";
        } else if (c.keep != kLeftAlone) {
            EXPECT_EQ(Slurp(store.File()), c.afterStart);
        }
        EXPECT_EQ(SaveFour({5, 6, 7, 0x7fffffff}), c.keep != kLeftAlone)
            << "a save of a store left alone reports nothing saved";
        std::vector<std::string> names = store.Names();
        if (c.keep == kLeftAlone) {
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(store.File())));
            EXPECT_EQ(names, std::vector<std::string>{"registry.reg"}) << "nothing written";
        } else {
            EXPECT_EQ(Slurp(store.File()), c.afterSave);
            if (c.keep == kAside) {
                ASSERT_EQ(names.size(), 2u);
                EXPECT_TRUE(std::regex_match(
                    names[1], std::regex(R"(registry\.reg\.unreadable-\d{8}-\d{6})")))
                    << names[1];
                const std::string aside = store.Folder() + "/" + names[1];
                struct stat kept {};
                ::lstat(aside.c_str(), &kept);
                EXPECT_TRUE(kept.st_ino == made.st_ino && kept.st_size == made.st_size)
                    << "not the very file that was there";
                if (c.afterStart != kHuge) {
                    EXPECT_EQ(Slurp(aside), c.afterStart) << "kept as it was";
                }
                EXPECT_TRUE(log.Has("kept aside as " + aside)) << log.Text();
                SaveFour({8, 8, 8, 8});
                EXPECT_EQ(store.Names().size(), 2u) << "kept aside once";
            } else {
                EXPECT_EQ(names, (std::vector<std::string>{"registry.reg"}));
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
    // A relative link is resolved from the folder that holds it, not from the working directory of
    // the process.
    fs::create_symlink("../dotfiles/scores.reg", store.File());
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeMoving"), 3u);
    SaveFour({0, 0, 4, 0});
    // Renaming a new file over the store's own path would have replaced the link. The save has to
    // work on the path the link leads to.
    EXPECT_TRUE(fs::is_symlink(store.File()));
    EXPECT_EQ(CRegkeyManager().Read("MovingTypeMoving"), 4u);
    EXPECT_NE(Slurp(elsewhere + "/scores.reg").find("\"MovingTypeMoving\"=dword:00000004\n"),
              std::string::npos);
    // Counts the entries other than scores.reg, such as a temporary file the save failed to
    // remove.
    int n = 0;
    for (const auto& e : fs::directory_iterator(elsewhere))
        n += e.path().filename() == "scores.reg" ? 0 : 1;
    EXPECT_EQ(n, 0) << "nothing else left beside the target";

    // A link to a file not made yet, in a folder that exists: the key creation makes it.
    fs::remove(store.File());
    // An absolute target this time, and one that does not exist: the link must not be taken for a
    // broken store.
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
             // The header, the key line, the semicolon and the newlines take 50 bytes, so the file
             // ends 30 bytes below kMaxSize and still reads. The shortest value line, that of
             // MovingTypeMoving, takes 34, so even one value goes over.
             Spill(s.File(), "REGEDIT4\n" + kSection + "\n;" +
                                 std::string(zplat::regfmt::kMaxSize - 80, 'x') + "\n");
         },
         "would grow past 8 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreDir store;
        // The folder is not made beforehand as in the test above, since the first case needs a
        // plain file at its path.
        c.make(store);
        LogCapture log;
        CRegkeyManager::CreateKey();
        SaveFour({7, 7, 7, 7});
        // None of the sevens may show up, which also proves that reads come from the disk and not
        // from values kept in memory after a failed save.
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
    // Giving up root cannot be undone in the process that does it, so a child does it and the
    // parent keeps its rights for the clean-up.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(10);
        LogCapture log;
        CRegkeyManager::CreateKey();
        // A failed EXPECT in the child would be recorded only in the child's memory, so the
        // results travel in the exit status: bit 1 for wrong reads, bit 2 for a missing log line.
        const bool bZeros = ReadFour() == std::vector<DWORD>{0, 0, 0, 0};
        SaveFour({1, 2, 3, 4});
        _exit((bZeros ? 0 : 1) |
              (log.Has("zumpling.store: ") && log.Has("Permission denied") ? 0 : 2));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(store.File().c_str(), 0600);
    ASSERT_TRUE(WIFEXITED(status));
    // Checked before the bits: 10 has bit 2 set as well and would pass for a missing log line. The
    // checks themselves give 0 to 3 only.
    if (WEXITSTATUS(status) == 10)
        GTEST_SKIP() << "could not give up root";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "reads were not 0";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "no log line says why";
    // The folder is open to everyone, so the child could have put a new file in the store's place.
    // It must not have done so.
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
        // The five cases run in one process, so the path has to be worked out from the environment
        // at each call. An empty value counts as unset, and a trailing slash is not doubled.
        EXPECT_EQ(zplat::RegistryFilePath(), c.path) << (c.xdg ? c.xdg : "(unset)");
    }
    unsetenv("XDG_CONFIG_HOME");
}

// A clean-up script, a settings reset or a sync tool takes the store away while
// the game runs: the next save makes it again, as the start-up does, with one
// line in the log, and keeps what else the file holds.
TEST(Store, AStoreTakenAwayUnderTheGameIsMadeAgain) {
    StoreDir store;
    CRegkeyManager::CreateKey();
    SaveFour({500, 0, 0, 0});
    ASSERT_EQ(ReadFour(), (std::vector<DWORD>{500, 0, 0, 0}));
    // The cases share one store and run in turn, each taking away more or less of what the one
    // before left.
    const struct {
        const char* what;
        std::function<void()> takeAway;
        const char* log;
        const char* kept; // a foreign line that stays, or null
    } cases[] = {
        {"the folder", [&] { fs::remove_all(store.Folder()); }, "had gone; made", nullptr},
        {"the file", [&] { fs::remove(store.File()); }, "had gone; made", nullptr},
        {"the game's key",
         [&] { Spill(store.File(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n\"A\"=dword:1\n"); },
         "had gone from", "\"A\"=dword:1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.takeAway();
        LogCapture log;
        // The game's bests, as it holds them: the 500 it read and a new one.
        SaveFour({500, 0, 20, 0});
        // The 500 is back because the save passes all four bests and not just the new 20. Nothing
        // is recovered from the lost file.
        EXPECT_EQ(ReadFour(), (std::vector<DWORD>{500, 0, 20, 0}));
        // Exactly one line for the whole save, though it holds four values.
        ASSERT_EQ(log.m_lines.size(), 1u) << log.Text();
        EXPECT_TRUE(log.Has("zumpling.store: ") && log.Has(c.log)) << log.Text();
        if (c.kept) {
            EXPECT_NE(Slurp(store.File()).find(c.kept), std::string::npos) << Slurp(store.File());
        }
        // A single write, as the game's Write without a batch, makes it too.
        c.takeAway();
        CRegkeyManager().Write("MovingTypeBigMoving", 9);
        // A single write knows only its own value, so the other three read 0 in the store it made.
        EXPECT_EQ(ReadFour(), (std::vector<DWORD>{0, 0, 0, 9}));
        // Puts the bests back for the next case. The 9 stays in the file until that case takes the
        // store away, so it does not reach its reads.
        SaveFour({500, 0, 20, 0});
    }
}

// A store whose folder the player cannot write in (here made so with the
// immutable attribute, which root cannot get round either): no temporary file
// can be made beside it, so the file itself is written, in place, and the log
// says this save is not atomic.
TEST(Store, AWritableStoreInAFolderThatCannotBeWrittenIsWrittenInPlace) {
    StoreDir store;
    fs::create_directories(store.Folder());
    const std::string foreign = "REGEDIT4\n; kept\n" + kSection +
                                "\n  \"MovingTypeMoving\" = DWORD:0000000A  \n\"Other\"=\"x\"\n";
    Spill(store.File(), foreign);
    struct stat before {};
    ::stat(store.File().c_str(), &before);
    // Setting the attribute takes chattr (e2fsprogs), root (CAP_LINUX_IMMUTABLE)
    // and a file system that keeps it: the skip names whichever is missing.
    if (std::system("command -v chattr >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chattr is not installed (the e2fsprogs package)";
    const std::string chattr = "chattr +i '" + store.Folder() + "'";
    std::string said;
    if (FILE* p = ::popen((chattr + " 2>&1").c_str(), "r")) {
        char buf[256];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            said.append(buf, n);
        if (::pclose(p) != 0) {
            if (::geteuid() != 0)
                GTEST_SKIP() << "the immutable attribute takes root: " << said;
            GTEST_SKIP() << "the file system takes no immutable attribute: " << said;
        }
    } else {
        FAIL() << "cannot start chattr: " << std::strerror(errno);
    }
    struct Undo {
        std::string dir;
        ~Undo() { (void)std::system(("chattr -i '" + dir + "'").c_str()); }
    } undo{store.Folder()};
    {
        LogCapture log;
        // The line the game rewrites shrinks: the file is cut to its new length.
        SaveFour({1, 2, 11, 4});
        EXPECT_EQ(Slurp(store.File()),
                  "REGEDIT4\n; kept\n" + kSection +
                      "\n\"MovingTypeMoving\"=dword:0000000b\n\"Other\"=\"x\"\n"
                      "\"MovingTypeStardard\"=dword:00000001\n"
                      "\"MovingTypeContinuing\"=dword:00000002\n"
                      "\"MovingTypeBigMoving\"=dword:00000004\n");
        EXPECT_TRUE(log.Has("not atomic")) << log.Text();
        SaveFour({5, 6, 70, 8});
        EXPECT_EQ(ReadFour(), (std::vector<DWORD>{5, 6, 70, 8}));
    }
    struct stat after {};
    ::stat(store.File().c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself, not a new one";
    EXPECT_EQ(store.Names(), std::vector<std::string>{"registry.reg"});

    // No file to write into: nothing can be saved, and the log says why.
    (void)std::system(("chattr -i '" + store.Folder() + "'").c_str());
    fs::remove(store.File());
    ASSERT_EQ(std::system(chattr.c_str()), 0);
    LogCapture log;
    SaveFour({1, 1, 1, 1});
    EXPECT_FALSE(fs::exists(store.File()));
    EXPECT_TRUE(log.Has("cannot save the best scores") && log.Has("Operation not permitted"))
        << log.Text();
}

// A store of 8 MiB of other programs' keys: the game's own key still goes in,
// and the next start reads it rather than keeping the file aside.
TEST(Store, EightMiBOfOtherKeysStillTakeTheGamesKey) {
    StoreDir store;
    fs::create_directories(store.Folder());
    std::string other = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n;";
    // Fills up with one long comment line: the length so far and the final newline are taken off,
    // so the text comes to exactly kMaxOtherKeys, as the next line checks.
    other += std::string(zplat::regfmt::kMaxOtherKeys - other.size() - 1, 'x') + "\n";
    ASSERT_EQ(other.size(), zplat::regfmt::kMaxOtherKeys);
    Spill(store.File(), other);
    LogCapture log;
    CRegkeyManager::CreateKey();
    SaveFour({1, 2, 3, 4});
    EXPECT_FALSE(log.Has("cannot save")) << log.Text();
    // The file may grow past kMaxOtherKeys once the game's key is in it. If a read applied that
    // limit to the whole file, the next start would refuse what this save wrote.
    EXPECT_GT(fs::file_size(store.File()), zplat::regfmt::kMaxOtherKeys);
    // The first bytes are unchanged, so the game's key was added behind the other keys.
    EXPECT_EQ(Slurp(store.File()).substr(0, other.size()), other) << "the other keys as they were";
    EXPECT_EQ(ReadFour(), (std::vector<DWORD>{1, 2, 3, 4}));
    EXPECT_EQ(store.Names(), std::vector<std::string>{"registry.reg"}) << "nothing kept aside";
}

// A store with a second hard link in another folder (a backup tool, a shared
// scores file): it is written in place, so both names keep one file, and
// saves take turns under a lock on the file itself. One that cannot get it
// says so and reports nothing saved; the next save writes all four.
TEST(Store, AHardLinkedStoreStaysOneFile) {
    StoreDir store;
    ASSERT_TRUE(SaveFour({1, 2, 3, 4}));
    const std::string backup = store.Root() + "/backup/scores.reg";
    fs::create_directories(fs::path(backup).parent_path());
    fs::create_hard_link(store.File(), backup);
    ASSERT_TRUE(SaveFour({10, 2, 3, 4}));
    EXPECT_EQ(fs::hard_link_count(store.File()), 2u) << "the link was split";
    EXPECT_EQ(StoreFour(backup), (std::vector<DWORD>{10, 2, 3, 4}));

    // Another window's save, through the other name.
    HoldLock other(backup);
    ASSERT_TRUE(other.Held()) << "the other window never took the lock";
    {
        LogCapture log;
        EXPECT_FALSE(SaveFour({20, 2, 3, 4})) << "reported as saved";
        EXPECT_TRUE(log.Has("cannot save the best scores now")) << log.Text();
    }
    other.LetGo();
    EXPECT_EQ(PendingFiles(store.File()), std::vector<std::string>{})
        << "none beside a linked store";
    EXPECT_EQ(FreshFour(), (std::vector<DWORD>{10, 2, 3, 4}));
    ASSERT_TRUE(SaveFour({20, 2, 3, 4}));
    EXPECT_EQ(StoreFour(backup), (std::vector<DWORD>{20, 2, 3, 4}));
    EXPECT_EQ(fs::hard_link_count(store.File()), 2u);
}

// Pending files that are not a window's values: one that does not read is
// kept aside, as a store that does not read is, and the save goes on.
TEST(Store, APendingFileThatDoesNotReadIsKeptAside) {
    StoreDir store;
    ASSERT_TRUE(SaveFour({1, 2, 3, 4}));
    const std::string bad = std::string("REGEDIT4\n\0\x01", 11);
    Spill(store.File() + ".pending-Bad123", bad);
    EXPECT_EQ(ReadFour(), (std::vector<DWORD>{1, 2, 3, 4}));
    LogCapture log;
    ASSERT_TRUE(SaveFour({5, 2, 3, 4}));
    EXPECT_EQ(ReadFour(), (std::vector<DWORD>{5, 2, 3, 4}));
    const std::vector<std::string> names = store.Names();
    ASSERT_EQ(names.size(), 2u) << "kept aside, not removed";
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(registry\.reg\.unreadable-\d{8}-\d{6})")))
        << names[1];
    EXPECT_EQ(Slurp(store.Folder() + "/" + names[1]), bad);
    EXPECT_TRUE(log.Has("kept aside as")) << log.Text();
}

// Two stores in one folder, reached through links from two homes: each save
// folds only its own store's pending files.
TEST(Store, TwoStoresInOneFolderKeepTheirOwnPendingFiles) {
    StoreDir store;
    const std::string shared = store.Root() + "/shared";
    const std::string a = store.Root() + "/a", b = store.Root() + "/b";
    for (const auto& [home, name] : {std::pair{a, "a.reg"}, std::pair{b, "b.reg"}}) {
        fs::create_directories(home + "/Zumpling");
        fs::create_directories(shared);
        fs::create_symlink(shared + "/" + name, home + "/Zumpling/registry.reg");
    }
    HoldLock other(shared);
    ASSERT_TRUE(other.Held()) << "the other window never took the lock";
    ::setenv("XDG_CONFIG_HOME", a.c_str(), 1);
    ASSERT_TRUE(SaveFour({500, 0, 0, 0}));
    other.LetGo();
    ASSERT_EQ(PendingFiles(shared + "/a.reg").size(), 1u);

    ::setenv("XDG_CONFIG_HOME", b.c_str(), 1);
    ASSERT_TRUE(SaveFour({1, 1, 1, 1}));
    EXPECT_EQ(StoreFour(shared + "/b.reg"), (std::vector<DWORD>{1, 1, 1, 1}));
    EXPECT_EQ(FreshFour(), (std::vector<DWORD>{1, 1, 1, 1}));
    EXPECT_EQ(PendingFiles(shared + "/a.reg").size(), 1u) << "taken by the other store";
    ::setenv("XDG_CONFIG_HOME", a.c_str(), 1);
    EXPECT_EQ(FreshFour(), (std::vector<DWORD>{500, 0, 0, 0}));
    ASSERT_TRUE(SaveFour({0, 0, 0, 2}));
    EXPECT_EQ(StoreFour(shared + "/a.reg"), (std::vector<DWORD>{500, 0, 0, 2}));
    EXPECT_EQ(PendingFiles(shared + "/a.reg"), std::vector<std::string>{});
}

// The large stores the benchmark times: a save adds the game's key and keeps
// every other byte.
TEST(Store, ALargeStoreKeepsEveryOtherByte) {
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Other]\n";
    const std::string values = "\"MovingTypeStardard\"=dword:00000001\n"
                               "\"MovingTypeContinuing\"=dword:00000002\n"
                               "\"MovingTypeMoving\"=dword:00000003\n"
                               "\"MovingTypeBigMoving\"=dword:00000004\n";
    const struct {
        const char* what;
        std::string line;    // repeated to 8 MiB
        const char* between; // before the game's section
    } cases[] = {
        {"8 MiB of blank lines", "\n", ""},
        {"8 MiB of short values", "\"v\"=dword:00000001\n", "\n"},
        {"8 MiB of blank lines with CR LF", "\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreDir store;
        fs::create_directories(store.Folder());
        std::string other = head;
        while (other.size() + c.line.size() <= zplat::regfmt::kMaxOtherKeys)
            other += c.line;
        Spill(store.File(), other);
        ASSERT_TRUE(SaveFour({1, 2, 3, 4}));
        EXPECT_TRUE(Slurp(store.File()) == other + c.between + kSection + "\n" + values)
            << "the file's last bytes: " << Slurp(store.File()).substr(other.size() - 40);
    }
}
