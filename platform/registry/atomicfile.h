// The files of the store, in plain POSIX and Linux: a bounded read of the
// store, the lock that saves take turns under, the pending files that a save
// which finds the lock taken leaves beside the store (and which files beside
// it are trusted as such), and the replace of the store under the lock (or
// its write in place where a new file could not take its place). Failures
// come back with a reason for the caller to log.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace zplat::atomicfile {

// A pending file's name: the store's own name, this, and six letters or
// digits. Nothing else beside the store is named so.
constexpr std::string_view kPendingMark = ".pending-";
// A file being written beside the store (a pending file or a new store), the
// store's name, this and six letters or digits; locked by its writer while it
// lives, so that the next holder of the lock removes one whose writer died.
constexpr std::string_view kPartMark = ".part-";
// Larger than any pending file the game writes (four numbers under one key).
constexpr size_t kMaxPendingSize = 4096;
// The pending files of one store at most: past them a save waits for the lock.
constexpr size_t kMaxPendingFiles = 64;

// One version of a file, as far as its metadata tells: a replace makes a new
// file, a write in place changes its times and often its size.
struct FileId {
    bool bExists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileId& o) const;
};
FileId IdOf(const std::string& path); // links followed

enum class ReadStatus { Ok, Missing, TooBig, NotRegular, Unopenable };
struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    std::string why; // NotRegular, Unopenable
    FileId id;       // Ok, TooBig: the version read
    struct stat st {};
};
// Opens without blocking (a FIFO or a device never hangs the caller) and reads
// only a regular file, of at most nMax bytes; a larger one is refused by its
// size, without being read.
ReadResult Read(const std::string& path, size_t nMax);

// The lock of the store at path: the folder's (so that every path that leads
// to the store shares it, and it survives the replace), then, when the file
// exists, the file's own (so that names of one hard-linked file in several
// folders share it too), and the store's name leads to the locked file. Waits
// at most nTimeoutMs in all for other holders (0: one try). Where the file
// system refuses a lock on a folder, a lock file beside the store
// (path + ".lock") is locked instead.
class Lock {
public:
    Lock(const std::string& path, int nTimeoutMs);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return m_bHeld; }
    // Not held because another holder kept it past the wait; else, not held
    // because the file system takes no locks.
    bool Busy() const { return m_bBusy; }
    const std::string& Why() const { return m_why; }

private:
    bool Take(int fd, const std::string& what, long long nDeadlineMs);
    int m_dirFd = -1;
    int m_fileFd = -1;
    bool m_bHeld = false;
    bool m_bBusy = false;
    std::string m_why;
};

// The path the file's symbolic links lead to (the file there may not exist);
// the path itself when it is no link. Empty, with the reason, when links loop.
std::string Resolve(const std::string& path, std::string* pWhy);

// Creates the folder and those above it as needed (mode 0700).
bool MakeDirs(const std::string& dir, std::string* pWhy);

// Which accounts could have written the store at path (as it is now): whose
// pending files beside it are read. Ourselves and root always; where there is
// a store, its owner, every account when all may write it, a user its ACL
// lets write, and a group its mode or ACL lets write (a file can only be
// given a group its writer is in).
class Trust {
public:
    explicit Trust(const std::string& path);
    bool Trusts(uid_t uid, gid_t gid) const;

private:
    bool m_bStore = false;
    struct stat m_st {};
    std::vector<uid_t> m_users;
    std::vector<gid_t> m_groups;
};

// The pending files of the store at path, and its parts, by name.
struct Listing {
    std::vector<std::string> pending, parts;
};
Listing List(const std::string& path);

enum class PendingStatus {
    Ok,      // bytes read
    Gone,    // folded and removed by another save, or still being written: quietly passed
    Refused, // another account's, which could not have written the store
    Unfit,   // a link, no regular file, too large, linked elsewhere, unopenable: why
};
struct PendingRead {
    PendingStatus status = PendingStatus::Gone;
    std::string bytes;
    std::string why;
};
// Reads a pending file of the listing, only when it is a regular file reached
// without following a link, of at most kMaxPendingSize bytes, that trust lets
// in, and with one link (two when the other is the part of a writer that died).
PendingRead ReadPending(const std::string& pending, const Listing& listing, const Trust& trust);

// A new pending file of the store at path, holding bytes: written as a part,
// synced, then linked under a free pending name (never over another file), so
// it appears whole or not at all. It has the store's owner, group, mode and
// attributes (its ACL) as far as they can be given. Answers its path, or empty
// with the reason.
std::string MakePending(const std::string& path, std::string_view bytes, std::string* pWhy);

// Removes the parts whose writers died; to be called under the lock.
void RemoveDeadParts(const Listing& listing);

enum class ReplaceStatus { Done, InPlace, Changed, Failed };
struct Replaced {
    ReplaceStatus status = ReplaceStatus::Failed;
    std::string why; // Failed: why; InPlace: why not whole
};
// Under the lock: puts bytes at path in place of `read` (the store as read:
// Ok or Missing). A new file with all the old one's rights, synced, renamed
// over it, the folder synced; just before the rename the file at path is
// compared with `read` (Changed when another program wrote it meanwhile, so
// that an editor's save, or a save from a machine the lock does not reach, is
// built on rather than lost). Where the file has other hard links, where the
// new file could not have its rights or could not be made for want of them,
// or where it may not be replaced (another account's, in a sticky folder), the
// file is written in place: from its start, its space taken first, cut to
// length when it shrank, its old bytes put back when a write fails.
Replaced Replace(const std::string& path, std::string_view bytes, const ReadResult& read);

// Renames the file at from (path itself unless told) to path + suffix, in the
// folder of path (with -2, -3... when that name is taken). Answers the new
// path, or empty with the reason.
std::string MoveAside(const std::string& path, const std::string& suffix, std::string* pWhy,
                      const std::string& from = {});

} // namespace zplat::atomicfile
