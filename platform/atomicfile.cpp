/*
 * Reads, locks and replaces whole files through POSIX calls, so that a reader finds either the old
 * content or the complete new one. Replace writes a temporary file beside the target and renames
 * it into place; RemoveStale later clears such files when a save has died, relying on the same
 * name prefix and the same flock. Resolve suits a path that may be a symbolic link, since a rename
 * would replace the link itself and not its target. Failures come back as a status or result, with
 * the reason as text where there is room for one; pWhy may be null.
 */
#include "platform/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace zplat::atomicfile {

namespace {

// Gives "/a" for "/a/b", "/" for "/b" and "." for a bare name, so the result can always be opened
// as a folder.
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
            // A write of zero bytes sets no errno, so one is supplied for the caller's message.
            if (n == 0)
                errno = EIO;
            return false;
        }
        // A write may take fewer bytes than asked; the next round goes on from there.
        done += static_cast<size_t>(n);
    }
    return true;
}

// A rename survives a power cut once the folder's own entry is on disk. This is best effort: a
// failure is not reported.
void SyncFolder(const std::string& dir) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

ReadResult Read(const std::string& path, size_t nMax) {
    ReadResult r;
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the check below then
    // turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            r.status = ReadStatus::Missing;
        } else {
            r.status = ReadStatus::Unopenable;
            r.why = Because("cannot open " + path, errno);
        }
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.status = ReadStatus::NotRegular;
        r.why = path + " is not a regular file";
        return r;
    }
    char buf[8192];
    r.status = ReadStatus::Ok;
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
        r.bytes.append(buf, static_cast<size_t>(n));
        // Checked after appending, so a file of exactly nMax bytes still passes, and a TooBig
        // result keeps what was read so far.
        if (r.bytes.size() > nMax) {
            r.status = ReadStatus::TooBig;
            break;
        }
    }
    ::close(fd);
    return r;
}

Lock::Lock(const std::string& path, int nTimeoutMs) {
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (m_fd < 0) {
        m_why = Because("cannot open the lock " + path, errno);
        return;
    }
    // Tries at least once, then every 10 ms. With a timeout of 25 it tries at 0, 10, 20 and 30,
    // then gives up.
    for (int nWaited = 0;; nWaited += 10) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_bHeld = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_why = Because("cannot lock " + path, errno);
            return;
        }
        if (nWaited >= nTimeoutMs) {
            m_why = "another program held " + path + " for too long";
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

// Follows links until a name that is no link or does not exist, so a dangling link yields the
// target to be created. Returns an empty string after 40 links.
std::string Resolve(const std::string& path, std::string* pWhy) {
    std::string p = path;
    // As many links as the kernel follows.
    for (int i = 0; i < 40; ++i) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        // The spare byte shows truncation: a completely filled buffer means the target may have
        // been longer than lstat said.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size())
            return p;
        const std::string t(target.data(), static_cast<size_t>(n));
        // A relative target counts from the link's own folder: "/a/b" pointing to "c" becomes
        // "/a/c".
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
    // Parents are made first, by recursion that ends at an existing folder, "/" or ".".
    const std::string parent = Folder(dir);
    if (parent != dir && parent != "/" && parent != "." && !MakeDirs(parent, pWhy))
        return false;
    // EEXIST counts as success because another program may have made the folder since the stat
    // above.
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (pWhy)
        *pWhy = Because("cannot create the folder " + dir, errno);
    return false;
}

bool Replace(const std::string& path, std::string_view bytes, std::string* pWhy) {
    const std::string dir = Folder(path);
    // In the target's own folder, because rename cannot cross file systems.
    std::string tmp = dir + "/" + std::string(kTempPrefix) + "XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (pWhy)
            *pWhy = Because("cannot write in " + dir, errno);
        return false;
    }
    // Held until the file is renamed or abandoned: a later save knows a
    // temporary file nobody holds for the leftover of a save that died.
    ::flock(fd, LOCK_EX);
    // The new file takes over the old one's permission bits, or 0600 when there is none.
    struct stat st {};
    ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600);
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    bool bOk = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved now, as the unlink and close below may change errno.
    int err = errno;
    if (bOk && ::rename(tmp.c_str(), path.c_str()) != 0) {
        bOk = false;
        err = errno;
    }
    if (!bOk) {
        ::unlink(tmp.c_str());
        ::close(fd);
        if (pWhy)
            *pWhy = Because("cannot replace " + path, err);
        return false;
    }
    ::close(fd);
    SyncFolder(dir);
    return true;
}

int RemoveStale(const std::string& dir, int nMaxAgeSeconds) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    // Names are gathered first, so the folder is not changed while it is being read.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::string_view(e->d_name).starts_with(kTempPrefix))
            names.emplace_back(e->d_name);
    ::closedir(d);
    int nRemoved = 0;
    const time_t now = ::time(nullptr);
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
        // Getting the lock proves that no running save holds the file. A held file goes too once
        // it is older than nMaxAgeSeconds.
        const bool bDead = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool bOld = now - st.st_mtime > nMaxAgeSeconds;
        // Only the file that was looked at, not one that took its name since.
        if ((bDead || bOld) && S_ISREG(st.st_mode) && ::lstat(p.c_str(), &now_st) == 0 &&
            now_st.st_ino == st.st_ino && now_st.st_dev == st.st_dev && ::unlink(p.c_str()) == 0)
            ++nRemoved;
        ::close(fd);
    }
    return nRemoved;
}

std::string MoveAside(const std::string& path, const std::string& suffix, std::string* pWhy) {
    std::string aside = path + suffix;
    struct stat st {};
    // rename would silently overwrite an existing file, so a free name is sought first: path +
    // suffix, then "-2" up to "-100". lstat makes a dangling link count as taken.
    for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) {
        if (n > 100) {
            if (pWhy)
                *pWhy = "no free name beside " + path;
            return {};
        }
        aside = path + suffix + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        if (pWhy)
            *pWhy = Because("cannot rename " + path, errno);
        return {};
    }
    SyncFolder(Folder(path));
    return aside;
}

} // namespace zplat::atomicfile
