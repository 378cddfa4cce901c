#include "platform/registry/registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/base/log.h"
#include "platform/base/quitsignals.h"
#include "platform/registry/atomicfile.h"
#include "platform/registry/format.h"

struct RegKey {
    std::string path; // e.g. HKEY_LOCAL_MACHINE\SOFTWARE\Zumpling
};

namespace {

namespace fmt = zplat::regfmt;
namespace af = zplat::atomicfile;
using fmt::Lower;
using fmt::SameName;
RegKey g_hklm{"HKEY_LOCAL_MACHINE"};

// Rounds of a fold: for pending files that came meanwhile, and for a store
// another program wrote between the read and the replace.
constexpr int kMaxRounds = 8;

// The same trouble is met at every read; say it once.
void WarnOnce(const std::string& text) {
    static std::string s_last;
    if (text == s_last) {
        qCDebug(lcStore, "%s", text.c_str());
        return;
    }
    s_last = text;
    qCWarning(lcStore, "%s", text.c_str());
}

// ---- One read: the store and its trusted pending files

enum class State {
    Missing,    // no file yet
    Ok,         // read
    Unreadable, // a regular file that is not a store: kept aside at the next save
    LeftAlone,  // cannot be opened, or no regular file: never read, never written
};

struct StoreFile {
    State state = State::Missing;
    af::ReadResult file;
    fmt::Document doc;
    std::string why;
};

// With bKeepBytes, the file's bytes as read are kept beside the document (to
// compare with, and to put back should a write in place fail).
StoreFile ReadStore(const std::string& target, bool bKeepBytes = true) {
    StoreFile s;
    s.file = af::Read(target, fmt::kMaxSize);
    if (s.file.status == af::ReadStatus::Unopenable) {
        s.state = State::LeftAlone;
        s.why = s.file.why;
    } else if (s.file.status == af::ReadStatus::TooBig) {
        s.state = State::Unreadable;
        s.why = "larger than " + std::to_string(fmt::kMaxSize / (1024 * 1024)) + " MiB";
    } else if (s.file.status == af::ReadStatus::Ok) {
        fmt::ParseResult parsed = fmt::Parse(bKeepBytes ? s.file.bytes : std::move(s.file.bytes));
        s.state = parsed.doc ? State::Ok : State::Unreadable;
        s.doc = std::move(parsed.doc).value_or(fmt::Document{});
        s.why = parsed.why;
    }
    return s;
}

using Numbers = fmt::Numbers;

// What a save stores: the numbers of each key, by the key in lower case.
using Saved = std::map<std::string, std::pair<std::string, Numbers>>;
// What the living batch holds for its one save, if one lives.
std::optional<Saved> g_batch;

Numbers& NumbersOf(Saved& saved, const std::string& key) {
    return saved.try_emplace(Lower(key), key, Numbers{}).first->second.second;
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

// Keeps a file that does not read (the store or one of its pending files)
// aside; false when it cannot be.
bool KeepAside(const std::string& target, const std::string& why, const std::string& file) {
    std::string whyNot;
    const std::string aside = af::KeepAside(target, file, &whyNot);
    if (aside.empty())
        qCWarning(lcStore, "%s cannot be read (%s) nor kept aside: %s", file.c_str(), why.c_str(),
                  whyNot.c_str());
    else
        qCWarning(lcStore, "%s could not be read (%s); kept aside as %s", file.c_str(), why.c_str(),
                  aside.c_str());
    return !aside.empty();
}

// Reads the pending files of the listing that are not in seen yet, and adds
// those it looked at (all but the ones gone or still being written), with the
// paths of those it takes in *pTaken. Given pTaken (under the lock), it warns of
// each it cannot read, and of other accounts' in one line, and keeps one that
// is no store aside.
std::vector<fmt::Document> ReadPendings(const std::string& target, const af::Listing& listing,
                                        std::set<std::string>& seen,
                                        std::vector<std::string>* pTaken) {
    const bool bLocked = pTaken != nullptr;
    std::vector<fmt::Document> docs;
    int nRefused = 0;
    for (const std::string& p : listing.pending) {
        if (seen.count(p))
            continue;
        af::ReadResult r = af::ReadPending(p, target, listing);
        if (r.status != af::ReadStatus::Missing)
            seen.insert(p);
        nRefused += r.status == af::ReadStatus::Refused;
        if (bLocked && r.status != af::ReadStatus::Ok && r.status != af::ReadStatus::Missing &&
            r.status != af::ReadStatus::Refused)
            qCWarning(lcStore, "%s; the pending file is left alone", r.why.c_str());
        if (r.status != af::ReadStatus::Ok)
            continue;
        fmt::ParseResult parsed = fmt::Parse(std::move(r.bytes));
        if (parsed.doc) {
            docs.push_back(std::move(*parsed.doc));
            if (bLocked)
                pTaken->push_back(p);
        } else if (bLocked) {
            KeepAside(target, parsed.why, p);
        }
    }
    if (nRefused && bLocked)
        qCWarning(lcStore,
                  "%d pending files of other accounts beside %s are left alone: they could not "
                  "have written the store",
                  nRefused, target.c_str());
    return docs;
}

// The keys this process has found in the store: one that is gone at a save was
// taken away under the running game.
std::set<std::string> g_seenKeys;
std::string Seen(const std::string& key) {
    return zplat::RegistryFilePath() + "\n" + Lower(key);
}

// What the queries of a key get: its numbers (the game stores no other kind of
// value), each the largest of the store and its pending files.
struct KeyNumbers {
    bool bHasKey = false;
    Numbers numbers;
};

// The one read of a start, which answers every query while the store and its
// folder stay as they were (a save of this process reads anew).
struct Snapshot {
    struct Of {
        std::string path, target;
        af::Version store, folder;
        bool operator==(const Of&) const = default;
    } of;
    StoreFile file;
    std::vector<fmt::Document> pending;
};
std::optional<Snapshot> g_snapshot;

// What the queries of the key get (none when the store is left alone), and the
// store's state.
std::optional<KeyNumbers> QueryKey(const std::string& key, State* pState) {
    const std::string path = zplat::RegistryFilePath();
    std::string why = "no home folder to keep the best scores in";
    const std::string target = path.empty() ? std::string() : af::Resolve(path, &why);
    *pState = State::LeftAlone;
    if (target.empty()) {
        WarnOnce(why + "; the best scores read as 0 and are not saved");
        return std::nullopt;
    }
    const Snapshot::Of of{path, target, af::VersionOf(target), af::VersionOf(af::Folder(target))};
    Snapshot* s = g_snapshot ? &*g_snapshot : nullptr;
    if (!s || s->of != of) {
        s = &g_snapshot.emplace();
        s->of = of;
        s->file = ReadStore(target, false);
        if (s->file.state == State::LeftAlone)
            WarnOnce(s->file.why + "; the best scores read as 0 and are not saved");
        if (s->file.state == State::Unreadable)
            WarnOnce(target + " cannot be read (" + s->file.why +
                     "); the best scores read as 0 and the file is kept aside at the next save");
        std::set<std::string> seen;
        if (s->file.state != State::LeftAlone)
            s->pending = ReadPendings(target, af::List(target), seen, nullptr);
    }
    *pState = s->file.state;
    if (*pState == State::LeftAlone)
        return std::nullopt;
    KeyNumbers k;
    if (*pState == State::Ok && (k.bHasKey = RaiseFrom(k.numbers, s->file.doc, key)))
        g_seenKeys.insert(Seen(key));
    for (const fmt::Document& doc : s->pending)
        k.bHasKey = RaiseFrom(k.numbers, doc, key) || k.bHasKey;
    return k;
}

// ---- The fold: under the lock, the pending files and the store into the store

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
        const af::Listing listing = af::List(target);
        if (nRound == 0)
            af::RemoveDeadParts(listing);
        std::vector<std::string> taken;
        const std::vector<fmt::Document> pending = ReadPendings(target, listing, seen, &taken);
        if (bWritten && taken.empty())
            break;
        StoreFile s = ReadStore(target);
        if (s.state == State::LeftAlone)
            return bWritten || CannotSave(s.why + "; it is left alone", pWhy);
        const bool bAside = s.state == State::Unreadable;
        if (bAside) {
            // Never replaced without a copy.
            if (!KeepAside(target, s.why, target))
                return bWritten || CannotSave(target + " cannot be read nor kept aside", pWhy);
            s = StoreFile{};
        }
        std::string remade;
        for (const auto& [lower, keyNumbers] : saved) {
            const std::string& key = keyNumbers.first;
            Numbers numbers = bWritten ? Numbers{} : keyNumbers.second;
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
        if (bytes.size() > fmt::kMaxSize)
            // The next start would not read it, and would keep it aside.
            return bWritten ||
                   CannotSave(target + " would grow past " +
                                  std::to_string(fmt::kMaxSize / (1024 * 1024)) + " MiB",
                              pWhy);
        const af::Replaced r = s.state == State::Ok && bytes == s.file.bytes
                                   ? af::Replaced{af::ReplaceStatus::Done, {}}
                                   : af::Replace(target, bytes, s.file);
        if (r.status == af::ReplaceStatus::Changed) {
            qCDebug(lcStore, "another program wrote %s meanwhile; reading it again",
                    target.c_str());
            for (const std::string& t : taken)
                seen.erase(t);
            continue;
        }
        if (r.status == af::ReplaceStatus::Failed)
            return bWritten || CannotSave(r.why, pWhy);
        if (r.status == af::ReplaceStatus::InPlace)
            WarnOnce(r.why + ", so the best scores are written into " + target +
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

// ---- A save: the lock, or a pending file

// Why this save may not leave a pending file: one a start through another
// name would not see, one no save of ours could fold, or too many already.
std::string NoPending(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (st.st_nlink > 1)
            return target + " has other hard links";
        if (::access(target.c_str(), W_OK) != 0)
            return "you may not write " + target + ": " + std::strerror(errno);
    } else if (::access(af::Folder(target).c_str(), W_OK) != 0) {
        return "you may not write in " + af::Folder(target) + ": " + std::strerror(errno);
    }
    if (af::List(target).pending.size() >= af::kMaxPendingFiles)
        return std::to_string(af::kMaxPendingFiles) + " pending files wait beside " + target;
    return {};
}

// A registry export of the save's keys and values alone: a pending file.
std::string PendingBytes(const Saved& saved) {
    fmt::Document doc;
    for (const auto& [lower, keyNumbers] : saved)
        fmt::SetDwords(doc, keyNumbers.first, keyNumbers.second);
    return fmt::Format(doc);
}

// One save: under the lock when it is free within a frame; else into a pending
// file where it may; else after waiting for the lock (at exit kLockWaitMs).
bool Save(const Saved& saved, zplat::RegistryBatch::When when, std::string* pWhy) {
    // A quit signal lets a save that has begun finish.
    const zplat::QuitWaitsFor underway;
    const std::string path = zplat::RegistryFilePath();
    std::string why;
    if (path.empty())
        return CannotSave("no home folder to keep them in", pWhy);
    struct stat st {};
    const bool bFolderGone = ::stat(af::Folder(path).c_str(), &st) != 0;
    if (!af::MakeDirs(af::Folder(path), &why))
        return CannotSave(why, pWhy);
    const std::string target = af::Resolve(path, &why);
    if (target.empty())
        return CannotSave(why + "; it is left alone", pWhy);
    g_snapshot.reset();

    std::optional<af::Lock> lock;
    lock.emplace(target, zplat::kFrameMs);
    if (!lock->Held() && lock->Busy()) {
        why = NoPending(target);
        if (why.empty()) {
            const std::string made = af::MakePending(target, PendingBytes(saved), &why);
            if (!made.empty()) {
                qCDebug(lcStore, "another program is saving: the values wait in %s", made.c_str());
                return true;
            }
        }
        qCDebug(lcStore, "no pending file: %s", why.c_str());
        if (when == zplat::RegistryBatch::kExit) {
            lock.reset();
            lock.emplace(target, zplat::kLockWaitMs);
        }
        if (!lock->Held() && lock->Busy())
            return CannotSave(lock->Why() + " (and " + why + ")", pWhy, " now");
    }
    if (!lock->Held())
        // No locks on this file system: the compare before the replace is all
        // that keeps saves from undoing each other.
        WarnOnce(lock->Why() + "; saving without the lock");
    if (!Fold(target, saved, bFolderGone, pWhy))
        return false;
    for (const auto& [lower, keyNumbers] : saved)
        g_seenKeys.insert(Seen(keyNumbers.first));
    return true;
}

std::string Join(HKEY hKey, const char* pszSubKey) {
    std::string sub = pszSubKey ? pszSubKey : "";
    while (sub.ends_with('\\'))
        sub.pop_back();
    return sub.empty() ? hKey->path : hKey->path + "\\" + sub;
}

} // namespace

const HKEY HKEY_LOCAL_MACHINE = &g_hklm;

namespace zplat {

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
    return saved.empty() || Save(saved, m_when, &m_why);
}

void WarnStore(const std::string& text) {
    qCWarning(lcStore, "%s", text.c_str());
}

} // namespace zplat

namespace {
// Opens the key, and with bCreate makes it where it is missing: in the
// batch's one save, or in a save of its own.
LSTATUS OpenKey(HKEY hKey, const char* pszSubKey, HKEY* phkResult, bool bCreate) {
    if (!hKey || !phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const std::string path = Join(hKey, pszSubKey);
    // Within a batch the key is made in its one save, which reads the store
    // then and says what keeps it from saving.
    if (path != g_hklm.path && g_batch) {
        NumbersOf(*g_batch, path);
    } else if (path != g_hklm.path) {
        State state = State::Missing;
        const std::optional<KeyNumbers> found = QueryKey(path, &state);
        if (!found)
            return ERROR_ACCESS_DENIED;
        // A store that does not read opens with what pending files hold, and
        // stays as it is until a value is saved, when it is kept aside.
        std::string why;
        if (state != State::Unreadable && !found->bHasKey &&
            (!bCreate || !Save({{Lower(path), {path, {}}}}, zplat::RegistryBatch::kExit, &why)))
            return bCreate ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    *phkResult = new RegKey{path};
    return ERROR_SUCCESS;
}
} // namespace

LSTATUS RegOpenKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    return OpenKey(hKey, pszSubKey, phkResult, false);
}

LSTATUS RegCreateKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    return OpenKey(hKey, pszSubKey, phkResult, true);
}

LSTATUS RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD* pReserved, DWORD* pdwType,
                         BYTE* pData, DWORD* pcbData) {
    (void)pReserved;
    if (!hKey || (pData && !pcbData))
        return ERROR_INVALID_PARAMETER;
    State state = State::Missing;
    const std::optional<KeyNumbers> found = QueryKey(hKey->path, &state);
    const std::string name = pszValueName ? pszValueName : "";
    const Numbers none;
    const DWORD* pdwValue = nullptr;
    for (const auto& [n, v] : found ? found->numbers : none)
        if (SameName(n, name))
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

LSTATUS RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD dwReserved, DWORD dwType,
                       const BYTE* pData, DWORD cbData) {
    (void)dwReserved;
    // The game stores 32-bit numbers only.
    if (!hKey || !pData || dwType != REG_DWORD || cbData != 4)
        return ERROR_INVALID_PARAMETER;
    DWORD dwValue = 0;
    std::memcpy(&dwValue, pData, 4);
    Saved alone;
    Raise(NumbersOf(g_batch ? *g_batch : alone, hKey->path), pszValueName ? pszValueName : "",
          dwValue);
    std::string why;
    return g_batch || Save(alone, zplat::RegistryBatch::kExit, &why) ? ERROR_SUCCESS
                                                                     : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_LOCAL_MACHINE)
        delete hKey;
    return ERROR_SUCCESS;
}
