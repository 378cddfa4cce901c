#include "platform/registry/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace zplat::atomicfile {

namespace {

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Because(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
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

FileId IdOfStat(const struct stat& st) {
    FileId id;
    id.bExists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

// Reads an open file; a writer that changed it meanwhile (a write in place)
// makes the read start again.
ReadResult ReadOpen(int fd, const std::string& path, size_t nMax) {
    ReadResult r;
    for (int nTry = 0;; ++nTry) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            r.status = ReadStatus::NotRegular;
            r.why = path + " is not a regular file";
            return r;
        }
        r.id = IdOfStat(st);
        if (static_cast<unsigned long long>(st.st_size) > nMax) {
            // Refused by its size, however large or sparse it is.
            r.status = ReadStatus::TooBig;
            return r;
        }
        r.bytes.clear();
        r.bytes.reserve(static_cast<size_t>(st.st_size));
        r.status = ReadStatus::Ok;
        char buf[64 * 1024];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, buf, sizeof buf, at);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0) {
                r.status = ReadStatus::Unopenable;
                r.why = Because("cannot read " + path, errno);
                return r;
            }
            if (n == 0)
                break;
            r.bytes.append(buf, static_cast<size_t>(n));
            at += n;
            if (r.bytes.size() > nMax) {
                r.status = ReadStatus::TooBig;
                return r;
            }
        }
        struct stat after {};
        if (nTry >= 3 || (::fstat(fd, &after) == 0 && IdOfStat(after) == r.id))
            return r;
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

} // namespace

bool FileId::operator==(const FileId& o) const {
    auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return bExists == o.bExists && (!bExists || (dev == o.dev && ino == o.ino && size == o.size &&
                                                 same(mtime, o.mtime) && same(ctime, o.ctime)));
}

FileId IdOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? IdOfStat(st) : FileId{};
}

namespace {
// Opens the file for reading, without waiting on a pipe or taking a terminal;
// when it cannot, r says why and the answer is negative.
int OpenToRead(const std::string& path, ReadResult& r) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            r.status = ReadStatus::Missing;
        } else {
            r.status = ReadStatus::Unopenable;
            r.why = Because("cannot open " + path, errno);
        }
    }
    return fd;
}
} // namespace

ReadResult Read(const std::string& path, size_t nMax) {
    ReadResult r;
    const int fd = OpenToRead(path, r);
    if (fd < 0)
        return r;
    r = ReadOpen(fd, path, nMax);
    ::close(fd);
    return r;
}

ReadResult ReadEach(const std::string& path, size_t nMax,
                    const std::function<bool(std::string_view)>& each, bool* pbSteady) {
    ReadResult r;
    *pbSteady = true;
    const int fd = OpenToRead(path, r);
    if (fd < 0)
        return r;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.status = ReadStatus::NotRegular;
        r.why = path + " is not a regular file";
        return r;
    }
    r.id = IdOfStat(st);
    r.status = ReadStatus::Ok;
    if (static_cast<unsigned long long>(st.st_size) > nMax) {
        ::close(fd);
        r.status = ReadStatus::TooBig;
        return r;
    }
    char buf[64 * 1024];
    size_t nRead = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            r.status = ReadStatus::Unopenable;
            r.why = Because("cannot read " + path, errno);
            break;
        }
        if (n == 0)
            break;
        nRead += static_cast<size_t>(n);
        if (nRead > nMax) {
            r.status = ReadStatus::TooBig;
            break;
        }
        if (!each(std::string_view(buf, static_cast<size_t>(n))))
            break;
    }
    struct stat after {};
    *pbSteady = ::fstat(fd, &after) == 0 && IdOfStat(after) == r.id;
    ::close(fd);
    return r;
}

Lock::Lock(const std::string& path, int nTimeoutMs, bool bOnFile) {
    const std::string dir = Folder(path);
    std::string what = bOnFile ? path : dir;
    m_fd = bOnFile ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)
                   : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!bOnFile && m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno != EWOULDBLOCK &&
        errno != EINTR) {
        ::close(m_fd);
        what = path + ".lock";
        m_fd = ::open(what.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (m_fd >= 0)
            OwnLikeFolder(m_fd, dir);
    }
    if (m_fd < 0) {
        m_why = Because("cannot open the lock " + what, errno);
        return;
    }
    for (int nWaited = 0;; nWaited += 10) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_bHeld = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_why = Because("cannot lock " + what, errno);
            return;
        }
        if (nWaited >= nTimeoutMs) {
            m_bBusy = true;
            m_why = "another program holds the lock on " + what;
            return;
        }
        ::usleep(10 * 1000);
    }
}

Lock::~Lock() {
    // Closing the descriptor lets go of the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string Resolve(const std::string& path, std::string* pWhy) {
    std::string p = path;
    // As many links as the kernel follows.
    for (int i = 0; i < 40; ++i) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
            return p;
        const std::string t(target.data(), static_cast<size_t>(n));
        p = (t.starts_with('/')) ? t : Folder(p) + "/" + t;
    }
    if (pWhy)
        *pWhy = path + ": too many levels of symbolic links";
    return {};
}

bool MakeDirs(const std::string& dir, std::string* pWhy) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        if (pWhy)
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
    if (pWhy)
        *pWhy = Because("cannot create the folder " + dir, errno);
    return false;
}

namespace {

bool Holds(const ReadResult& r, const std::optional<std::string>& expected) {
    if (!expected)
        return r.status == ReadStatus::Missing;
    return r.status == ReadStatus::Ok && r.bytes == *expected;
}

Replaced Fail(const std::string& why) {
    Replaced r;
    r.status = ReplaceStatus::Failed;
    r.why = why;
    return r;
}

Replaced Changed(ReadResult other, std::string otherPath = {}) {
    Replaced r;
    r.status = ReplaceStatus::Changed;
    r.other = std::move(other);
    r.otherPath = std::move(otherPath);
    return r;
}

bool PwriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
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

// The file's own bytes are written over, from the start, and cut only when
// they shrank; used where no new file can take its place (a folder the saver
// may not write in, rights a new file could not carry). The space is taken
// before the first byte changes, and a write that fails all the same puts
// the old bytes back, so a full disk leaves the file as it was.
Replaced WriteInPlace(const std::string& path, std::string_view bytes,
                      const std::optional<std::string>& expected, size_t nMax,
                      const std::string& because) {
    if (!expected)
        return Fail(because);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Fail(because + ", nor into " + Because(path, errno));
    ReadResult now = ReadOpen(fd, path, nMax);
    if (!Holds(now, expected)) {
        ::close(fd);
        return Changed(std::move(now));
    }
    auto fail = [&](int err) {
        ::close(fd);
        return Fail(Because("cannot write into " + path, err));
    };
    if (bytes.size() > expected->size())
        if (const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes.size())); err != 0) {
            // Nothing written yet; a size the allocation may have left is undone.
            (void)::ftruncate(fd, static_cast<off_t>(expected->size()));
            return fail(err);
        }
    if (!PwriteAll(fd, bytes) ||
        (bytes.size() < expected->size() &&
         ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) ||
        ::fsync(fd) != 0) {
        const int err = errno;
        if (PwriteAll(fd, *expected))
            (void)::ftruncate(fd, static_cast<off_t>(expected->size()));
        ::fsync(fd);
        return fail(err);
    }
    ::close(fd);
    Replaced r;
    r.status = ReplaceStatus::Done;
    r.bInPlace = true;
    r.why = because;
    return r;
}

// Gives the new file at fd the extended attributes of the file at path (its
// ACL among them); false, with the reason, for one it cannot carry.
bool CopyAttributes(const std::string& path, int fd, std::string* pWhy) {
    ssize_t n = ::listxattr(path.c_str(), nullptr, 0);
    if (n < 0)
        return errno == ENOTSUP || errno == ENODATA;
    std::vector<char> names(static_cast<size_t>(n) + 1);
    n = ::listxattr(path.c_str(), names.data(), names.size());
    if (n < 0)
        return errno == ENOTSUP;
    for (size_t at = 0; at < static_cast<size_t>(n); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t nSize = ::getxattr(path.c_str(), name, nullptr, 0);
        if (nSize < 0)
            continue; // gone meanwhile
        std::vector<char> value(static_cast<size_t>(nSize) + 1);
        const ssize_t nGot = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (nGot < 0)
            continue;
        if (::fsetxattr(fd, name, value.data(), static_cast<size_t>(nGot), 0) == 0)
            continue;
        const int err = errno;
        // One the kernel gave the new file already, as it was.
        std::vector<char> mine(value.size());
        if (::fgetxattr(fd, name, mine.data(), mine.size()) == nGot &&
            std::equal(mine.begin(), mine.begin() + nGot, value.begin()))
            continue;
        if (pWhy)
            *pWhy = Because(
                "cannot give a new file the attribute " + std::string(name) + " of " + path, err);
        return false;
    }
    return true;
}

} // namespace

namespace {

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The six letters and digits of a pending name after prefix, or npos.
size_t PendingTail(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() < prefix.size() + 6)
        return std::string_view::npos;
    for (size_t i = prefix.size(); i < prefix.size() + 6; ++i)
        if (!IsAlnum(name[i]))
            return std::string_view::npos;
    return prefix.size() + 6;
}

std::string RandomTail() {
    static std::mt19937_64 s_rng{std::random_device{}() ^
                                 (static_cast<unsigned long long>(::getpid()) << 32)};
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string tail;
    for (int i = 0; i < 6; ++i)
        tail += kChars[s_rng() % (sizeof kChars - 1)];
    return tail;
}

// The names in dir for which keep answers true, sorted.
std::vector<std::string> NamesIn(const std::string& dir,
                                 const std::function<bool(std::string_view)>& keep) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (keep(e->d_name))
                names.emplace_back(dir + "/" + e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the new file at fd the owner, group, mode and attributes of the file
// at path (or of a new store where there is none yet). With bAll, false at the
// first that cannot be given, with the reason.
bool GiveRights(int fd, const std::string& path, bool bAll, std::string* pWhy) {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
        OwnLikeFolder(fd, Folder(path));
        ::fchmod(fd, 0600);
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

} // namespace

std::vector<std::string> ListPending(const std::string& path) {
    const std::string prefix = NameOf(path) + std::string(kPendingMark);
    return NamesIn(Folder(path),
                   [&](std::string_view name) { return PendingTail(name, prefix) == name.size(); });
}

Made MakePending(const std::string& path, std::string_view bytes, bool bAllRights) {
    const std::string dir = Folder(path);
    const std::string prefix = dir + "/" + NameOf(path) + std::string(kPendingMark);
    Made made;
    auto fail = [&](const std::string& what, int err) {
        made.err = err;
        made.why = Because(what, err);
        return made;
    };
    // A file with no name until it is whole: a kill leaves nothing behind.
    std::string part;
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No nameless files here (FUSE, some network file systems): a part
        // file, locked while its writer lives, so that a later save can tell
        // a dead writer's from one being written.
        for (int nTry = 0; fd < 0 && nTry < 100; ++nTry) {
            part = prefix + RandomTail() + std::string(kPartSuffix);
            fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
    }
    if (fd < 0)
        return fail("cannot write in " + dir, errno);
    auto drop = [&] {
        if (!part.empty())
            ::unlink(part.c_str());
        ::close(fd);
    };
    if (!GiveRights(fd, path, bAllRights, &made.why)) {
        drop();
        made.bRights = true;
        return made;
    }
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int err = errno;
        drop();
        return fail("cannot write in " + dir, err);
    }
    // A nameless file is linked through its descriptor; a part by its name,
    // and only if the name still leads to this file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    struct stat mine {};
    ::fstat(fd, &mine);
    for (int nTry = 0; nTry < 100; ++nTry) {
        const std::string name = prefix + RandomTail();
        const int rc = part.empty() ? ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                                               AT_SYMLINK_FOLLOW)
                                    : ::link(part.c_str(), name.c_str());
        if (rc == 0) {
            struct stat now {};
            if (!part.empty() && (::lstat(name.c_str(), &now) != 0 || now.st_ino != mine.st_ino ||
                                  now.st_dev != mine.st_dev)) {
                // Taken away by a clean-up and made anew by another writer.
                ::unlink(name.c_str());
                drop();
                return fail("cannot write in " + dir, ENOENT);
            }
            drop();
            SyncFolder(dir);
            made.path = name;
            return made;
        }
        if (errno != EEXIST) {
            const int err = errno;
            drop();
            return fail("cannot write in " + dir, err);
        }
    }
    drop();
    return fail("no free name beside " + path, EEXIST);
}

void RemoveDeadParts(const std::string& path) {
    const std::string prefix = NameOf(path) + std::string(kPendingMark);
    const std::vector<std::string> parts = NamesIn(Folder(path), [&](std::string_view name) {
        const size_t n = PendingTail(name, prefix);
        return n != std::string_view::npos && name.substr(n) == kPartSuffix;
    });
    for (const std::string& p : parts) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {
        }, now{};
        // Its writer holds its lock while it lives.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 &&
            ::lstat(p.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
            ::unlink(p.c_str());
        if (fd >= 0)
            ::close(fd);
    }
}

Replaced Replace(const std::string& path, std::string_view bytes,
                 const std::optional<std::string>& expected, size_t nMax, bool bInPlace) {
    if (bInPlace)
        return WriteInPlace(path, bytes, expected, nMax, path + " has other hard links");
    const std::string dir = Folder(path);
    const Made made = MakePending(path, bytes, true);
    if (made.path.empty()) {
        if (made.bRights || made.err == EACCES || made.err == EPERM || made.err == EROFS)
            return WriteInPlace(path, bytes, expected, nMax, made.why);
        return Fail(made.why);
    }
    const std::string& tmp = made.path;
    auto done = [&] {
        SyncFolder(dir);
        Replaced r;
        r.status = ReplaceStatus::Done;
        return r;
    };
    auto abandon = [&](Replaced r) {
        ::unlink(tmp.c_str());
        return r;
    };
    // Another account's file in a folder with the sticky bit: only written in place.
    auto refused = [](int err) { return err == EPERM || err == EACCES; };

    if (!expected) {
        // A new file: only where none has appeared meanwhile.
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return done();
        if (errno == EEXIST)
            return abandon(Changed(Read(path, nMax)));
        if (errno != EINVAL && errno != ENOSYS)
            return abandon(Fail(Because("cannot replace " + path, errno)));
    } else {
        // The file at path comes out under the pending name, whatever it is by
        // then: an editor's save made since it was read is not lost to the swap.
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
            ReadResult out = Read(tmp, nMax);
            if (Holds(out, expected)) {
                ::unlink(tmp.c_str());
                return done();
            }
            SyncFolder(dir);
            return Changed(std::move(out), tmp);
        }
        if (errno == ENOENT)
            return abandon(Changed(Read(path, nMax)));
        if (refused(errno)) {
            ::unlink(tmp.c_str());
            return WriteInPlace(path, bytes, expected, nMax,
                                Because("cannot replace " + path, errno));
        }
        if (errno != EINVAL && errno != ENOSYS)
            return abandon(Fail(Because("cannot replace " + path, errno)));
    }
    // A file system that cannot exchange: compared just before a plain rename.
    ReadResult now = Read(path, nMax);
    if (!Holds(now, expected))
        return abandon(Changed(std::move(now)));
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        if (expected && refused(err))
            return WriteInPlace(path, bytes, expected, nMax,
                                Because("cannot replace " + path, err));
        return Fail(Because("cannot replace " + path, err));
    }
    return done();
}

std::string MoveAside(const std::string& path, const std::string& suffix, std::string* pWhy,
                      const std::string& from) {
    const std::string& source = from.empty() ? path : from;
    std::string aside = path + suffix;
    struct stat st {};
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) {
        if (n > 100) {
            if (pWhy)
                *pWhy = "no free name beside " + path;
            return {};
        }
        aside = path + suffix + "-" + std::to_string(n);
    }
    if (::rename(source.c_str(), aside.c_str()) != 0) {
        if (pWhy)
            *pWhy = Because("cannot rename " + source, errno);
        return {};
    }
    SyncFolder(Folder(path));
    return aside;
}

} // namespace zplat::atomicfile
