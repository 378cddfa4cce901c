// Helpers of the store tests: a private store folder, the file's bytes, a save
// as the panel makes it, and the store's log lines.
#pragma once

#include <QLoggingCategory>
#include <QtGlobal>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/format.h"
#include "platform/registry/registry.h"
#include "settings/regkeymanager.h"

namespace ztest {

namespace fs = std::filesystem;

inline const char* const kNames[4] = {"MovingTypeStardard", "MovingTypeContinuing",
                                      "MovingTypeMoving", "MovingTypeBigMoving"};

// The game's key, as the file names it.
inline const char* const kStoreKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zumpling";

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The pending files of the store at path: its name, ".pending-" and six
// letters or digits, in its folder.
inline std::vector<std::string> PendingFiles(const std::string& path) {
    const fs::path store(path);
    const std::string prefix = store.filename().string() + ".pending-";
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(store.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The four values in the file at path alone, 0 for one that is missing, and
// 0xDEAD for each when the file does not parse.
inline std::vector<DWORD> StoreFour(const std::string& path) {
    const zplat::regfmt::ParseResult parsed = zplat::regfmt::Parse(Slurp(path));
    std::vector<DWORD> v;
    for (const char* name : kNames)
        v.push_back(parsed.doc ? zplat::regfmt::Find(*parsed.doc, kStoreKey, name).value_or(0)
                               : 0xDEADu);
    return v;
}

// The four values as a start reads them: the pending files beside the store
// (read first: one gone meanwhile is in the store), then the store, the larger
// of each. 0xDEAD for each when the store is there and does not parse.
inline std::vector<DWORD> FileFour(const std::string& path) {
    std::vector<DWORD> v(4, 0);
    for (const std::string& p : PendingFiles(path)) {
        const zplat::regfmt::ParseResult parsed = zplat::regfmt::Parse(Slurp(p));
        for (int i = 0; parsed.doc && i < 4; ++i)
            v[i] =
                std::max(v[i], zplat::regfmt::Find(*parsed.doc, kStoreKey, kNames[i]).value_or(0));
    }
    std::error_code ec;
    if (!fs::exists(path, ec))
        return v;
    const std::vector<DWORD> store = StoreFour(path);
    if (store[0] == 0xDEADu)
        return store;
    for (int i = 0; i < 4; ++i)
        v[i] = std::max(v[i], store[i]);
    return v;
}

inline void Spill(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The game's four writes in one save that never lowers a stored number, at
// exit unless told; false when the store says they were not saved.
inline bool SaveFour(const DWORD (&values)[4],
                     zplat::RegistryBatch::When when = zplat::RegistryBatch::kExit) {
    zplat::RegistryBatch batch(when);
    CRegkeyManager regmgr;
    for (int i = 0; i < 4; ++i)
        regmgr.Write(kNames[i], values[i]);
    return batch.Commit();
}

// The four values a fresh start of the game reads, from a process of its own.
inline std::vector<DWORD> FreshFour() {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        CRegkeyManager regmgr;
        DWORD v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = regmgr.Read(kNames[i]);
        _exit(::write(fds[1], v, sizeof v) == static_cast<ssize_t>(sizeof v) ? 0 : 1);
    }
    ::close(fds[1]);
    DWORD v[4] = {};
    size_t got = 0;
    while (got < sizeof v) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(v) + got, sizeof v - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    if (got != sizeof v)
        return {};
    return {v[0], v[1], v[2], v[3]};
}

// Another window's save, as far as the lock goes: a process that holds the
// lock on the folder or file at path for as long as this lives (as the
// account uid, when given: a root test's other account).
class HoldLock {
public:
    explicit HoldLock(const std::string& path, uid_t uid = 0) {
        int ready[2];
        // Kept from the programs a test starts meanwhile, which would hold the
        // release open.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(m_release, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            ::close(m_release[1]);
            if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
                _exit(1);
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "l", 1) != 1)
                _exit(1);
            char c;
            (void)::read(m_release[0], &c, 1);
            _exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char c = 0;
        m_bHeld = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~HoldLock() { LetGo(); }
    bool Held() const { return m_bHeld; }
    void LetGo() {
        if (m_pid <= 0)
            return;
        ::close(m_release[1]);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_release[2] = {-1, -1};
    bool m_bHeld = false;
};

// Points the store at a fresh folder for as long as it lives.
class StoreDir {
public:
    StoreDir() {
        char tmpl[] = "/tmp/zumpling-store-XXXXXX";
        m_dir = ::mkdtemp(tmpl);
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    ~StoreDir() {
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_dir);
    }
    const std::string& Root() const { return m_dir; }
    std::string Folder() const { return m_dir + "/Zumpling"; }
    std::string File() const { return Folder() + "/registry.reg"; }
    // Names in the store's folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Folder(), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string m_dir;
};

// Collects what is logged under zumpling.* while alive.
class LogCapture {
public:
    LogCapture() {
        s_pCurrent = this;
        m_old = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_old);
        s_pCurrent = nullptr;
    }
    std::string Text() const {
        std::string s;
        for (const std::string& l : m_lines)
            s += l + "\n";
        return s;
    }
    bool Has(const std::string& part) const { return Text().find(part) != std::string::npos; }
    std::vector<std::string> m_lines;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
        if (s_pCurrent && ctx.category && std::string(ctx.category).starts_with("zumpling.") &&
            type >= QtWarningMsg)
            s_pCurrent->m_lines.push_back(std::string(ctx.category) + ": " + msg.toStdString());
    }
    static inline LogCapture* s_pCurrent = nullptr;
    QtMessageHandler m_old = nullptr;
};

} // namespace ztest
