/*
 * Keeps a small registry in one file under the user's configuration folder and offers it through
 * Windows-style Reg functions. A key handle holds only a path; a query, or an open or create below
 * the root, reads and parses the file again and so sees what other programs have saved. Writes go
 * through Save, which reloads the file under a lock, applies the changes and replaces it. While a
 * RegistryBatch is alive, RegSetValueExA only collects writes in it, and they reach the file
 * together when the batch commits or ends.
 */
#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/atomicfile.h"
#include "platform/log.h"
#include "platform/regformat.h"

struct RegKey {
    std::string path; // e.g. HKEY_LOCAL_MACHINE\SOFTWARE\Zumpling
};

namespace zplat {
// The batch RegSetValueExA holds its writes in, if any.
struct RegistryBatchAccess {
    // The outermost live batch. It is one pointer for the whole program, not one per thread.
    static RegistryBatch* s_pCurrent;
    static std::vector<RegistryBatch::Write>& Writes(RegistryBatch* p) { return p->m_writes; }
};
RegistryBatch* RegistryBatchAccess::s_pCurrent = nullptr;
} // namespace zplat

namespace {

namespace fmt = zplat::regfmt;
namespace af = zplat::atomicfile;

// RegQueryValueExA passes the parsed type on unconverted, so both sets of numbers must agree.
static_assert(REG_SZ == fmt::kTypeString && REG_BINARY == fmt::kTypeBinary &&
              REG_DWORD == fmt::kTypeDword);

RegKey g_hklm{"HKEY_LOCAL_MACHINE"};

// How long a save waits for another program's save before it goes on alone.
constexpr int kLockTimeoutMs = 5000;
// A temporary file this old belongs to a save that died, whoever holds it.
constexpr int kStaleSeconds = 60;

// Expects a path with a slash in it; without one the whole path comes back.
std::string Folder(const std::string& path) {
    return path.substr(0, path.find_last_of('/'));
}

// The same trouble is met at every read; say it once.
void WarnOnce(const std::string& text) {
    // Only the latest text is remembered, so two troubles that alternate are each warned about
    // again.
    static std::string s_last;
    if (text == s_last) {
        qCDebug(lcStore, "%s", text.c_str());
        return;
    }
    s_last = text;
    qCWarning(lcStore, "%s", text.c_str());
}

enum class State {
    Missing,    // no file yet
    Ok,         // read
    Unreadable, // a regular file that is not a store: kept aside at the next save
    LeftAlone,  // cannot be opened, or no regular file: never read, never written
};

// What one reading of the store gave. The document and bytes are filled only for State::Ok, and
// the target stays empty when there is no path or its links cannot be resolved.
struct Loaded {
    State state = State::Missing;
    fmt::Document doc;
    std::string bytes;  // as read
    std::string target; // the file the store's links lead to
    std::string why;
};

Loaded Load(const std::string& path) {
    Loaded l;
    if (path.empty()) {
        l.state = State::LeftAlone;
        l.why = "no home folder to keep the best scores in";
        return l;
    }
    // Links are followed here so that Save replaces the file they lead to and the links themselves
    // survive.
    l.target = af::Resolve(path, &l.why);
    if (l.target.empty()) {
        l.state = State::LeftAlone;
        return l;
    }
    af::ReadResult r = af::Read(l.target, fmt::kMaxSize);
    switch (r.status) {
    // The state is still Missing, but the target is known, so that Save can create the file there.
    case af::ReadStatus::Missing:
        return l;
    case af::ReadStatus::NotRegular:
    case af::ReadStatus::Unopenable:
        l.state = State::LeftAlone;
        l.why = r.why;
        return l;
    case af::ReadStatus::TooBig:
        l.state = State::Unreadable;
        l.why = "larger than " + std::to_string(fmt::kMaxSize / 1024) + " KiB";
        return l;
    case af::ReadStatus::Ok:
        break;
    }
    fmt::ParseResult parsed = fmt::Parse(r.bytes);
    if (!parsed.doc) {
        l.state = State::Unreadable;
        l.why = parsed.why;
        return l;
    }
    l.state = State::Ok;
    l.doc = std::move(*parsed.doc);
    l.bytes = std::move(r.bytes);
    return l;
}

// Loads for a read, saying once why a store does not read.
Loaded LoadForRead() {
    Loaded l = Load(zplat::RegistryFilePath());
    if (l.state == State::LeftAlone)
        WarnOnce(l.why + "; the best scores read as 0 and are not saved");
    else if (l.state == State::Unreadable)
        WarnOnce(l.target + " cannot be read (" + l.why +
                 "); the best scores read as 0 and the file is kept aside at the next save");
    return l;
}

std::string Now() {
    const time_t t = ::time(nullptr);
    tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

// One save: under the lock, the file as it is now, the changes on top, one
// replace. With bKeepLarger a number never goes down.
bool Save(const std::vector<zplat::RegistryBatch::Write>& writes, bool bKeepLarger,
          const std::string& keyToCreate) {
    // The folder is made before the lock is taken, because the lock file lies in it.
    const std::string path = zplat::RegistryFilePath();
    std::string why;
    if (path.empty()) {
        qCWarning(lcStore, "cannot save the best scores: no home folder to keep them in");
        return false;
    }
    if (!af::MakeDirs(Folder(path), &why)) {
        qCWarning(lcStore, "cannot save the best scores: %s", why.c_str());
        return false;
    }
    // Held until this function returns, and it has to span both Load and Replace: two programs
    // that loaded the same old file would otherwise each write it back without the other's change.
    const af::Lock lock(path + ".lock", kLockTimeoutMs);
    if (!lock.Held())
        qCWarning(lcStore, "saving without the lock: %s", lock.Why().c_str());

    Loaded l = Load(path);
    if (l.state == State::LeftAlone) {
        qCWarning(lcStore, "cannot save the best scores: %s; it is left alone", l.why.c_str());
        return false;
    }
    const std::string targetDir = Folder(l.target);
    // This is the folder of the resolved file, which differs from the lock's folder when the store
    // is a link to somewhere else.
    if (const int n = af::RemoveStale(targetDir, kStaleSeconds))
        qCDebug(lcStore, "removed %d temporary files of saves that died in %s", n,
                targetDir.c_str());
    if (l.state == State::Unreadable) {
        // Never replaced without a copy.
        const std::string aside = af::MoveAside(l.target, ".unreadable-" + Now(), &why);
        if (aside.empty()) {
            qCWarning(lcStore,
                      "cannot save the best scores: %s cannot be read (%s) nor kept aside: %s",
                      l.target.c_str(), l.why.c_str(), why.c_str());
            return false;
        }
        qCWarning(lcStore, "%s could not be read (%s); kept aside as %s", l.target.c_str(),
                  l.why.c_str(), aside.c_str());
        // The save goes on from an empty document. State::Missing also turns off the comparison
        // with the old bytes below, so a new file is written.
        l.doc = {};
        l.bytes.clear();
        l.state = State::Missing;
    }

    if (!keyToCreate.empty())
        fmt::AddKey(l.doc, keyToCreate);
    // Writes apply in order, each on the result of those before. With bKeepLarger and 500 stored,
    // a write of 300 leaves 500, a following 700 raises it to 700, and a later 400 changes
    // nothing. Without a stored number the new one is taken as it is.
    for (const zplat::RegistryBatch::Write& w : writes) {
        DWORD dwValue = w.dwValue;
        if (bKeepLarger)
            if (const std::optional<DWORD> stored = fmt::AsDword(fmt::Find(l.doc, w.key, w.name)))
                dwValue = std::max(dwValue, *stored);
        fmt::SetDword(l.doc, w.key, w.name, dwValue);
    }
    const std::string bytes = fmt::Format(l.doc);
    // The comparison is of bytes, not values: a file with the same values laid out differently is
    // still rewritten.
    if (l.state == State::Ok && bytes == l.bytes) {
        qCDebug(lcStore, "%s already holds what is saved", l.target.c_str());
        return true;
    }
    if (bytes.size() > fmt::kMaxSize) {
        // The next start would not read it, and would keep it aside.
        qCWarning(lcStore, "cannot save the best scores: %s would grow past %zu KiB",
                  l.target.c_str(), fmt::kMaxSize / 1024);
        return false;
    }
    if (!af::Replace(l.target, bytes, &why)) {
        qCWarning(lcStore, "cannot save the best scores: %s", why.c_str());
        return false;
    }
    if (writes.empty())
        qCDebug(lcStore, "created the key %s in %s", keyToCreate.c_str(), l.target.c_str());
    else
        qCDebug(lcStore, "saved %zu values to %s", writes.size(), l.target.c_str());
    return true;
}

std::string Join(HKEY hKey, const char* pszSubKey) {
    std::string path = hKey->path;
    if (pszSubKey && *pszSubKey) {
        std::string sub = pszSubKey;
        while (!sub.empty() && sub.back() == '\\')
            sub.pop_back();
        if (!sub.empty())
            path += "\\" + sub;
    }
    return path;
}

} // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_hklm;

namespace zplat {

// Takes XDG_CONFIG_HOME, then HOME, then the home folder in the password database, skipping each
// that is not an absolute path; an empty result means none was found. With XDG_CONFIG_HOME set to
// /data/cfg/ the result is /data/cfg/Zumpling/registry.reg.
std::string RegistryFilePath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = (home && home[0] == '/') ? home : "";
        if (h.empty())
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
                h = pw->pw_dir;
        if (h.empty())
            return {};
        base = h + "/.config";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/Zumpling/registry.reg";
}

// Only the outermost batch becomes current, so its merge rule governs the writes made inside inner
// batches too.
RegistryBatch::RegistryBatch(Merge merge)
    : m_pOuter(RegistryBatchAccess::s_pCurrent), m_merge(merge) {
    // An inner batch adds to the outer one.
    if (!m_pOuter)
        RegistryBatchAccess::s_pCurrent = this;
}

RegistryBatch::~RegistryBatch() {
    if (!m_pOuter) {
        // The result is lost here; a caller that must know whether the save worked calls Commit
        // itself, after which this call finds nothing left to write.
        Commit();
        RegistryBatchAccess::s_pCurrent = nullptr;
    }
}

bool RegistryBatch::Commit() {
    // For an inner batch true means only that there was nothing to do here: its writes reach the
    // file with the outer batch.
    if (m_pOuter || m_writes.empty())
        return true;
    // The writes leave the batch before the save, so a failed save is not tried again by the
    // destructor.
    const std::vector<Write> writes = std::move(m_writes);
    m_writes.clear();
    return Save(writes, m_merge == kKeepLarger, {});
}

} // namespace zplat

LSTATUS RegOpenKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    if (!hKey || !phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const std::string path = Join(hKey, pszSubKey);
    // The root needs no file behind it and opens even when the store cannot be read.
    if (path != g_hklm.path) {
        const Loaded l = LoadForRead();
        switch (l.state) {
        case State::Missing:
            return ERROR_FILE_NOT_FOUND;
        case State::LeftAlone:
            return ERROR_ACCESS_DENIED;
        case State::Unreadable:
            // Opens, reads nothing, and the first save keeps the file aside.
            break;
        case State::Ok:
            if (!fmt::HasKey(l.doc, path))
                return ERROR_FILE_NOT_FOUND;
            break;
        }
    }
    *phkResult = new RegKey{path};
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    if (!hKey || !phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const std::string path = Join(hKey, pszSubKey);
    if (path != g_hklm.path) {
        // This look is taken without the lock and only decides whether a save is needed; Save
        // loads the file again under the lock. The key is written at once, even while a batch is
        // open.
        const Loaded l = LoadForRead();
        if (l.state == State::LeftAlone)
            return ERROR_ACCESS_DENIED;
        // A file that does not read stays as it is until a value is saved.
        if ((l.state == State::Missing || (l.state == State::Ok && !fmt::HasKey(l.doc, path))) &&
            !Save({}, false, path))
            return ERROR_ACCESS_DENIED;
    }
    *phkResult = new RegKey{path};
    return ERROR_SUCCESS;
}

// Reads the file only, so a value still waiting in an open batch is not seen. With a null pData it
// reports just the type and size.
LSTATUS RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD* pReserved, DWORD* pdwType,
                         BYTE* pData, DWORD* pcbData) {
    (void)pReserved;
    if (!hKey || (pData && !pcbData))
        return ERROR_INVALID_PARAMETER;
    const Loaded l = LoadForRead();
    // A store that cannot be read looks to the caller like a value that was never saved.
    if (l.state != State::Ok)
        return ERROR_FILE_NOT_FOUND;
    const std::optional<fmt::Value> v =
        fmt::Find(l.doc, hKey->path, pszValueName ? pszValueName : "");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (pdwType)
        *pdwType = v->type;
    const DWORD nSize = static_cast<DWORD>(v->data.size());
    LSTATUS result = ERROR_SUCCESS;
    if (pData) {
        // Nothing is copied in part: for a 4-byte value and a 2-byte buffer the caller gets
        // ERROR_MORE_DATA, and the needed size of 4 in *pcbData.
        if (*pcbData < nSize)
            result = ERROR_MORE_DATA;
        else if (nSize)
            std::memcpy(pData, v->data.data(), nSize);
    }
    if (pcbData)
        *pcbData = nSize;
    return result;
}

LSTATUS RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD dwReserved, DWORD dwType,
                       const BYTE* pData, DWORD cbData) {
    (void)dwReserved;
    // The game stores 32-bit numbers only.
    if (!hKey || !pData || dwType != REG_DWORD || cbData != 4)
        return ERROR_INVALID_PARAMETER;
    DWORD dwValue = 0;
    std::memcpy(&dwValue, pData, 4);
    zplat::RegistryBatch::Write w{hKey->path, pszValueName ? pszValueName : "", dwValue};
    // Success here means only that the write was queued; a failed save shows in the batch's
    // Commit. The write holds a copy of the key's path, so the key may be closed before then.
    if (zplat::RegistryBatch* pBatch = zplat::RegistryBatchAccess::s_pCurrent) {
        zplat::RegistryBatchAccess::Writes(pBatch).push_back(std::move(w));
        return ERROR_SUCCESS;
    }
    return Save({w}, false, {}) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    // The root is a static object; other handles come from new in RegOpenKeyA or RegCreateKeyA and
    // must not be used after this.
    if (hKey != HKEY_LOCAL_MACHINE)
        delete hKey;
    return ERROR_SUCCESS;
}
