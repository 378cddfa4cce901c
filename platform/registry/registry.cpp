#include "platform/registry/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/quitsignals.h"
#include "platform/registry/format.h"

struct RegKey {
    std::string path; // e.g. HKEY_LOCAL_MACHINE\SOFTWARE\Zumpling
};

namespace zplat {

namespace {

namespace fmt = regfmt;
using fmt::Lower;
using fmt::SameName;
using Clock = std::chrono::steady_clock;
using Numbers = fmt::Numbers;
// Key paths and value names compare without case.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
using Saved = std::map<std::string, Numbers, NoCase>;

// A pending file is named as the store, this and six letters or digits; a part
// (a file being written, locked by its writer) likewise.
constexpr std::string_view kPendingMark = ".pending-", kPartMark = ".part-";
// Larger than any pending file the game writes (four numbers under one key).
constexpr size_t kMaxPendingSize = 4096;
// Past this many pending files of one store, a save waits for the lock.
constexpr size_t kMaxPendingFiles = 64;
// Rounds of a fold: for pending files that came meanwhile, and for a store
// another program wrote between the read and the replace.
constexpr int kMaxRounds = 8;

// The same trouble is met at every read; say it once.
void WarnOnce(const std::string& text) {
    static std::string s_last;
    if (text == s_last)
        qCDebug(lcStore, "%s", text.c_str());
    else
        qCWarning(lcStore, "%s", text.c_str());
    s_last = text;
}

std::string Because(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

std::string Folder(const std::string& path) {
    return std::filesystem::path(path).parent_path();
}

// An open file, closed when it goes (which lets go of its locks).
class Fd {
public:
    explicit Fd(int n = -1) : m_n(n) {}
    Fd(Fd&& other) noexcept : m_n(std::exchange(other.m_n, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_n, other.m_n);
        return *this;
    }
    ~Fd() {
        if (m_n >= 0)
            ::close(m_n);
    }
    int operator*() const { return m_n; }

private:
    int m_n;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One version of a file (all 0 for none): another program's write changes it.
using Version = std::tuple<dev_t, ino_t, off_t, time_t, long, time_t, long>;
Version VersionOf(const struct stat& st) {
    return {st.st_dev,          st.st_ino,         st.st_size,        st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}
Version VersionOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? VersionOf(st) : Version{};
}

bool WriteAll(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n == 0)
            errno = EIO;
        if (n <= 0 && errno != EINTR)
            return false;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return true;
}

void SyncFolder(const std::string& dir) {
    const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (*fd >= 0)
        ::fsync(*fd);
}

// A file or folder that root makes in someone's folder becomes theirs: a
// game run once with sudo must not leave the player a store they cannot open.
void OwnLikeFolder(int fd, const std::string& dir) {
    struct stat st {};
    if (::geteuid() == 0 && ::stat(dir.c_str(), &st) == 0)
        (void)::fchown(fd, st.st_uid, st.st_gid);
}

enum class State {
    Missing,    // no file (a pending file: or one still being written)
    Ok,         // read
    Unreadable, // a regular file that is not a store: kept aside at the next save
    LeftAlone,  // cannot be opened, or no regular file: never read, never written
    Refused,    // a pending file of an account that could not have written the store
};

struct File {
    State state = State::Missing;
    std::string bytes; // the store's as read, to compare with and to put back
    fmt::Document doc;
    struct stat st {}; // the file read
    std::string why;
};

Fd OpenToRead(const std::string& path, int nFlags, File& f) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | nFlags));
    if (*fd < 0) {
        f.state = errno == ENOENT ? State::Missing : State::LeftAlone;
        f.why = (nFlags & O_NOFOLLOW) && errno == ELOOP ? path + " is a symbolic link"
                                                        : Because("cannot open " + path, errno);
    }
    return fd;
}

// Reads the regular file open at fd up to a byte past nMax, however large or
// sparse it says it is; a FIFO never hangs the caller.
void ReadOpen(int fd, const std::string& path, size_t nMax, File& f) {
    f.state = State::LeftAlone;
    if (::fstat(fd, &f.st) != 0 || !S_ISREG(f.st.st_mode)) {
        f.why = path + " is not a regular file";
        return;
    }
    f.bytes.reserve(std::min(static_cast<size_t>(f.st.st_size), nMax) + 1);
    char buf[64 * 1024];
    for (ssize_t n = 1; n != 0 && f.bytes.size() <= nMax;) {
        n = ::read(fd, buf, std::min(sizeof buf, nMax + 1 - f.bytes.size()));
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            f.why = Because("cannot read " + path, errno);
            return;
        }
        f.bytes.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    f.state = State::Ok;
}

// With bKeepBytes, the bytes as read stay beside the document.
void ParseRead(File& f, bool bKeepBytes) {
    fmt::ParseResult parsed = fmt::Parse(bKeepBytes ? f.bytes : std::move(f.bytes));
    f.state = parsed.doc ? State::Ok : State::Unreadable;
    f.doc = std::move(parsed.doc).value_or(fmt::Document{});
    f.why = parsed.why;
}

File ReadStore(const std::string& target, bool bKeepBytes = true) {
    File f;
    const Fd fd = OpenToRead(target, 0, f);
    if (*fd >= 0)
        ReadOpen(*fd, target, fmt::kMaxSize, f);
    if (f.state == State::Ok)
        ParseRead(f, bKeepBytes);
    return f;
}

// Whether an account could have written the store: we or root; where there is
// a store, its owner, anyone when all may write it, or a user or group its mode
// or ACL lets write (a file can only be given a group its writer is in).
bool Trusted(const std::string& target, uid_t uid, gid_t gid) {
    struct stat st {};
    if (uid == ::geteuid() || uid == 0)
        return true;
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (uid == st.st_uid || (st.st_mode & S_IWOTH))
        return true;
    // The access ACL as the kernel stores it: a version, then entries of a
    // tag, its rights and a user or group id. With one, the mode's group bits
    // are its mask, and the owning group's own rights are in its entry.
    constexpr uint16_t kUser = 2, kGroupObj = 4, kGroup = 8, kMask = 0x10;
    unsigned char acl[4096];
    const ssize_t n = ::getxattr(target.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (n < 4)
        return gid == st.st_gid && (st.st_mode & S_IWGRP);
    uint16_t mask = 7, granted = 0;
    struct {
        uint16_t tag, perm;
        uint32_t id;
    } e;
    for (ssize_t at = 4; at + 8 <= n; at += 8) {
        std::memcpy(&e, acl + at, sizeof e);
        if (e.tag == kMask)
            mask = e.perm;
        else if ((e.tag == kUser && e.id == uid) || (e.tag == kGroup && e.id == gid) ||
                 (e.tag == kGroupObj && gid == st.st_gid))
            granted |= e.perm;
    }
    return granted & mask & 2;
}

// Whether name is the store's name, the mark and six letters or digits.
bool Marked(std::string_view name, const std::string& store, std::string_view mark) {
    if (name.size() != store.size() + mark.size() + 6 || !name.starts_with(store) ||
        name.substr(store.size(), mark.size()) != mark)
        return false;
    return std::all_of(name.end() - 6, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

struct Listing {
    std::vector<std::string> pending, parts;
};

Listing List(const std::string& target) {
    const std::string dir = Folder(target), store = std::filesystem::path(target).filename();
    Listing l;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (Marked(e->d_name, store, kPendingMark))
                l.pending.push_back(dir + "/" + e->d_name);
            else if (Marked(e->d_name, store, kPartMark))
                l.parts.push_back(dir + "/" + e->d_name);
        }
        ::closedir(d);
    }
    std::sort(l.pending.begin(), l.pending.end());
    return l;
}

// The link count as the file system has it now, not as a FUSE or network
// file system may have cached it from before the writer took its part away.
nlink_t LinksNow(int fd, nlink_t nCached) {
    struct statx sx {};
    return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK, &sx) == 0
               ? sx.stx_nlink
               : nCached;
}

// Whether the file's other link is a part of the listing: its writer died
// between naming it and removing the part.
bool IsDeadPart(const Listing& listing, const struct stat& st) {
    return std::any_of(listing.parts.begin(), listing.parts.end(), [&](const std::string& part) {
        struct stat ps {};
        return ::lstat(part.c_str(), &ps) == 0 && SameFile(ps, st);
    });
}

// A pending file is read only when it is a regular file reached without a
// link, small, with one link (or two, the other a dead writer's part), from an
// account that could have written the store.
File ReadPending(const std::string& pending, const std::string& target, const Listing& listing) {
    File f;
    const Fd fd = OpenToRead(pending, O_NOFOLLOW, f);
    struct stat& st = f.st;
    if (*fd < 0)
        return f;
    if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) && !Trusted(target, st.st_uid, st.st_gid)) {
        f.state = State::Refused;
    } else if (st.st_nlink == 2 && ::flock(*fd, LOCK_SH | LOCK_NB) != 0) {
        f.state = State::Missing; // its writer is still at it
    } else if (S_ISREG(st.st_mode) && (st.st_nlink = LinksNow(*fd, st.st_nlink)) != 1 &&
               !(st.st_nlink == 2 && IsDeadPart(listing, st))) {
        f.state = State::LeftAlone;
        f.why = pending + " has other hard links";
    } else {
        ReadOpen(*fd, pending, kMaxPendingSize, f);
        if (f.bytes.size() > kMaxPendingSize) {
            f.state = State::LeftAlone;
            f.why = pending + " is larger than a pending file can be";
        } else if (f.state == State::Ok) {
            ParseRead(f, false);
        }
    }
    return f;
}

// Keeps a file that does not read aside, as target.unreadable-YYYYMMDD-HHMMSS
// (-2, -3... when taken); false when it cannot be.
bool KeepAside(const std::string& target, const std::string& why, const std::string& file) {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    char suffix[40];
    std::strftime(suffix, sizeof suffix, ".unreadable-%Y%m%d-%H%M%S", &local);
    std::string aside = target + suffix, whyNot;
    struct stat st {};
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0 && whyNot.empty(); ++n) {
        aside = target + suffix + "-" + std::to_string(n);
        if (n > 100)
            whyNot = "no free name beside " + target;
    }
    if (whyNot.empty() && ::rename(file.c_str(), aside.c_str()) != 0)
        whyNot = Because("cannot rename " + file, errno);
    if (!whyNot.empty()) {
        qCWarning(lcStore, "%s cannot be read (%s) nor kept aside: %s", file.c_str(), why.c_str(),
                  whyNot.c_str());
        return false;
    }
    SyncFolder(Folder(target));
    qCWarning(lcStore, "%s could not be read (%s); kept aside as %s", file.c_str(), why.c_str(),
              aside.c_str());
    return true;
}

// The listing's pending files not in seen yet, adding those it looked at.
// Under the lock (pTaken given) it names those it read, warns of those it
// cannot, and keeps one that is no store aside.
std::vector<fmt::Document> ReadPendings(const std::string& target, const Listing& listing,
                                        std::set<std::string>& seen,
                                        std::vector<std::string>* pTaken) {
    std::vector<fmt::Document> docs;
    int nRefused = 0;
    for (const std::string& p : listing.pending) {
        if (seen.count(p))
            continue;
        File f = ReadPending(p, target, listing);
        if (f.state != State::Missing)
            seen.insert(p);
        nRefused += f.state == State::Refused;
        if (f.state == State::Ok)
            docs.push_back(std::move(f.doc));
        if (pTaken && f.state == State::Ok)
            pTaken->push_back(p);
        else if (pTaken && f.state == State::LeftAlone)
            qCWarning(lcStore, "%s; the pending file is left alone", f.why.c_str());
        else if (pTaken && f.state == State::Unreadable)
            KeepAside(target, f.why, p);
    }
    if (nRefused && pTaken)
        qCWarning(lcStore,
                  "%d pending files of other accounts beside %s are left alone: they could not "
                  "have written the store",
                  nRefused, target.c_str());
    return docs;
}

// Gives the new file at fd the extended attributes of the file at path (its
// ACL among them); false, with the reason, for one it cannot carry.
bool CopyAttributes(const std::string& path, int fd, std::string* pWhy) {
    std::vector<char> names(64 * 1024);
    const ssize_t n = ::listxattr(path.c_str(), names.data(), names.size());
    if (n < 0)
        return errno == ENOTSUP || errno == ENODATA;
    std::vector<char> value(64 * 1024), mine(value.size());
    for (size_t at = 0; at < static_cast<size_t>(n); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t nGot = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (nGot < 0 || ::fsetxattr(fd, name, value.data(), static_cast<size_t>(nGot), 0) == 0)
            continue; // gone meanwhile, or given
        const int err = errno;
        // One the kernel gave the new file already, as it was.
        if (::fgetxattr(fd, name, mine.data(), mine.size()) == nGot &&
            std::equal(mine.begin(), mine.begin() + nGot, value.begin()))
            continue;
        *pWhy = Because("cannot give a new file the attribute " + std::string(name) + " of " + path,
                        err);
        return false;
    }
    return true;
}

// Gives the new file at fd the rights of the store at path (or of a new store).
// With bAll, false at the first that cannot be given, with the reason.
bool GiveRights(int fd, const std::string& path, bool bAll, std::string* pWhy) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        OwnLikeFolder(fd, Folder(path));
        return true;
    }
    struct stat mine {};
    ::fstat(fd, &mine);
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (bAll) {
            *pWhy = Because("a new file cannot have the owner and group of " + path, errno);
            return false;
        }
        // Another account's store: at least its group, for a store shared through one.
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    ::fchmod(fd, old.st_mode & 07777);
    return CopyAttributes(path, fd, pWhy) || !bAll;
}

// A part beside the store holding bytes, synced and locked, with the store's
// rights (bAllRights: all, or none is made, and errno says EPERM).
Fd MakePart(const std::string& target, std::string_view bytes, bool bAllRights, std::string* pPart,
            std::string* pWhy) {
    Fd fd;
    for (int nTry = 0; *fd < 0 && nTry < 100; ++nTry) {
        *pPart = target + std::string(kPartMark) + "XXXXXX";
        fd = Fd(::mkostemp(pPart->data(), O_CLOEXEC));
        if (*fd < 0)
            break;
        // One a clean-up took for a dead writer's in the instant before it was locked.
        if (::flock(*fd, LOCK_EX | LOCK_NB) != 0)
            fd = Fd();
    }
    if (*fd < 0) {
        *pWhy = Because("cannot write in " + Folder(target), errno);
        return fd;
    }
    const bool bRights = GiveRights(*fd, target, bAllRights, pWhy);
    if (bRights && WriteAll(*fd, bytes) && ::fsync(*fd) == 0)
        return fd;
    if (bRights)
        *pWhy = Because("cannot write in " + Folder(target), errno);
    const int err = bRights ? errno : EPERM;
    ::unlink(pPart->c_str());
    fd = Fd();
    errno = err;
    return fd;
}

// A synced part linked under a pending file's name, so that it appears whole or
// not at all and never over another file; empty, and why, when it cannot be.
std::string MakePending(const std::string& target, std::string_view bytes, std::string* pWhy) {
    std::string part;
    const Fd fd = MakePart(target, bytes, false, &part, pWhy);
    if (*fd < 0)
        return {};
    // Named with the part's six letters; where a pending file has them, none is made.
    const std::string name = target + std::string(kPendingMark) + part.substr(part.size() - 6);
    const int err = ::link(part.c_str(), name.c_str()) == 0 ? 0 : errno;
    ::unlink(part.c_str());
    if (err != 0) {
        *pWhy = Because("cannot name a pending file beside " + target, err);
        return {};
    }
    SyncFolder(Folder(target));
    return name;
}

// Under the lock: removes the parts whose writers died (a writer holds its
// part's lock while it lives).
void RemoveDeadParts(const Listing& listing) {
    for (const std::string& part : listing.parts) {
        const Fd fd(::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {
        }, now{};
        if (*fd >= 0 && ::flock(*fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(*fd, &st) == 0 &&
            ::lstat(part.c_str(), &now) == 0 && SameFile(st, now))
            ::unlink(part.c_str());
    }
}

// The store's lock: its folder's (kept over a replace), then, when the file
// exists, the file's own (shared by its hard links elsewhere) once the name
// still leads to it.
struct Lock {
    Fd dir, file;
    bool bHeld = false, bBusy = false; // busy: another holder kept it past the wait
    std::string why;
};

// Lets go of what the lock held, and takes it anew, waiting at most nTimeoutMs in all.
void TakeLock(Lock& lock, const std::string& target, int nTimeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    const auto take = [&](int fd, const std::string& what) {
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                lock.why = Because("cannot lock " + what, errno);
                return false;
            }
            if (Clock::now() >= deadline) {
                lock.bBusy = true;
                lock.why = "another program holds the lock on " + what;
                return false;
            }
            ::usleep(5 * 1000);
        }
        return true;
    };
    lock = Lock();
    lock.dir = Fd(::open(Folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (*lock.dir < 0) {
        lock.why = Because("cannot open the folder of " + target, errno);
        return;
    }
    if (!take(*lock.dir, Folder(target)))
        return;
    // The file the name leads to once its lock is held: a save that replaced
    // the store meanwhile made a new one. No file (or one that cannot be
    // opened, which the read tells) needs no lock of its own.
    for (int nTry = 0; nTry < 100; ++nTry) {
        lock.file = Fd(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat locked {
        }, now{};
        if (*lock.file < 0 || !take(*lock.file, target))
            break;
        if (::fstat(*lock.file, &locked) == 0 && ::stat(target.c_str(), &now) == 0 &&
            SameFile(locked, now))
            break;
        lock.file = Fd();
    }
    // A file system that takes no locks on files leaves the folder's alone.
    lock.bHeld = !lock.bBusy;
    if (lock.bHeld)
        lock.why.clear();
}

enum class Replaced { Done, InPlace, Changed, Failed };

// The file's bytes written over and cut when they shrank, the space taken
// first and the old bytes put back on a failure: a full disk leaves it as it
// was. *pWhy: why the save is not whole (InPlace) or failed.
Replaced WriteInPlace(const std::string& target, std::string_view bytes, const File& read,
                      std::string* pWhy) {
    if (read.state != State::Ok)
        return Replaced::Failed;
    const Fd fd(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (*fd < 0) {
        *pWhy += ", nor into " + Because(target, errno);
        return Replaced::Failed;
    }
    if (::fstat(*fd, &st) != 0 || VersionOf(st) != VersionOf(read.st))
        return Replaced::Changed;
    const std::string_view old = read.bytes;
    int err = 0;
    if (bytes.size() > old.size())
        err = ::posix_fallocate(*fd, 0, static_cast<off_t>(bytes.size()));
    if (err != 0) {
        // Nothing written yet; a size the allocation may have left is undone.
        (void)::ftruncate(*fd, static_cast<off_t>(old.size()));
    } else if (!WriteAll(*fd, bytes) ||
               (bytes.size() < old.size() &&
                ::ftruncate(*fd, static_cast<off_t>(bytes.size())) != 0) ||
               ::fsync(*fd) != 0) {
        err = errno;
        if (WriteAll(*fd, old))
            (void)::ftruncate(*fd, static_cast<off_t>(old.size()));
        ::fsync(*fd);
    }
    if (err == 0)
        return Replaced::InPlace;
    *pWhy = Because("cannot write into " + target, err);
    return Replaced::Failed;
}

// Under the lock, a part with all the store's rights renamed over it; Changed
// when another program wrote it since the read (for file systems whose locks
// do not reach every writer). A store with other hard links, one whose rights a
// new file cannot have, or one that may not be replaced (another account's in
// a sticky folder) is written in place.
Replaced Replace(const std::string& target, std::string_view bytes, const File& read,
                 std::string* pWhy) {
    if (read.state == State::Ok && read.st.st_nlink > 1) {
        *pWhy = target + " has other hard links";
        return WriteInPlace(target, bytes, read, pWhy);
    }
    std::string part;
    const Fd fd = MakePart(target, bytes, true, &part, pWhy);
    if (*fd < 0)
        return errno == EACCES || errno == EPERM || errno == EROFS
                   ? WriteInPlace(target, bytes, read, pWhy)
                   : Replaced::Failed;
    if (VersionOf(target) != VersionOf(read.st)) {
        ::unlink(part.c_str());
        return Replaced::Changed;
    }
    const int err = ::rename(part.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (err != 0) {
        ::unlink(part.c_str());
        *pWhy = Because("cannot replace " + target, err);
        // Another account's file in a folder with the sticky bit: only written in place.
        return err == EPERM || err == EACCES ? WriteInPlace(target, bytes, read, pWhy)
                                             : Replaced::Failed;
    }
    SyncFolder(Folder(target));
    return Replaced::Done;
}

// Where the file's symbolic links lead (the file there may not exist); empty,
// with the reason, when they loop.
std::string Resolve(const std::string& path, std::string* pWhy) {
    std::string p = path;
    // As many links as the kernel follows.
    for (int i = 0; i < 40; ++i) {
        std::error_code err;
        const std::string t = std::filesystem::read_symlink(p, err);
        if (err)
            return p; // no link, or none that reads
        p = t.starts_with('/') ? t : Folder(p) + "/" + t;
    }
    *pWhy = path + ": too many levels of symbolic links";
    return {};
}

// Makes the folder and those above it as needed, 0700: best scores are private.
bool MakeDirs(const std::string& dir, std::string* pWhy) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *pWhy = "cannot create the folder " + dir + ": a file is in its place";
        return false;
    }
    const std::string parent = Folder(dir);
    if (parent != dir && parent != "/" && !MakeDirs(parent, pWhy))
        return false;
    if (::mkdir(dir.c_str(), 0700) == 0) {
        const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (*fd >= 0)
            OwnLikeFolder(*fd, parent);
        return true;
    }
    if (errno == EEXIST)
        return true;
    *pWhy = Because("cannot create the folder " + dir, errno);
    return false;
}

void Raise(Numbers& numbers, const std::string& name, DWORD dwValue) {
    for (auto& [n, v] : numbers)
        if (SameName(n, name)) {
            v = std::max(v, dwValue);
            return;
        }
    numbers.emplace_back(name, dwValue);
}

// Raises numbers to what the key holds in the document; whether it has the key.
bool RaiseFrom(Numbers& numbers, const fmt::Document& doc, const std::string& key) {
    const fmt::KeyValues kv = fmt::Read(doc, key);
    for (const auto& [name, dword] : kv.values)
        if (dword)
            Raise(numbers, name, *dword);
    return kv.bHasKey;
}

// The keys this process has found in the store: one that is gone at a save was
// taken away under the running game.
std::set<std::string> g_seenKeys;
std::string Seen(const std::string& key) {
    return RegistryFilePath() + "\n" + Lower(key);
}

// The one read of a start, which answers every query while the store and its
// folder stay as they were (a save of this process reads anew).
struct Snapshot {
    std::tuple<std::string, std::string, Version, Version> of; // paths and versions
    File file;
    std::vector<fmt::Document> pending;
};
std::optional<Snapshot> g_snapshot;

// Says why the best scores cannot be saved, and hands the reason on: false.
bool CannotSave(const std::string& why, std::string* pWhy, const char* pszNow = "") {
    qCWarning(lcStore, "cannot save the best scores%s: %s", pszNow, why.c_str());
    *pWhy = why;
    return false;
}

// One save under the lock, in rounds: the pending files not read yet and the
// store read, the larger of each number (with the save's own until they are
// in) written in one replace, and the pending files read removed.
bool Fold(const std::string& target, const Saved& saved, bool bFolderGone, std::string* pWhy) {
    std::set<std::string> seen;
    bool bWritten = false; // the save's own values are in the store
    for (int nRound = 0; nRound < kMaxRounds; ++nRound) {
        const Listing listing = List(target);
        if (nRound == 0)
            RemoveDeadParts(listing);
        std::vector<std::string> taken;
        const std::vector<fmt::Document> pending = ReadPendings(target, listing, seen, &taken);
        if (bWritten && taken.empty())
            break;
        File s = ReadStore(target);
        if (s.state == State::LeftAlone)
            return bWritten || CannotSave(s.why + "; it is left alone", pWhy);
        const bool bAside = s.state == State::Unreadable;
        if (bAside) {
            // Never replaced without a copy.
            if (!KeepAside(target, s.why, target))
                return bWritten || CannotSave(target + " cannot be read nor kept aside", pWhy);
            s = File{};
        }
        std::string remade;
        for (const auto& [key, own] : saved) {
            Numbers numbers = bWritten ? Numbers{} : own;
            const bool bHasKey = fmt::Read(s.doc, key).bHasKey;
            if (!bWritten && !bAside && !bHasKey && remade.empty() && g_seenKeys.count(Seen(key)))
                remade = s.state == State::Missing
                             ? std::string(bFolderGone ? "the store and its folder had gone"
                                                       : "the store had gone") +
                                   "; made " + target + " again"
                             : "the key " + key + " had gone from " + target + "; added it again";
            for (const fmt::Document& doc : pending)
                RaiseFrom(numbers, doc, key);
            if (!numbers.empty() || !bHasKey)
                fmt::SetDwords(s.doc, key, numbers, true);
        }
        const std::string bytes = fmt::Format(s.doc);
        const std::string mib = std::to_string(fmt::kMaxSize / (1024 * 1024)) + " MiB";
        // The next start would not read a larger one, and would keep it aside.
        if (bytes.size() > fmt::kMaxSize)
            return bWritten || CannotSave(target + " would grow past " + mib, pWhy);
        std::string why;
        const Replaced r = s.state == State::Ok && bytes == s.bytes
                               ? Replaced::Done
                               : Replace(target, bytes, s, &why);
        if (r == Replaced::Changed) {
            qCDebug(lcStore, "another program wrote %s meanwhile; reading it again",
                    target.c_str());
            for (const std::string& t : taken)
                seen.erase(t);
            continue;
        }
        if (r == Replaced::Failed)
            return bWritten || CannotSave(why, pWhy);
        if (r == Replaced::InPlace)
            WarnOnce(why + ", so the best scores are written into " + target +
                     " itself: this save is not atomic");
        if (!remade.empty())
            qCWarning(lcStore, "%s", remade.c_str());
        bWritten = true;
        for (const std::string& t : taken)
            if (::unlink(t.c_str()) != 0 && errno != ENOENT)
                // A sticky folder keeps another account's file of a store all
                // may write: folded, harmlessly, by each save until its owner's.
                qCDebug(lcStore, "cannot remove %s, folded in: %s", t.c_str(),
                        std::strerror(errno));
    }
    return bWritten || CannotSave("other programs kept writing " + target + " meanwhile", pWhy);
}

// Why this save may not leave a pending file: one a start through another
// name would not see, one no save of ours could fold, or too many already.
std::string NoPending(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (st.st_nlink > 1)
            return target + " has other hard links";
        if (::access(target.c_str(), W_OK) != 0)
            return "you may not write " + target + ": " + std::strerror(errno);
    } else if (::access(Folder(target).c_str(), W_OK) != 0) {
        return "you may not write in " + Folder(target) + ": " + std::strerror(errno);
    }
    if (List(target).pending.size() >= kMaxPendingFiles)
        return std::to_string(kMaxPendingFiles) + " pending files wait beside " + target;
    return {};
}

// A registry export of the save's keys and values alone: a pending file.
std::string PendingBytes(const Saved& saved) {
    fmt::Document doc;
    for (const auto& [key, numbers] : saved)
        fmt::SetDwords(doc, key, numbers);
    return fmt::Format(doc);
}

// What the queries of a key get: its numbers (the game stores no other kind of
// value), each the largest of the store and its pending files.
struct KeyNumbers {
    bool bHasKey = false;
    bool bUnreadable = false; // the store does not read: kept aside at the next save
    Numbers numbers;
};

std::optional<KeyNumbers> Query(const std::string& key) {
    const std::string path = RegistryFilePath();
    std::string why = "no home folder to keep the best scores in";
    const std::string target = path.empty() ? std::string() : Resolve(path, &why);
    if (target.empty()) {
        WarnOnce(why + "; the best scores read as 0 and are not saved");
        return std::nullopt;
    }
    const auto of = std::tuple(path, target, VersionOf(target), VersionOf(Folder(target)));
    if (!g_snapshot || g_snapshot->of != of) {
        Snapshot& s = g_snapshot.emplace(Snapshot{of, ReadStore(target, false), {}});
        if (s.file.state == State::LeftAlone)
            WarnOnce(s.file.why + "; the best scores read as 0 and are not saved");
        if (s.file.state == State::Unreadable)
            WarnOnce(target + " cannot be read (" + s.file.why +
                     "); the best scores read as 0 and the file is kept aside at the next save");
        std::set<std::string> seen;
        if (s.file.state != State::LeftAlone)
            s.pending = ReadPendings(target, List(target), seen, nullptr);
    }
    const Snapshot& s = *g_snapshot;
    if (s.file.state == State::LeftAlone)
        return std::nullopt;
    KeyNumbers k;
    k.bUnreadable = s.file.state == State::Unreadable;
    if (s.file.state == State::Ok && (k.bHasKey = RaiseFrom(k.numbers, s.file.doc, key)))
        g_seenKeys.insert(Seen(key));
    for (const fmt::Document& doc : s.pending)
        k.bHasKey = RaiseFrom(k.numbers, doc, key) || k.bHasKey;
    return k;
}

// False, and why, when what it was given is not all in what a start reads. At
// exit one that can leave no pending file waits for the lock kLockWaitMs.
bool Save(const Saved& saved, bool bAtExit, std::string* pWhy) {
    // A quit signal lets a save that has begun finish.
    const QuitWaitsFor underway;
    const std::string path = RegistryFilePath();
    std::string why;
    if (path.empty())
        return CannotSave("no home folder to keep them in", pWhy);
    const bool bFolderGone = ::access(Folder(path).c_str(), F_OK) != 0;
    if (!MakeDirs(Folder(path), &why))
        return CannotSave(why, pWhy);
    const std::string target = Resolve(path, &why);
    if (target.empty())
        return CannotSave(why + "; it is left alone", pWhy);
    g_snapshot.reset();

    Lock lock;
    TakeLock(lock, target, kFrameMs);
    if (!lock.bHeld && lock.bBusy) {
        why = NoPending(target);
        if (why.empty()) {
            const std::string made = MakePending(target, PendingBytes(saved), &why);
            if (!made.empty()) {
                qCDebug(lcStore, "another program is saving: the values wait in %s", made.c_str());
                return true;
            }
        }
        qCDebug(lcStore, "no pending file: %s", why.c_str());
        if (bAtExit)
            TakeLock(lock, target, kLockWaitMs);
        if (!lock.bHeld && lock.bBusy)
            return CannotSave(lock.why + " (and " + why + ")", pWhy, " now");
    }
    if (!lock.bHeld)
        // No locks on this file system: the compare before the replace is all
        // that keeps saves from undoing each other.
        WarnOnce(lock.why + "; saving without the lock");
    if (!Fold(target, saved, bFolderGone, pWhy))
        return false;
    for (const auto& [key, numbers] : saved)
        g_seenKeys.insert(Seen(key));
    return true;
}

// What the living batch holds for its one save, if one lives.
std::optional<Saved> g_batch;

RegKey g_hklm{"HKEY_LOCAL_MACHINE"};

// Opens the key, and with bCreate makes it where it is missing: in the
// batch's one save, or in a save of its own.
LSTATUS OpenKey(HKEY hKey, const char* pszSubKey, HKEY* phkResult, bool bCreate) {
    if (!hKey || !phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    std::string sub = pszSubKey ? pszSubKey : "";
    while (sub.ends_with('\\'))
        sub.pop_back();
    const std::string path = sub.empty() ? hKey->path : hKey->path + "\\" + sub;
    // Within a batch the key is made in its one save, which reads the store
    // then and says what keeps it from saving.
    if (path != g_hklm.path && g_batch) {
        (*g_batch)[path];
    } else if (path != g_hklm.path) {
        const std::optional<KeyNumbers> found = Query(path);
        if (!found)
            return ERROR_ACCESS_DENIED;
        // A store that does not read opens with what pending files hold, and
        // stays as it is until a value is saved, when it is kept aside.
        std::string why;
        if (!found->bUnreadable && !found->bHasKey && (!bCreate || !Save({{path, {}}}, true, &why)))
            return bCreate ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    *phkResult = new RegKey{path};
    return ERROR_SUCCESS;
}

} // namespace

std::string RegistryFilePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base = xdg && xdg[0] == '/' ? xdg : "";
    if (base.empty() && !(home && home[0] == '/'))
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    if (base.empty() && home && home[0] == '/')
        base = std::string(home) + "/.config";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base.empty() ? base : base + "/Zumpling/registry.reg";
}

RegistryBatch::RegistryBatch(When when) : m_when(when) {
    g_batch.emplace();
}

RegistryBatch::~RegistryBatch() {
    Commit();
    g_batch.reset();
}

bool RegistryBatch::Commit() {
    const Saved saved = std::exchange(*g_batch, {});
    m_why.clear();
    return saved.empty() || Save(saved, m_when == kExit, &m_why);
}

void WarnStore(const std::string& text) {
    qCWarning(lcStore, "%s", text.c_str());
}

} // namespace zplat

const HKEY HKEY_LOCAL_MACHINE = &zplat::g_hklm;

LSTATUS RegOpenKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    return zplat::OpenKey(hKey, pszSubKey, phkResult, false);
}

LSTATUS RegCreateKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    return zplat::OpenKey(hKey, pszSubKey, phkResult, true);
}

LSTATUS RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD* /*pReserved*/, DWORD* pdwType,
                         BYTE* pData, DWORD* pcbData) {
    if (!hKey || (pData && !pcbData))
        return ERROR_INVALID_PARAMETER;
    const std::optional<zplat::KeyNumbers> found = zplat::Query(hKey->path);
    const std::string name = pszValueName ? pszValueName : "";
    const zplat::Numbers none;
    const DWORD* pdwValue = nullptr;
    for (const auto& [n, v] : found ? found->numbers : none)
        if (zplat::regfmt::SameName(n, name))
            pdwValue = &v;
    if (!pdwValue)
        return ERROR_FILE_NOT_FOUND;
    const bool bRoom = !pData || *pcbData >= 4;
    if (pData && bRoom)
        std::memcpy(pData, pdwValue, 4);
    if (pdwType)
        *pdwType = REG_DWORD;
    if (pcbData)
        *pcbData = 4;
    return bRoom ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD /*dwReserved*/, DWORD dwType,
                       const BYTE* pData, DWORD cbData) {
    // The game stores 32-bit numbers only.
    if (!hKey || !pData || dwType != REG_DWORD || cbData != 4)
        return ERROR_INVALID_PARAMETER;
    DWORD dwValue = 0;
    std::memcpy(&dwValue, pData, 4);
    zplat::Saved alone;
    zplat::Raise((zplat::g_batch ? *zplat::g_batch : alone)[hKey->path],
                 pszValueName ? pszValueName : "", dwValue);
    std::string why;
    return zplat::g_batch || zplat::Save(alone, true, &why) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_LOCAL_MACHINE)
        delete hKey;
    return ERROR_SUCCESS;
}
