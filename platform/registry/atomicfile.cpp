#include "platform/registry/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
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

Lock::Lock(const std::string& path, int nTimeoutMs) {
    const std::string dir = Folder(path);
    m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string what = dir;
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno != EWOULDBLOCK &&
        errno != EINTR) {
        // A file system that locks no folders: a lock file beside the store.
        ::close(m_fd);
        what = path + ".lock";
        m_fd = ::open(what.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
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
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST)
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

// No temporary file can be made beside the file: its own bytes are written
// over, from the start, in one write, and cut only when they shrank.
Replaced WriteInPlace(const std::string& path, std::string_view bytes,
                      const std::optional<std::string>& expected, size_t nMax, int nTempErrno) {
    const std::string dir = Folder(path);
    if (!expected)
        return Fail(Because("cannot write in " + dir, nTempErrno));
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Fail(Because("cannot write in " + dir, nTempErrno) + ", nor into " +
                    Because(path, errno));
    ReadResult now = ReadOpen(fd, path, nMax);
    if (!Holds(now, expected)) {
        ::close(fd);
        return Changed(std::move(now));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n == 0 ? EIO : errno;
            ::close(fd);
            return Fail(Because("cannot write into " + path, err));
        }
        done += static_cast<size_t>(n);
    }
    if ((bytes.size() < expected->size() &&
         ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) ||
        ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(Because("cannot write into " + path, err));
    }
    ::close(fd);
    Replaced r;
    r.status = ReplaceStatus::Done;
    r.bInPlace = true;
    return r;
}

} // namespace

Replaced Replace(const std::string& path, std::string_view bytes,
                 const std::optional<std::string>& expected, size_t nMax) {
    const std::string dir = Folder(path);
    std::string tmp = dir + "/" + std::string(kTempPrefix) + "XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM)
            return WriteInPlace(path, bytes, expected, nMax, errno);
        return Fail(Because("cannot write in " + dir, errno));
    }
    // Held until the file is in place or abandoned: a later save knows a
    // temporary file nobody holds for the leftover of a save that died.
    ::flock(fd, LOCK_EX);
    struct stat st {};
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600);
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        ::close(fd);
        return Fail(Because("cannot replace " + path, err));
    }
    auto done = [&] {
        ::close(fd);
        SyncFolder(dir);
        Replaced r;
        r.status = ReplaceStatus::Done;
        return r;
    };
    auto abandon = [&](Replaced r) {
        ::unlink(tmp.c_str());
        ::close(fd);
        return r;
    };

    if (!expected) {
        // A new file: only where none has appeared meanwhile.
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return done();
        if (errno == EEXIST)
            return abandon(Changed(Read(path, nMax)));
        if (errno != EINVAL && errno != ENOSYS)
            return abandon(Fail(Because("cannot replace " + path, errno)));
    } else {
        // The file at path comes out under the temporary name, whatever it is
        // by then: nobody's file is lost to the swap.
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
            ReadResult out = Read(tmp, nMax);
            if (Holds(out, expected)) {
                ::unlink(tmp.c_str());
                return done();
            }
            // Another writer's file was there: ours is in place, theirs is
            // handed back to be merged, and stays at the temporary name till then.
            ::close(fd);
            SyncFolder(dir);
            return Changed(std::move(out), tmp);
        }
        if (errno == ENOENT)
            return abandon(Changed(Read(path, nMax)));
        if (errno != EINVAL && errno != ENOSYS)
            return abandon(Fail(Because("cannot replace " + path, errno)));
    }
    // A file system that cannot exchange: compared just before a plain rename.
    ReadResult now = Read(path, nMax);
    if (!Holds(now, expected))
        return abandon(Changed(std::move(now)));
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return abandon(Fail(Because("cannot replace " + path, errno)));
    return done();
}

int RemoveStale(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::string_view(e->d_name).starts_with(kTempPrefix))
            names.emplace_back(e->d_name);
    ::closedir(d);
    int nRemoved = 0;
    for (const std::string& name : names) {
        const std::string p = dir + "/" + name;
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {
        }, now_st{};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        const bool bDead = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Only the file that was looked at, not one that took its name since.
        if (bDead && S_ISREG(st.st_mode) && ::lstat(p.c_str(), &now_st) == 0 &&
            now_st.st_ino == st.st_ino && now_st.st_dev == st.st_dev && ::unlink(p.c_str()) == 0)
            ++nRemoved;
        ::close(fd);
    }
    return nRemoved;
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
