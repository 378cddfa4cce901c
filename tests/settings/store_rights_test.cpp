// The store where more than one account reaches it: a save keeps the file's
// owner, group, mode, ACL and other attributes (root's save of a player's store
// leaves it the player's, with what root makes there), writes another
// account's file in place where it may not be replaced, and an in-place write
// on a full disk leaves the file as it was. Other accounts are plain user ids
// (no entry in the user database needed), taken by setpriv around the tests'
// saver; these cases need root, and say so when they skip.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <tuple>

#include "platform/registry/format.h"
#include "store_support.h"

using namespace ztest;

namespace {

// The tests' saver as the account uid (group the same number, and with group
// that one supplementary group), with the store under home and the given
// arguments; answers its exit status and leaves its stderr in *pLog.
int RunAs(uid_t uid, const std::string& home, const std::string& args, std::string* pLog,
          gid_t group = 0, std::string* pOut = nullptr) {
    const std::string log = home + "/saver-" + std::to_string(uid) + ".log";
    const std::string out = home + "/saver-" + std::to_string(uid) + ".out";
    const std::string groups =
        group ? " --groups=" + std::to_string(group) : std::string(" --clear-groups");
    const std::string cmd = "XDG_CONFIG_HOME='" + home +
                            "' setpriv --reuid=" + std::to_string(uid) +
                            " --regid=" + std::to_string(uid) + groups + " " +
                            ZUMPLING_STORE_SAVER + " " + args + " 2>'" + log + "' >'" + out + "'";
    const int status = std::system(cmd.c_str());
    if (pLog)
        *pLog = Slurp(log);
    if (pOut)
        *pOut = Slurp(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The saver's save at exit, once.
int SaveAs(uid_t uid, const std::string& home, const std::string& values, std::string* pLog,
           gid_t group = 0) {
    return RunAs(uid, home, "once " + values, pLog, group);
}

// The four values a start as the account reads.
std::vector<DWORD> ReadAs(uid_t uid, const std::string& home, gid_t group = 0) {
    std::string out;
    RunAs(uid, home, "read", nullptr, group, &out);
    std::istringstream in(out);
    std::vector<DWORD> v;
    for (DWORD n; in >> n;)
        v.push_back(n);
    return v;
}

// A shell command as the account uid (and group, as above); its exit status.
int ShellAs(uid_t uid, const std::string& command, gid_t group = 0) {
    const std::string groups =
        group ? " --groups=" + std::to_string(group) : std::string(" --clear-groups");
    const std::string cmd = "setpriv --reuid=" + std::to_string(uid) +
                            " --regid=" + std::to_string(uid) + groups + " sh -c '" + command + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder that other accounts can reach: the store's root, open to all.
struct SharedRoot {
    StoreDir store;
    SharedRoot() { ::chmod(store.Root().c_str(), 0755); }
};

struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

std::vector<std::string> Leftovers(const StoreDir& store) {
    std::vector<std::string> left;
    for (const std::string& n : store.Names())
        if (n != "registry.reg")
            left.push_back(n);
    return left;
}

} // namespace

// Root saves a player's store (the game run once with sudo), then the player
// saves again: the file, the folder and every mark stay the player's.
TEST(StoreRights, RootSavingAPlayersStoreLeavesItThePlayers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be root and another account";
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "needs setpriv, to save as another account";
    constexpr uid_t kPlayer = 4711;
    SharedRoot shared;
    const StoreDir& store = shared.store;
    ASSERT_EQ(::chown(store.Root().c_str(), kPlayer, kPlayer), 0);
    ::chmod(store.Root().c_str(), 0700);

    // Root's save comes first: the folder and the file it makes are the player's.
    SaveFour({1, 2, 3, 4});
    for (const std::string& p : {store.Folder(), store.File()}) {
        EXPECT_EQ(StatOf(p).st_uid, kPlayer) << p;
        EXPECT_EQ(StatOf(p).st_gid, kPlayer) << p;
    }
    EXPECT_EQ(StatOf(store.File()).st_mode & 07777, 0600u);
    std::string log;
    ASSERT_EQ(SaveAs(kPlayer, store.Root(), "5 2 3 4", &log), 0) << log;
    EXPECT_EQ(FileFour(store.File()), (std::vector<DWORD>{5, 2, 3, 4})) << log;

    // The player's file with an attribute of its own and another mode: root's
    // save keeps all of it, and the player saves on.
    ::chmod(store.File().c_str(), 0640);
    const char kTag[] = "kept";
    const bool bAttr =
        ::setxattr(store.File().c_str(), "user.zumpling-test", kTag, sizeof kTag, 0) == 0;
    SaveFour({6, 2, 3, 4});
    const struct stat st = StatOf(store.File());
    EXPECT_EQ(st.st_uid, kPlayer);
    EXPECT_EQ(st.st_gid, kPlayer);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (bAttr) {
        char got[16] = {};
        EXPECT_EQ(::getxattr(store.File().c_str(), "user.zumpling-test", got, sizeof got),
                  static_cast<ssize_t>(sizeof kTag));
        EXPECT_STREQ(got, kTag);
    }
    ASSERT_EQ(SaveAs(kPlayer, store.Root(), "7 2 3 4", &log), 0) << log;
    EXPECT_EQ(FileFour(store.File()), (std::vector<DWORD>{7, 2, 3, 4})) << log;
    EXPECT_EQ(log.find("cannot"), std::string::npos) << log;
    EXPECT_EQ(Leftovers(store), std::vector<std::string>{});

    // Root's save while another window saves: its pending file has the
    // store's rights, so the player's next save can fold it in.
    {
        HoldLock other(store.Folder());
        ASSERT_TRUE(other.Held());
        ASSERT_TRUE(SaveFour({8, 2, 3, 4}));
        const std::vector<std::string> pending = PendingFiles(store.File());
        ASSERT_EQ(pending.size(), 1u);
        const struct stat pst = StatOf(pending[0]);
        EXPECT_EQ(pst.st_uid, kPlayer);
        EXPECT_EQ(pst.st_gid, kPlayer);
        EXPECT_EQ(pst.st_mode & 07777, 0640u);
    }
    ASSERT_EQ(SaveAs(kPlayer, store.Root(), "0 2 3 4", &log), 0) << log;
    EXPECT_EQ(StoreFour(store.File()), (std::vector<DWORD>{8, 2, 3, 4})) << log;
    EXPECT_EQ(Leftovers(store), std::vector<std::string>{});
}

// Cases of another account's file that a new file could not replace with its
// rights: in a folder with the sticky bit, shared through a group (the folder
// without the setgid bit), and shared through an ACL. The file is written in
// place and keeps its owner, group, mode and ACL; its owner's saves replace it
// and keep them too.
TEST(StoreRights, AnotherAccountsFileIsWrittenInPlaceWithItsRights) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be two other accounts";
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "needs setpriv, to save as another account";
    constexpr uid_t kOwner = 4801, kOther = 4802;

    {
        SCOPED_TRACE("a folder with the sticky bit, the file open to all");
        SharedRoot shared;
        const StoreDir& store = shared.store;
        fs::create_directories(store.Folder());
        ::chmod(store.Folder().c_str(), 01777);
        std::string log;
        ASSERT_EQ(SaveAs(kOwner, store.Root(), "1 1 1 1", &log), 0) << log;
        ::chmod(store.File().c_str(), 0666);
        const ino_t ino = StatOf(store.File()).st_ino;
        ASSERT_EQ(SaveAs(kOther, store.Root(), "2 0 9 0", &log), 0) << log;
        EXPECT_EQ(FileFour(store.File()), (std::vector<DWORD>{2, 1, 9, 1})) << log;
        EXPECT_EQ(StatOf(store.File()).st_uid, kOwner);
        EXPECT_EQ(StatOf(store.File()).st_mode & 07777, 0666u);
        EXPECT_EQ(StatOf(store.File()).st_ino, ino) << "written in place";
        EXPECT_NE(log.find("not atomic"), std::string::npos) << log;
        EXPECT_EQ(Leftovers(store), std::vector<std::string>{});
    }

    {
        SCOPED_TRACE("a group both accounts are in");
        constexpr gid_t kGroup = 4900;
        SharedRoot shared;
        const StoreDir& store = shared.store;
        fs::create_directories(store.Folder());
        ASSERT_EQ(::chown(store.Folder().c_str(), kOwner, kGroup), 0);
        ::chmod(store.Folder().c_str(), 0770);
        std::string log;
        ASSERT_EQ(SaveAs(kOwner, store.Root(), "1 1 1 1", &log, kGroup), 0) << log;
        ASSERT_EQ(::chown(store.File().c_str(), kOwner, kGroup), 0);
        ::chmod(store.File().c_str(), 0660);
        for (const auto& [uid, values, want] :
             {std::tuple{kOther, "2 0 0 0", std::vector<DWORD>{2, 1, 1, 1}},
              std::tuple{kOwner, "2 3 0 0", std::vector<DWORD>{2, 3, 1, 1}},
              std::tuple{kOther, "2 3 4 0", std::vector<DWORD>{2, 3, 4, 1}}}) {
            ASSERT_EQ(SaveAs(uid, store.Root(), values, &log, kGroup), 0) << log;
            EXPECT_EQ(FileFour(store.File()), want) << uid << "\n" << log;
            EXPECT_EQ(StatOf(store.File()).st_uid, kOwner) << "after " << uid;
            EXPECT_EQ(StatOf(store.File()).st_gid, kGroup) << "after " << uid;
            EXPECT_EQ(StatOf(store.File()).st_mode & 07777, 0660u) << "after " << uid;
        }
        EXPECT_EQ(Leftovers(store), std::vector<std::string>{});
    }

    if (!HaveTool("setfacl") || !HaveTool("getfacl")) {
        GTEST_SKIP() << "needs setfacl and getfacl (the acl package) for the ACL case";
    }
    SCOPED_TRACE("an ACL that lets a second account in");
    SharedRoot shared;
    const StoreDir& store = shared.store;
    fs::create_directories(store.Folder());
    ASSERT_EQ(::chown(store.Folder().c_str(), kOwner, kOwner), 0);
    std::string log;
    ASSERT_EQ(SaveAs(kOwner, store.Root(), "1 1 1 1", &log), 0) << log;
    const std::string acl = "u:" + std::to_string(kOther) + ":rwX";
    if (std::system(
            ("setfacl -m '" + acl + "' '" + store.Folder() + "' '" + store.File() + "' 2>/dev/null")
                .c_str()) != 0)
        GTEST_SKIP() << "the file system takes no ACL";
    auto aclOf = [&] {
        const std::string out = store.Root() + "/acl.txt";
        (void)std::system(
            ("getfacl -cp '" + store.File() + "' >'" + out + "' 2>/dev/null").c_str());
        return Slurp(out);
    };
    const std::string before = aclOf();
    ASSERT_NE(before.find("user:" + std::to_string(kOther) + ":rw-"), std::string::npos) << before;
    // The owner's save replaces the file: the new one has the ACL.
    ASSERT_EQ(SaveAs(kOwner, store.Root(), "3 1 1 1", &log), 0) << log;
    EXPECT_EQ(aclOf(), before);
    // The other account cannot give a new file its owner: in place.
    ASSERT_EQ(SaveAs(kOther, store.Root(), "3 4 1 1", &log), 0) << log;
    EXPECT_EQ(FileFour(store.File()), (std::vector<DWORD>{3, 4, 1, 1})) << log;
    EXPECT_EQ(aclOf(), before);
    EXPECT_EQ(StatOf(store.File()).st_uid, kOwner);
    ASSERT_EQ(SaveAs(kOwner, store.Root(), "5 4 1 1", &log), 0) << log;
    EXPECT_EQ(FileFour(store.File()), (std::vector<DWORD>{5, 4, 1, 1})) << log;
    EXPECT_EQ(Leftovers(store), std::vector<std::string>{});
}

// A save in place on a disk with no room left: the file stays byte for byte
// as it was, and the log says why.
TEST(StoreRights, AnInPlaceSaveOnAFullDiskLeavesTheFileAsItWas) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount a small tmpfs";
    StoreDir store;
    fs::create_directories(store.Root() + "/Zumpling");
    if (::mount("tmpfs", store.Folder().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string dir;
        ~Unmount() {
            (void)std::system(("chattr -i '" + dir + "' 2>/dev/null").c_str());
            ::umount2(dir.c_str(), MNT_DETACH);
        }
    } unmount{store.Folder()};
    std::string text = "REGEDIT4\n; another program's line\n[" + std::string(kStoreKey) +
                       "]\n\"MovingTypeMoving\"=dword:00000009\n; the last line";
    // Just short of a page: the save's new lines need one more.
    text += std::string(4096 - 8 - text.size(), '.') + "\n";
    Spill(store.File(), text);
    // The rest of the disk taken.
    {
        std::ofstream fill(store.Folder() + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size()))
            ;
    }
    if (std::system(("chattr +i '" + store.Folder() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "the tmpfs takes no immutable attribute (needed to save in place)";
    LogCapture log;
    SaveFour({1, 2, 3, 4}); // four lines more than the file has room for
    EXPECT_EQ(Slurp(store.File()), text) << "byte for byte";
    EXPECT_TRUE(log.Has("No space left on device")) << log.Text();
}

// Another account's pending files in a shared folder with the sticky bit: one
// its owner alone may read is left alone, one all may read is folded in though
// it may not be removed; the save goes on either way, and their owner's next
// save folds both and takes them away.
TEST(StoreRights, AnotherAccountsPendingFilesAreLeftAloneOrFoldedIn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be two other accounts";
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "needs setpriv, to save as another account";
    constexpr uid_t kOwner = 4811, kOther = 4812;
    SharedRoot shared;
    const StoreDir& store = shared.store;
    fs::create_directories(store.Folder());
    ::chmod(store.Folder().c_str(), 01777);
    std::string log;
    ASSERT_EQ(SaveAs(kOwner, store.Root(), "1 1 1 1", &log), 0) << log;
    ::chmod(store.File().c_str(), 0666);
    const std::string section = "REGEDIT4\n\n[" + std::string(kStoreKey) + "]\n";
    const struct {
        const char* name;
        mode_t mode;
        const char* line;
    } pendings[] = {
        {".pending-Mine01", 0600, "\"MovingTypeStardard\"=dword:00000384\n"},
        {".pending-Open02", 0644, "\"MovingTypeContinuing\"=dword:00000320\n"},
    };
    for (const auto& p : pendings) {
        const std::string path = store.File() + p.name;
        Spill(path, section + p.line);
        ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
        ::chmod(path.c_str(), p.mode);
    }
    ASSERT_EQ(SaveAs(kOwner, store.Root(), "2 1 1 1", &log), 0) << log;
    EXPECT_EQ(StoreFour(store.File()), (std::vector<DWORD>{2, 800, 1, 1})) << log;
    EXPECT_NE(log.find("left alone"), std::string::npos) << log;
    EXPECT_EQ(PendingFiles(store.File()).size(), 2u) << "another account's files removed";

    ASSERT_EQ(SaveAs(kOther, store.Root(), "0 0 3 0", &log), 0) << log;
    EXPECT_EQ(StoreFour(store.File()), (std::vector<DWORD>{900, 800, 3, 1})) << log;
    EXPECT_EQ(PendingFiles(store.File()), std::vector<std::string>{});
    EXPECT_EQ(StatOf(store.File()).st_uid, kOwner);
}

// A pending file is read only where its writer could have written the store
// itself: another account's beside a store it may not write is left alone,
// never merged, and said in one line; a store shared with all, through a
// group or through an ACL stays shared.
TEST(StoreRights, APendingFileIsReadOnlyWhereItsWriterCouldHaveWrittenTheStore) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be two other accounts";
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "needs setpriv, to save as another account";
    constexpr uid_t kOwner = 4821, kOther = 4822;
    constexpr gid_t kGroup = 4920;
    const struct {
        const char* what;
        mode_t folder; // the folder's mode; a setgid one gives new files its group
        bool bStore;
        mode_t store;
        const char* acl; // on the store, or null
        bool bTrusted;
    } cases[] = {
        {"another account's, beside a store only its owner may write", 01777, true, 0644, nullptr,
         false},
        {"no store yet: only ours and root's", 01777, false, 0, nullptr, false},
        {"a group that may only read the store", 03770, true, 0640, nullptr, false},
        {"a store all may write", 01777, true, 0666, nullptr, true},
        {"a group that may write the store", 03770, true, 0660, nullptr, true},
        {"a user the store's ACL lets write", 01777, true, 0644, "u:4822:rw", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedRoot shared;
        const StoreDir& store = shared.store;
        fs::create_directories(store.Folder());
        ASSERT_EQ(::chown(store.Folder().c_str(), kOwner, kGroup), 0);
        ::chmod(store.Folder().c_str(), c.folder);
        std::string log;
        if (c.bStore) {
            ASSERT_EQ(SaveAs(kOwner, store.Root(), "1 1 1 1", &log, kGroup), 0) << log;
            ASSERT_EQ(::chown(store.File().c_str(), kOwner, kGroup), 0);
            ::chmod(store.File().c_str(), c.store);
            if (c.acl &&
                (!HaveTool("setfacl") || std::system(("setfacl -m " + std::string(c.acl) + " '" +
                                                      store.File() + "' 2>/dev/null")
                                                         .c_str()) != 0)) {
                std::cout << "skipped: no ACL on this file system (or no setfacl)\n";
                continue;
            }
        }
        // The other account drops its pending file.
        const std::string source = store.Root() + "/evil.reg";
        Spill(source, "REGEDIT4\n\n[" + std::string(kStoreKey) +
                          "]\n\"MovingTypeStardard\"=dword:ffffffff\n");
        const std::string pending = store.File() + ".pending-EVIL00";
        ASSERT_EQ(ShellAs(kOther, "cp " + source + " " + pending, kGroup), 0);
        const DWORD dwWas = c.bStore ? 1 : 0;
        EXPECT_EQ(ReadAs(kOwner, store.Root(), kGroup)[0], c.bTrusted ? 0xffffffffu : dwWas)
            << "what a fresh start reads";
        ASSERT_EQ(SaveAs(kOwner, store.Root(), "2 2 2 2", &log, kGroup), 0) << log;
        EXPECT_EQ(StoreFour(store.File())[0], c.bTrusted ? 0xffffffffu : 2u) << log;
        EXPECT_EQ(log.find("pending files of other accounts") == std::string::npos, c.bTrusted)
            << log;
        EXPECT_EQ(fs::exists(pending), !c.bTrusted)
            << "a file it read stays, or one it did not went";
        if (!c.bTrusted) {
            // Gone with its owner's removal: the bests are as they were.
            ASSERT_EQ(ShellAs(kOther, "rm -f " + pending, kGroup), 0);
            EXPECT_EQ(ReadAs(kOwner, store.Root(), kGroup)[0], 2u);
        }
    }
}

// Pending names that are no pending file the game wrote: a symbolic link
// (another member's, in a folder a group shares, to a file of the saver's
// that the member may not read), a named pipe, one larger than a pending file
// can be, one with another hard link. None is read or followed, the save goes
// on, and each is warned of once.
TEST(StoreRights, APendingNameThatIsNoPendingFileIsNeverRead) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be two other accounts";
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "needs setpriv, to save as another account";
    constexpr uid_t kOwner = 4831, kOther = 4832;
    constexpr gid_t kGroup = 4930;
    const struct {
        const char* what;
        const char* make; // as the other account: %s is the pending name, SECRET the file
        const char* said;
    } cases[] = {
        {"a symbolic link to a file of the saver's", "ln -s SECRET %s", "is a symbolic link"},
        {"a named pipe", "mkfifo %s", "is not a regular file"},
        {"larger than a pending file can be", "head -c 8388608 /dev/zero >%s",
         "is larger than a pending file can be"},
        {"a hard link to a file of the saver's", nullptr, "has other hard links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedRoot shared;
        const StoreDir& store = shared.store;
        fs::create_directories(store.Folder());
        ASSERT_EQ(::chown(store.Folder().c_str(), kOwner, kGroup), 0);
        ::chmod(store.Folder().c_str(), 03770);
        std::string log;
        ASSERT_EQ(SaveAs(kOwner, store.Root(), "1 1 1 1", &log, kGroup), 0) << log;
        ::chmod(store.File().c_str(), 0660);
        // The saver's own file, which the other account may not read.
        const std::string secret = store.Root() + "/secret.reg";
        Spill(secret, "REGEDIT4\n\n[" + std::string(kStoreKey) +
                          "]\n\"MovingTypeStardard\"=dword:00000999\n");
        ASSERT_EQ(::chown(secret.c_str(), kOwner, kOwner), 0);
        ::chmod(secret.c_str(), 0600);
        const std::string pending = store.File() + ".pending-LINK00";
        if (c.make) {
            std::string make = c.make;
            make.replace(make.find("%s"), 2, pending);
            if (const size_t at = make.find("SECRET"); at != std::string::npos)
                make.replace(at, 6, secret);
            ASSERT_EQ(ShellAs(kOther, make, kGroup), 0) << make;
        } else {
            // The kernel lets no account link another's file it may not
            // write: root stands in for one that could.
            fs::create_hard_link(secret, pending);
        }
        ASSERT_EQ(SaveAs(kOwner, store.Root(), "2 2 2 2", &log, kGroup), 0) << log;
        EXPECT_EQ(StoreFour(store.File()), (std::vector<DWORD>{2, 2, 2, 2})) << log;
        size_t nSaid = 0;
        for (size_t at = log.find(pending); at != std::string::npos; at = log.find(pending, at + 1))
            ++nSaid;
        EXPECT_EQ(nSaid, 1u) << log;
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_EQ(ReadAs(kOwner, store.Root(), kGroup)[0], 2u);
        EXPECT_TRUE(fs::exists(fs::symlink_status(pending))) << "left alone";
    }
}

// A lock another account holds and never lets go (taking it needs only read
// access to the folder): game-end saves leave pending files, up to 64 of them,
// and past them fail and say so. On a store the saver may read but not write,
// a save leaves none, whether the lock is held or not, and fails.
TEST(StoreRights, PendingFilesAreBoundedAndOnlyWhereTheStoreCouldBeWritten) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be two other accounts";
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "needs setpriv, to save as another account";
    constexpr uid_t kOwner = 4841, kOther = 4842;
    SharedRoot shared;
    const StoreDir& store = shared.store;
    fs::create_directories(store.Folder());
    ASSERT_EQ(::chown(store.Folder().c_str(), kOwner, kOwner), 0);
    ::chmod(store.Folder().c_str(), 0755);
    std::string log;
    ASSERT_EQ(SaveAs(kOwner, store.Root(), "0 0 0 0", &log), 0) << log;
    {
        HoldLock other(store.Folder(), kOther);
        ASSERT_TRUE(other.Held()) << "the other account never took the lock";
        int nSaved = 0;
        for (int i = 1; i <= 100; ++i)
            nSaved += RunAs(kOwner, store.Root(), "end 0 0 0 " + std::to_string(i), &log) == 0;
        EXPECT_EQ(nSaved, 64);
        EXPECT_EQ(PendingFiles(store.File()).size(), 64u);
        EXPECT_NE(log.find("64 pending files wait"), std::string::npos) << log;
        EXPECT_EQ(ReadAs(kOwner, store.Root()), (std::vector<DWORD>{0, 0, 0, 64}));
    }
    ASSERT_EQ(SaveAs(kOwner, store.Root(), "0 0 0 0", &log), 0) << log;
    EXPECT_EQ(StoreFour(store.File()), (std::vector<DWORD>{0, 0, 0, 64}));
    EXPECT_EQ(PendingFiles(store.File()), std::vector<std::string>{});

    // The other account's store now, which the saver may only read.
    ASSERT_EQ(::chown(store.File().c_str(), kOther, kOther), 0);
    ::chmod(store.File().c_str(), 0644);
    {
        HoldLock other(store.Folder(), kOther);
        ASSERT_TRUE(other.Held());
        EXPECT_EQ(RunAs(kOwner, store.Root(), "end 0 0 0 200", &log), 1) << log;
        EXPECT_NE(log.find("you may not write"), std::string::npos) << log;
        EXPECT_EQ(PendingFiles(store.File()), std::vector<std::string>{});
    }
    EXPECT_EQ(SaveAs(kOwner, store.Root(), "0 0 0 300", &log), 1) << log;
    EXPECT_EQ(StoreFour(store.File()), (std::vector<DWORD>{0, 0, 0, 64}));
    EXPECT_EQ(PendingFiles(store.File()), std::vector<std::string>{});
}

// Without /proc (a bare sandbox), a save that gets the lock replaces the
// store, and one that finds it taken leaves a pending file.
TEST(StoreRights, SavesNeedNoProc) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reads /proc itself";
#endif
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to mount an empty /proc in a namespace of its own";
    if (!HaveTool("unshare"))
        GTEST_SKIP() << "needs unshare";
    for (const bool bLockHeld : {false, true}) {
        SCOPED_TRACE(bLockHeld ? "the lock held" : "the lock free");
        StoreDir store;
        ASSERT_TRUE(SaveFour({1, 1, 1, 1}));
        std::optional<HoldLock> other;
        if (bLockHeld)
            other.emplace(store.Folder());
        const std::string log = store.Root() + "/saver.log";
        const std::string cmd = "XDG_CONFIG_HOME='" + store.Root() +
                                "' unshare --mount sh -c 'mount -t tmpfs none /proc && exec " +
                                ZUMPLING_STORE_SAVER + " once 5 5 5 5' 2>'" + log + "'";
        const int status = std::system(cmd.c_str());
        other.reset();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(log);
        EXPECT_EQ(PendingFiles(store.File()).size(), bLockHeld ? 1u : 0u);
        EXPECT_EQ(FileFour(store.File()), (std::vector<DWORD>{5, 5, 5, 5})) << Slurp(log);
    }
}
