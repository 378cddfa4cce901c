// A small file that is replaced whole: read only when it is a regular file,
// written beside itself and swapped into place, under an advisory lock on the
// folder that holds it. A kill at any moment leaves the old file or the new
// one, never a mix. A replace only succeeds over the file its bytes were made
// from: when another writer came between, the caller is handed that writer's
// file to build on again, so nobody's file is overwritten unseen. Plain POSIX
// and Linux; failures come back with a reason for the caller to log.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zplat::atomicfile {

// Temporary files of a replace start with this, in the folder of the file they
// replace; nothing else the game keeps there does.
constexpr std::string_view kTempPrefix = ".zumpling-save-";
// Each saver's mark beside its temporary file: the temporary name with this
// after it, a file locked for as long as the saver lives and has something at
// its temporary name to deal with. A lock, not a process id, so that it holds
// across machines sharing one home.
constexpr const char* kMarkSuffix = ".lock";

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

// Holds an exclusive flock for the file at path for as long as it lives,
// taken on the folder that holds it: every path that leads to the file (links
// from several folders, a folder reached through a link) shares that one
// lock, and it needs no file of its own. Waits at most nTimeoutMs for another
// holder to let go (0: one try). Where the file system refuses a lock on a
// folder, a lock file beside the file (path + ".lock") is used instead.
class Lock {
public:
    Lock(const std::string& path, int nTimeoutMs);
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

// The mark of one saver (see kMarkSuffix): removed, and let go, when the last
// holder drops it.
class SaverMark {
public:
    ~SaverMark();
    SaverMark(const SaverMark&) = delete;
    SaverMark& operator=(const SaverMark&) = delete;
    // A new mark in dir with its temporary file beside it (*pTemp, open at
    // m_tempFd); null with *pErr when neither can be made.
    static std::shared_ptr<SaverMark> Make(const std::string& dir, std::string* pTemp, int* pErr);
    // Lets go of the lock but leaves the mark: what lies at the temporary
    // name is then a later save's to merge.
    void Keep() { m_bKeep = true; }
    // The temporary file's descriptor, once; the caller closes it.
    int TakeTempFd() { return std::exchange(m_tempFd, -1); }

private:
    SaverMark() = default;
    int m_fd = -1;
    int m_tempFd = -1;
    bool m_bKeep = false;
    std::string m_lockPath;
};

enum class ReplaceStatus { Done, Changed, Failed };
struct Replaced {
    ReplaceStatus status = ReplaceStatus::Failed;
    // Done: the bytes were written into the file itself, not swapped in whole,
    // since no new file could take its place (a folder the caller may not
    // write in, an owner or an attribute a new file could not be given; why
    // says which). A crash during such a write can damage the file.
    bool bInPlace = false;
    // Done: the file went in by an exchange (or as a new file where there was
    // none), so nothing another writer put there between the comparison and
    // the swap was overwritten. False after a plain rename or a write in place.
    bool bChecked = false;
    // Changed: the file another writer put at path after `expected` was read
    // (Missing when it was removed). The caller merges into it and replaces
    // again, expecting the bytes it just gave when they are in place now.
    ReadResult other;
    // Changed, when the bytes given are in place now and `other` was swapped
    // out to this temporary name: the caller removes it once its merge is in
    // place, holding `mark` till then (while it is held, no other save takes
    // the file for a leftover). Empty when `other` is still at path and
    // nothing was written.
    std::string otherPath;
    std::shared_ptr<SaverMark> mark;
    // Failed: why; Done in place: why not whole.
    std::string why;
};

// Puts bytes at path in one step, provided the file there still holds
// `expected` (nullopt: there was no file). A temporary file in its folder is
// written and synced, then exchanged with the file at path; what comes out is
// compared with `expected`, and when it differs the caller hears of it
// (Changed) instead of it being lost. Where the file system cannot exchange,
// the file is compared just before a plain rename. The new file takes the
// owner, group, mode and extended attributes (ACL) of the old one; where it
// cannot be given them all, or no temporary file can be made for lack of
// rights, or the old file may not be replaced (another account's, in a
// sticky folder), an existing file is written in place (from its start, its
// space taken first, cut to length afterwards when it shrank, its old bytes
// put back when a write fails), after the same comparison. A new file gets
// mode 0600, and made by root, the owner of its folder. `other` is read with
// the bound nMax.
Replaced Replace(const std::string& path, std::string_view bytes,
                 const std::optional<std::string>& expected, size_t nMax);

// What a save that died left in a folder: a temporary file or a mark whose
// saver no longer holds its mark (a saver that is stopped still does). While
// this lives the lock is held, so no other save deals with it too; it is
// removed when it goes, if bRemove.
struct Stale {
    ~Stale();
    std::string path;
    // The file an exchange brought out of place: someone's scores, which the
    // caller merges and, once the merge is in place, removes (bRemove). Its
    // bytes are in `read`. Otherwise a file of the dead saver's own, or a mark
    // alone, removed as it is (bRemove already set).
    bool bSwappedOut = false;
    ReadResult read;
    bool bRemove = false;
    int m_fd = -1;
    std::string m_lockPath;
};
// The leftovers of saves that died in dir.
std::vector<std::unique_ptr<Stale>> FindStale(const std::string& dir, size_t nMax);

// Renames the file at from (path itself unless told) to path + suffix, in the
// folder of path (with -2, -3... when that name is taken). Answers the new
// path, or empty with the reason.
std::string MoveAside(const std::string& path, const std::string& suffix, std::string* pWhy,
                      const std::string& from = {});

} // namespace zplat::atomicfile
