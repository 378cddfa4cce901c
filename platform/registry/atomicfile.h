// The files of the store, in plain POSIX and Linux: reading a regular file of
// bounded size, the lock that saves take turns under, the pending files that
// a save which finds the lock taken leaves beside the store, and the replace
// of the store in one step (or in place where a new file could not keep its
// rights). Failures come back with a reason for the caller to log.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zplat::atomicfile {

// A pending file's name: the store's own name, this, and six letters or
// digits. Nothing else beside the store is named so.
constexpr std::string_view kPendingMark = ".pending-";
// What a pending file is written under where the file system makes no nameless
// files: the pending name with this after it, locked by its writer while it lives.
constexpr std::string_view kPartSuffix = ".part";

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
// The file at path (links followed) as it is now.
FileId IdOf(const std::string& path);

enum class ReadStatus { Ok, Missing, TooBig, NotRegular, Unopenable };
struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    std::string why; // NotRegular, Unopenable
    FileId id;       // Ok: the version read
};
// Opens without blocking (a FIFO or a device never hangs the caller) and reads
// only a regular file, of at most nMax bytes; a larger one is refused by its
// size, without being read. A read that another writer changed under it is
// made again.
ReadResult Read(const std::string& path, size_t nMax);

// Reads as Read does, but hands the bytes to each in pieces instead of
// keeping them (bytes stays empty); each answers false to stop the read.
// *pbSteady tells whether the file stayed the same version while it was read.
ReadResult ReadEach(const std::string& path, size_t nMax,
                    const std::function<bool(std::string_view)>& each, bool* pbSteady);

// Holds an exclusive flock for as long as it lives. On the folder that holds
// the file, so that every path that leads to it (links from several folders,
// a folder reached through a link) shares one lock that needs no file of its
// own and survives the replace; or, with bOnFile, on the file itself, for a
// file with several hard links, whose names in other folders share nothing
// else (it is then only ever written in place). Waits at most nTimeoutMs for
// another holder (0: one try). Where the file system refuses a lock on a
// folder, a lock file beside the file (path + ".lock") is used instead.
class Lock {
public:
    Lock(const std::string& path, int nTimeoutMs, bool bOnFile = false);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return m_bHeld; }
    // Not held because another holder kept it past the wait.
    bool Busy() const { return m_bBusy; }
    const std::string& Why() const { return m_why; }

private:
    int m_fd = -1;
    bool m_bHeld = false;
    bool m_bBusy = false;
    std::string m_why;
};

// The path the file's symbolic links lead to (the file there may not exist);
// the path itself when it is no link. Empty, with the reason, when links loop.
std::string Resolve(const std::string& path, std::string* pWhy);

// Creates the folder and those above it as needed (mode 0700).
bool MakeDirs(const std::string& dir, std::string* pWhy);

// The pending files of the store at path, as paths, oldest name first.
std::vector<std::string> ListPending(const std::string& path);

struct Made {
    std::string path; // empty when none was made
    int err = 0;      // errno of the step that failed
    // Failed only for want of the store's owner, group or attributes.
    bool bRights = false;
    std::string why;
};
// A new pending file of the store at path, holding bytes, synced before it
// appears under its name, which it takes only where no file is (it never
// replaces one), whole or not at all. It has the store's owner, group, mode
// and extended attributes (its ACL) as far as they can be given; with
// bAllRights, a file that cannot have them all is not made. Beside a store
// not made yet: mode 0600, and made by root, the folder's owner.
Made MakePending(const std::string& path, std::string_view bytes, bool bAllRights);

// Removes what writers of pending files that died left where the file system
// makes no nameless files (their parts); to be called under the lock.
void RemoveDeadParts(const std::string& path);

enum class ReplaceStatus { Done, Changed, Failed };
struct Replaced {
    ReplaceStatus status = ReplaceStatus::Failed;
    // Done: the bytes were written into the file itself, not swapped in whole
    // (the store has other hard links, or no new file could take its place: a
    // folder the caller may not write in, rights a new file could not carry;
    // why says which). A crash during such a write can damage the file.
    bool bInPlace = false;
    // Changed: the file at path was not the one the bytes were made from
    // (another program wrote it after `expected` was read): `other` is that
    // file (Missing when it was removed). When otherPath is set, the bytes are
    // in place and the exchange brought `other` out to that pending name: the
    // caller builds on it, replaces again and then removes it; should the
    // caller die first, the next save finds it as a pending file. Otherwise
    // nothing was written.
    ReadResult other;
    std::string otherPath;
    // Failed: why; Done in place: why not whole.
    std::string why;
};

// Under the lock: puts bytes at path, provided the file there still holds
// `expected` (nullopt: there was no file), so that an editor's save made
// meanwhile is never overwritten unseen. The new file is made as a pending
// file with all the old one's rights, then exchanged with the file at path,
// and what comes out is compared with `expected`; where the file system
// cannot exchange, the file is compared just before a plain rename. Where the
// new file cannot have the old one's rights, no file can be made for lack of
// rights, the old file may not be replaced (another account's, in a sticky
// folder), or with bInPlace, an existing file is written in place (from its
// start, its space taken first, cut to length afterwards when it shrank, its
// old bytes put back when a write fails), after the same comparison. `other`
// is read with the bound nMax.
Replaced Replace(const std::string& path, std::string_view bytes,
                 const std::optional<std::string>& expected, size_t nMax, bool bInPlace);

// Renames the file at from (path itself unless told) to path + suffix, in the
// folder of path (with -2, -3... when that name is taken). Answers the new
// path, or empty with the reason.
std::string MoveAside(const std::string& path, const std::string& suffix, std::string* pWhy,
                      const std::string& from = {});

} // namespace zplat::atomicfile
