// The store's files in plain POSIX and Linux: the bounded read, the lock, the
// pending files (and which are trusted) and the replace. Failures come back
// with a reason for the caller to log.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zplat::atomicfile {

// A pending file is named as the store, this and six letters or digits; a part
// (a file being written, locked by its writer) likewise.
constexpr std::string_view kPendingMark = ".pending-";
constexpr std::string_view kPartMark = ".part-";
// Larger than any pending file the game writes (four numbers under one key).
constexpr size_t kMaxPendingSize = 4096;
// Past this many pending files of one store, a save waits for the lock.
constexpr size_t kMaxPendingFiles = 64;

// One version of a file (all 0 for none): another program's write changes it.
struct Version {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime = 0, ctime = 0; // in nanoseconds
    bool operator==(const Version&) const = default;
};
Version VersionOf(const struct stat& st);
Version VersionOf(const std::string& path);

enum class ReadStatus { Ok, Missing, TooBig, Unopenable, Refused };
struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    std::string why;   // Unopenable: why (no regular file is one reason)
    struct stat st {}; // Ok, TooBig: the file read
};
// Reads a regular file of at most nMax bytes; a FIFO never hangs the caller.
ReadResult Read(const std::string& path, size_t nMax);

// The store's lock: its folder's (kept over a replace), then, when the file
// exists, the file's own (shared by its hard links elsewhere) once the name
// still leads to it. Waits at most nTimeoutMs in all.
class Lock {
public:
    Lock(const std::string& path, int nTimeoutMs);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return m_bHeld; }
    // Another holder kept it past the wait (else a file system without locks).
    bool Busy() const { return m_bBusy; }
    const std::string& Why() const { return m_why; }

private:
    using Clock = std::chrono::steady_clock;
    bool Take(int fd, const std::string& what, Clock::time_point deadline);
    int m_dirFd = -1, m_fileFd = -1;
    bool m_bHeld = false, m_bBusy = false;
    std::string m_why;
};

std::string Folder(const std::string& path);

// Where the file's symbolic links lead (the file there may not exist); empty,
// with the reason, when they loop.
std::string Resolve(const std::string& path, std::string* pWhy);

// Makes the folder and those above it as needed, 0700: best scores are private.
bool MakeDirs(const std::string& dir, std::string* pWhy);

// The pending files of the store at path, sorted, and its parts.
struct Listing {
    std::vector<std::string> pending, parts;
};
Listing List(const std::string& path);

// Reads a pending file of the store at path when it is a regular file reached
// without a link, of at most kMaxPendingSize bytes, with one link (or two, the
// other a dead writer's part), and from an account that could have written the
// store: ourselves or root; where there is a store, its owner, all when all may
// write it, or a user or group its mode or ACL lets write (a file can only be
// given a group its writer is in). Missing: gone or still being written;
// Refused: another account's; Unopenable: why.
ReadResult ReadPending(const std::string& pending, const std::string& path, const Listing& listing);

// A new pending file of the store at path, with the store's rights as far as
// they can be given: a synced part linked under a free name, so that it
// appears whole or not at all and never over another file. Empty, with the
// reason, when it cannot be made.
std::string MakePending(const std::string& path, std::string_view bytes, std::string* pWhy);

// Under the lock: removes the parts whose writers died.
void RemoveDeadParts(const Listing& listing);

enum class ReplaceStatus { Done, InPlace, Changed, Failed };
struct Replaced {
    ReplaceStatus status = ReplaceStatus::Failed;
    std::string why; // Failed: why; InPlace: why not whole
};
// Under the lock, bytes in place of the store as read (Ok or Missing): a part
// with all its rights, synced, renamed over it, the folder synced. Changed when
// another program wrote it since the read (compared before the rename, for file
// systems whose locks do not reach every writer). A store with other hard
// links, one a new file could not have the rights of, or one that may not be
// replaced (another account's in a sticky folder) is written in place: its
// space taken first, cut when it shrank, its old bytes put back on a failure.
Replaced Replace(const std::string& path, std::string_view bytes, const ReadResult& read);

// Renames from (the store at path, or a pending file of it) to
// path.unreadable-YYYYMMDD-HHMMSS (-2, -3... when taken); empty, with the
// reason, when it cannot.
std::string KeepAside(const std::string& path, const std::string& from, std::string* pWhy);

} // namespace zplat::atomicfile
