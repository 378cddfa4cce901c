// A small file that is replaced whole: read only when it is a regular file,
// written beside itself and renamed into place, under an advisory lock of its
// own. A kill at any moment leaves the old file or the new one, never a mix.
// Plain POSIX; failures come back with a reason for the caller to log.
#pragma once

#include <string>
#include <string_view>

namespace zplat::atomicfile {

// Temporary files of a replace start with this, in the folder of the file they
// replace; nothing else the game keeps there does.
constexpr std::string_view kTempPrefix = ".zumpling-save-";

enum class ReadStatus { Ok, Missing, TooBig, NotRegular, Unopenable };
struct ReadResult {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    std::string why; // NotRegular, Unopenable
};
// Opens without blocking (a FIFO or a device never hangs the caller) and reads
// only a regular file, of at most nMax bytes.
ReadResult Read(const std::string& path, size_t nMax);

// Holds an exclusive flock on the file at path (created when missing) for as
// long as it lives, waiting at most nTimeoutMs for another holder to let go.
class Lock {
public:
    Lock(const std::string& path, int nTimeoutMs);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return m_bHeld; }
    const std::string& Why() const { return m_why; }

private:
    int m_fd = -1;
    bool m_bHeld = false;
    std::string m_why;
};

// The path the file's symbolic links lead to (the file there may not exist);
// the path itself when it is no link. Empty, with the reason, when links loop.
std::string Resolve(const std::string& path, std::string* pWhy);

// Creates the folder and those above it as needed (mode 0700).
bool MakeDirs(const std::string& dir, std::string* pWhy);

// Replaces the file's contents in one rename: a temporary file in its folder,
// written and synced, renamed over it, the folder synced. A new file gets mode
// 0600; an existing one keeps its mode.
bool Replace(const std::string& path, std::string_view bytes, std::string* pWhy);

// Removes from dir the temporary files of replaces that died: those no live
// writer holds, and any older than nMaxAgeSeconds. Answers how many went.
int RemoveStale(const std::string& dir, int nMaxAgeSeconds);

// Renames the file to path + suffix in its folder (with -2, -3... when that
// name is taken). Answers the new path, or empty with the reason.
std::string MoveAside(const std::string& path, const std::string& suffix, std::string* pWhy);

} // namespace zplat::atomicfile
