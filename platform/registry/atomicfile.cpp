#include "platform/registry/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
#include <random>

namespace zplat::atomicfile {

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

std::string Because(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool WriteAll(int fd, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void ReadOpen(int fd, const std::string& path, size_t nMax, ReadResult& r) {
    if (::fstat(fd, &r.st) != 0 || !S_ISREG(r.st.st_mode)) {
        r.status = ReadStatus::Unopenable;
        r.why = path + " is not a regular file";
        return;
    }
    // Refused by its size, however large or sparse it is.
    r.status =
        static_cast<unsigned long long>(r.st.st_size) > nMax ? ReadStatus::TooBig : ReadStatus::Ok;
    r.bytes.reserve(r.status == ReadStatus::Ok ? static_cast<size_t>(r.st.st_size) : 0);
    char buf[64 * 1024];
    while (r.status == ReadStatus::Ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            r.status = ReadStatus::Unopenable;
            r.why = Because("cannot read " + path, errno);
        }
        if (n <= 0)
            break;
        r.bytes.append(buf, static_cast<size_t>(n));
        if (r.bytes.size() > nMax)
            r.status = ReadStatus::TooBig;
    }
}

void SyncFolder(const std::string& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// A file or folder that root makes in someone's folder becomes theirs: a
// game run once with sudo must not leave the player a store they cannot open.
void OwnLikeFolder(int fd, const std::string& dir) {
    struct stat st {};
    if (::geteuid() == 0 && ::stat(dir.c_str(), &st) == 0)
        (void)::fchown(fd, st.st_uid, st.st_gid);
}

// Opens the file to read it; else r says why.
int OpenToRead(const std::string& path, int nFlags, ReadResult& r) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | nFlags);
    if (fd < 0) {
        r.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unopenable;
        r.why = (nFlags & O_NOFOLLOW) && errno == ELOOP ? path + " is a symbolic link"
                                                        : Because("cannot open " + path, errno);
    }
    return fd;
}

// ---- Trust

// Whether an account could have written the store at path (see ReadPending).
bool Trusted(const std::string& path, uid_t uid, gid_t gid) {
    struct stat st {};
    if (uid == ::geteuid() || uid == 0)
        return true;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (uid == st.st_uid || (st.st_mode & S_IWOTH))
        return true;
    // The access ACL as the kernel stores it: a version, then entries of a
    // tag, its rights and a user or group id. With one, the mode's group bits
    // are its mask, and the owning group's own rights are in its entry.
    constexpr uint16_t kUser = 2, kGroupObj = 4, kGroup = 8, kMask = 0x10;
    unsigned char acl[4096];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (n < 4)
        return gid == st.st_gid && (st.st_mode & S_IWGRP);
    uint16_t mask = 7, granted = 0;
    for (ssize_t at = 4; at + 8 <= n; at += 8) {
        uint16_t tag = 0, perm = 0;
        uint32_t id = 0;
        std::memcpy(&tag, acl + at, 2);
        std::memcpy(&perm, acl + at + 2, 2);
        std::memcpy(&id, acl + at + 4, 4);
        if (tag == kMask)
            mask = perm;
        else if ((tag == kUser && id == uid) || (tag == kGroup && id == gid) ||
                 (tag == kGroupObj && gid == st.st_gid))
            granted |= perm;
    }
    return granted & mask & 2;
}

} // namespace

Version VersionOf(const struct stat& st) {
    auto ns = [](const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
    return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

Version VersionOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? VersionOf(st) : Version{};
}

ReadResult Read(const std::string& path, size_t nMax) {
    ReadResult r;
    if (const int fd = OpenToRead(path, 0, r); fd >= 0) {
        ReadOpen(fd, path, nMax, r);
        ::close(fd);
    }
    return r;
}

// ---- The lock

bool Lock::Take(int fd, const std::string& what, Clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_why = Because("cannot lock " + what, errno);
            return false;
        }
        if (Clock::now() >= deadline) {
            m_bBusy = true;
            m_why = "another program holds the lock on " + what;
            return false;
        }
        ::usleep(5 * 1000);
    }
}

Lock::Lock(const std::string& path, int nTimeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    m_dirFd = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0) {
        m_why = Because("cannot open the folder of " + path, errno);
        return;
    }
    if (!Take(m_dirFd, Folder(path), deadline))
        return;
    // The file the name leads to once its lock is held: a save that replaced
    // the store meanwhile made a new one. No file (or one that cannot be
    // opened, which the read tells) needs no lock of its own.
    for (int nTry = 0; nTry < 100; ++nTry) {
        m_fileFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat locked {
        }, now{};
        if (m_fileFd < 0 || !Take(m_fileFd, path, deadline))
            break;
        if (::fstat(m_fileFd, &locked) == 0 && ::stat(path.c_str(), &now) == 0 &&
            SameFile(locked, now))
            break;
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    // A file system that takes no locks on files leaves the folder's alone.
    m_bHeld = !m_bBusy;
    if (m_bHeld)
        m_why.clear();
}

Lock::~Lock() {
    // Closing the descriptors lets go of the locks.
    if (m_fileFd >= 0)
        ::close(m_fileFd);
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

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

bool MakeDirs(const std::string& dir, std::string* pWhy) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *pWhy = "cannot create the folder " + dir + ": a file is in its place";
        return false;
    }
    const std::string parent = Folder(dir);
    if (parent != dir && parent != "/" && parent != "." && !MakeDirs(parent, pWhy))
        return false;
    if (::mkdir(dir.c_str(), 0700) == 0) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            OwnLikeFolder(fd, parent);
            ::close(fd);
        }
        return true;
    }
    if (errno == EEXIST)
        return true;
    *pWhy = Because("cannot create the folder " + dir, errno);
    return false;
}

// ---- Pending files

namespace {

// Whether name is the store's name, the mark and six letters or digits.
bool Marked(std::string_view name, const std::string& store, std::string_view mark) {
    if (name.size() != store.size() + mark.size() + 6 || !name.starts_with(store) ||
        name.substr(store.size(), mark.size()) != mark)
        return false;
    return std::all_of(name.end() - 6, name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Drawn from the kernel at each call, so that processes forked from one
// another never draw the same names.
std::string RandomTail() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string tail;
    for (int i = 0; i < 6; ++i)
        tail += kChars[rd() % (sizeof kChars - 1)];
    return tail;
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

// A part beside the store holding bytes, synced and locked: its descriptor, or
// -1 with the reason and, in *pbRights, whether only rights were wanting.
int MakePart(const std::string& path, std::string_view bytes, bool bAllRights, std::string* pPart,
             std::string* pWhy, bool* pbRights) {
    *pbRights = false;
    const std::string dir = Folder(path);
    int fd = -1;
    for (int nTry = 0; fd < 0 && nTry < 100; ++nTry) {
        *pPart = path + std::string(kPartMark) + RandomTail();
        fd = ::open(pPart->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
        // One a clean-up took for a dead writer's in the instant before it was locked.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        *pWhy = Because("cannot write in " + dir, errno);
        return -1;
    }
    if (!GiveRights(fd, path, bAllRights, pWhy)) {
        *pbRights = true;
    } else if (WriteAll(fd, bytes) && ::fsync(fd) == 0) {
        return fd;
    } else {
        *pWhy = Because("cannot write in " + dir, errno);
    }
    const int err = errno;
    ::unlink(pPart->c_str());
    ::close(fd);
    errno = err;
    return -1;
}

} // namespace

Listing List(const std::string& path) {
    const std::string dir = Folder(path), store = path.substr(path.find_last_of('/') + 1);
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

namespace {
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
} // namespace

ReadResult ReadPending(const std::string& pending, const std::string& path,
                       const Listing& listing) {
    ReadResult r;
    const int fd = OpenToRead(pending, O_NOFOLLOW, r);
    if (fd < 0)
        return r;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !Trusted(path, st.st_uid, st.st_gid)) {
        r.status = ReadStatus::Refused;
    } else if (st.st_nlink == 2 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        r.status = ReadStatus::Missing; // its writer is still at it
    } else if (S_ISREG(st.st_mode) && (st.st_nlink = LinksNow(fd, st.st_nlink)) != 1 &&
               !(st.st_nlink == 2 && IsDeadPart(listing, st))) {
        r.status = ReadStatus::Unopenable;
        r.why = pending + " has other hard links";
    } else {
        ReadOpen(fd, pending, kMaxPendingSize, r);
        if (r.status == ReadStatus::TooBig)
            r.why = pending + " is larger than a pending file can be";
    }
    ::close(fd);
    return r;
}

std::string MakePending(const std::string& path, std::string_view bytes, std::string* pWhy) {
    std::string part;
    bool bRights = false;
    const int fd = MakePart(path, bytes, false, &part, pWhy, &bRights);
    if (fd < 0)
        return {};
    std::string name;
    int err = EEXIST;
    for (int nTry = 0; nTry < 100 && err == EEXIST; ++nTry) {
        name = path + std::string(kPendingMark) + RandomTail();
        err = ::link(part.c_str(), name.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(part.c_str());
    ::close(fd);
    if (err != 0) {
        *pWhy = Because("cannot name a pending file beside " + path, err);
        return {};
    }
    SyncFolder(Folder(path));
    return name;
}

void RemoveDeadParts(const Listing& listing) {
    for (const std::string& part : listing.parts) {
        const int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {
        }, now{};
        // Its writer holds its lock while it lives.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 &&
            ::lstat(part.c_str(), &now) == 0 && SameFile(st, now))
            ::unlink(part.c_str());
        if (fd >= 0)
            ::close(fd);
    }
}

// ---- The replace

namespace {

// The file's bytes written over and cut when they shrank, the space taken
// first and the old bytes put back on a failure: a full disk leaves it as it was.
Replaced WriteInPlace(const std::string& path, std::string_view bytes, const ReadResult& read,
                      const std::string& because) {
    if (read.status != ReadStatus::Ok)
        return {ReplaceStatus::Failed, because};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {ReplaceStatus::Failed, because + ", nor into " + Because(path, errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || VersionOf(st) != VersionOf(read.st)) {
        ::close(fd);
        return {ReplaceStatus::Changed, ""};
    }
    const std::string_view old = read.bytes;
    int err = 0;
    if (bytes.size() > old.size())
        err = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
    if (err != 0) {
        // Nothing written yet; a size the allocation may have left is undone.
        (void)::ftruncate(fd, static_cast<off_t>(old.size()));
    } else if (!WriteAll(fd, bytes) ||
               (bytes.size() < old.size() &&
                ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) ||
               ::fsync(fd) != 0) {
        err = errno;
        if (WriteAll(fd, old))
            (void)::ftruncate(fd, static_cast<off_t>(old.size()));
        ::fsync(fd);
    }
    ::close(fd);
    if (err != 0)
        return {ReplaceStatus::Failed, Because("cannot write into " + path, err)};
    return {ReplaceStatus::InPlace, because};
}

} // namespace

Replaced Replace(const std::string& path, std::string_view bytes, const ReadResult& read) {
    const bool bOld = read.status == ReadStatus::Ok;
    if (bOld && read.st.st_nlink > 1)
        return WriteInPlace(path, bytes, read, path + " has other hard links");
    std::string part, why;
    bool bRights = false;
    const int fd = MakePart(path, bytes, true, &part, &why, &bRights);
    if (fd < 0) {
        if (bRights || errno == EACCES || errno == EPERM || errno == EROFS)
            return WriteInPlace(path, bytes, read, why);
        return {ReplaceStatus::Failed, why};
    }
    // The plain compare: a file system whose locks do not reach every writer.
    if (VersionOf(path) != VersionOf(read.st)) {
        ::unlink(part.c_str());
        ::close(fd);
        return {ReplaceStatus::Changed, ""};
    }
    const int err = ::rename(part.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (err != 0)
        ::unlink(part.c_str());
    ::close(fd);
    // Another account's file in a folder with the sticky bit: only written in place.
    if (err == EPERM || err == EACCES)
        return WriteInPlace(path, bytes, read, Because("cannot replace " + path, err));
    if (err != 0)
        return {ReplaceStatus::Failed, Because("cannot replace " + path, err)};
    SyncFolder(Folder(path));
    return {ReplaceStatus::Done, ""};
}

std::string KeepAside(const std::string& path, const std::string& from, std::string* pWhy) {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    char suffix[40];
    std::strftime(suffix, sizeof suffix, ".unreadable-%Y%m%d-%H%M%S", &local);
    std::string aside = path + suffix;
    struct stat st {};
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) {
        if (n > 100) {
            *pWhy = "no free name beside " + path;
            return {};
        }
        aside = path + suffix + "-" + std::to_string(n);
    }
    if (::rename(from.c_str(), aside.c_str()) != 0) {
        *pWhy = Because("cannot rename " + from, errno);
        return {};
    }
    SyncFolder(Folder(path));
    return aside;
}

} // namespace zplat::atomicfile
