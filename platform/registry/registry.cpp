#include "platform/registry/registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/base/log.h"
#include "platform/base/quitsignals.h"
#include "platform/registry/atomicfile.h"
#include "platform/registry/format.h"

struct RegKey {
    std::string path; // e.g. HKEY_LOCAL_MACHINE\SOFTWARE\Zumpling
};

namespace zplat {
// The batch RegSetValueExA holds its writes in, if any.
struct RegistryBatchAccess {
    static RegistryBatch* s_pCurrent;
    static std::vector<RegistryBatch::Write>& Writes(RegistryBatch* p) { return p->m_writes; }
    static std::vector<std::string>& Keys(RegistryBatch* p) { return p->m_keys; }
};
RegistryBatch* RegistryBatchAccess::s_pCurrent = nullptr;
} // namespace zplat

namespace {

namespace fmt = zplat::regfmt;
namespace af = zplat::atomicfile;
using Write = zplat::RegistryBatch::Write;

static_assert(REG_SZ == fmt::kTypeString && REG_BINARY == fmt::kTypeBinary &&
              REG_DWORD == fmt::kTypeDword);

RegKey g_hklm{"HKEY_LOCAL_MACHINE"};

// How long a save that may leave a pending file waits for the lock first: a
// frame, so that a save which is just ending is not taken for a busy one.
constexpr int kFrameMs = 15;
// Rounds of pending files that came while a save held the lock, folded in
// before it lets go.
constexpr int kMaxRounds = 8;
// Saves by other programs (an editor) between one save's read and its
// replace, at most, before it gives up (each of them is built on).
constexpr int kMaxMerges = 8;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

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

enum class State {
    Missing,    // no file yet
    Ok,         // read
    Unreadable, // a regular file that is not a store: kept aside at the next save
    LeftAlone,  // cannot be opened, or no regular file: never read, never written
};

struct Loaded {
    State state = State::Missing;
    fmt::Document doc;
    std::string bytes; // as read
    std::string why;
};

// What a read of the store (or of a pending file) amounts to.
Loaded FromRead(af::ReadResult r) {
    Loaded l;
    switch (r.status) {
    case af::ReadStatus::Missing:
        l.state = State::Missing;
        return l;
    case af::ReadStatus::NotRegular:
    case af::ReadStatus::Unopenable:
        l.state = State::LeftAlone;
        l.why = r.why;
        return l;
    case af::ReadStatus::TooBig:
        l.state = State::Unreadable;
        l.why = "larger than " + std::to_string(fmt::kMaxSize / (1024 * 1024)) + " MiB";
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

// The keys this process has found in the store: one that is gone at a save was
// taken away under the running game.
std::set<std::string> g_seenKeys;
std::string Seen(const std::string& key) {
    return zplat::RegistryFilePath() + "\n" + Lower(key);
}

// The keys this process reads or writes (by their lower case): the ones whose
// values pending files carry. A pending file an exchange brought out holds a
// whole store, whose other keys are the store's own lines, never merged.
std::set<std::string> g_ownKeys;
void NoteOwn(const std::string& key) {
    g_ownKeys.insert(Lower(key));
}
bool IsOwn(const std::string& key) {
    return g_ownKeys.count(Lower(key)) != 0;
}

// One reading of the store for the queries of one key. Plain POSIX and no
// logging: it may run on a thread of its own.
struct Scanned {
    State state = State::Missing;
    std::string why;
    af::FileId id;
    std::unique_ptr<fmt::KeyScan> scan; // State::Ok
};
Scanned ScanKey(const std::string& target, const std::string& key) {
    Scanned out;
    for (int nTry = 0;; ++nTry) {
        auto scan = std::make_unique<fmt::KeyScan>(key);
        bool bRead = true, bSteady = true;
        const af::ReadResult r = af::ReadEach(
            target, fmt::kMaxSize,
            [&](std::string_view bytes) { return bRead = scan->Feed(bytes); }, &bSteady);
        // Written in place while it was read: read again.
        if (!bSteady && nTry < 3)
            continue;
        out.id = r.id;
        out.why = r.why;
        switch (r.status) {
        case af::ReadStatus::Missing:
            out.state = State::Missing;
            break;
        case af::ReadStatus::NotRegular:
        case af::ReadStatus::Unopenable:
            out.state = State::LeftAlone;
            break;
        case af::ReadStatus::TooBig:
            out.state = State::Unreadable;
            out.why = "larger than " + std::to_string(fmt::kMaxSize / (1024 * 1024)) + " MiB";
            break;
        case af::ReadStatus::Ok:
            if (bRead && scan->Finish()) {
                out.state = State::Ok;
                out.scan = std::move(scan);
            } else {
                out.state = State::Unreadable;
                out.why = scan->Why();
            }
            break;
        }
        return out;
    }
}

// Readings of the store and its pending files for the queries of each key,
// kept while the file is the same version: a large store is read once per
// key, not once per value, and is not kept in memory, only what its keys hold.
struct Cached {
    af::FileId id;
    Scanned scanned;
};
std::map<std::string, Cached> g_cache; // by file, then key

std::string CacheKey(const std::string& file, const std::string& key) {
    return file + "\n" + Lower(key);
}

const Scanned& ScanCached(const std::string& file, const std::string& key) {
    const af::FileId now = af::IdOf(file);
    auto it = g_cache.find(CacheKey(file, key));
    // A file that cannot be opened or is no regular file is looked at anew.
    if (it == g_cache.end() || !(it->second.id == now) || !now.bExists ||
        it->second.scanned.state == State::LeftAlone) {
        Scanned s = ScanKey(file, key);
        const af::FileId id = s.id;
        it = g_cache.insert_or_assign(CacheKey(file, key), Cached{id, std::move(s)}).first;
    }
    return it->second.scanned;
}

// The pending files first, then the store: a pending file gone meanwhile was
// folded into the store before it went. Plain POSIX and no logging: the
// start-up prefetch runs it on a thread of its own.
std::vector<std::pair<std::string, Scanned>> ScanAll(const std::string& target,
                                                     const std::string& key) {
    std::vector<std::pair<std::string, Scanned>> all;
    for (const std::string& p : af::ListPending(target))
        all.emplace_back(p, ScanKey(p, key));
    all.emplace_back(target, ScanKey(target, key));
    return all;
}

// A reading begun early (see PrefetchRegistryKey), for the first query.
struct {
    std::string path, key;
    std::future<std::vector<std::pair<std::string, Scanned>>> result;
} g_prefetch;

// What the queries of one key get: the state of the store and what the key
// holds in it and in its pending files, each value the larger of them.
struct Query {
    State state = State::Missing;
    const fmt::KeyScan* pStore = nullptr; // State::Ok
    std::vector<const fmt::KeyScan*> pending;

    bool HasKey() const {
        return (pStore && pStore->HasKey()) ||
               std::any_of(pending.begin(), pending.end(),
                           [](const fmt::KeyScan* p) { return p->HasKey(); });
    }
    std::optional<fmt::Value> Find(const std::string& name) const {
        std::optional<fmt::Value> v = pStore ? pStore->Find(name) : std::nullopt;
        for (const fmt::KeyScan* p : pending) {
            const std::optional<fmt::Value> pv = p->Find(name);
            const std::optional<DWORD> n = fmt::AsDword(pv), now = fmt::AsDword(v);
            if (n && (!now || *n > *now))
                v = pv;
        }
        return v;
    }
};

// Reads the store for a query of the key, saying once why a store does not read.
Query QueryKey(const std::string& key) {
    Query q;
    const std::string path = zplat::RegistryFilePath();
    NoteOwn(key);
    if (g_prefetch.result.valid()) {
        auto early = g_prefetch.result.get();
        if (g_prefetch.path == path)
            for (auto& [file, scanned] : early) {
                const af::FileId id = scanned.id;
                g_cache.insert_or_assign(CacheKey(file, g_prefetch.key),
                                         Cached{id, std::move(scanned)});
            }
    }
    std::string why = "no home folder to keep the best scores in";
    const std::string target = path.empty() ? std::string() : af::Resolve(path, &why);
    if (target.empty()) {
        q.state = State::LeftAlone;
        WarnOnce(why + "; the best scores read as 0 and are not saved");
        return q;
    }
    const std::vector<std::string> pending = af::ListPending(target);
    // Readings of pending files that are gone are let go.
    const std::string prefix = target + std::string(af::kPendingMark);
    std::erase_if(g_cache, [&](const auto& entry) {
        const std::string file = entry.first.substr(0, entry.first.find('\n'));
        return file.starts_with(prefix) &&
               !std::binary_search(pending.begin(), pending.end(), file);
    });
    for (const std::string& p : pending)
        if (const Scanned& s = ScanCached(p, key); s.state == State::Ok)
            q.pending.push_back(s.scan.get());
    const Scanned& store = ScanCached(target, key);
    q.state = store.state;
    if (q.state == State::Ok) {
        q.pStore = store.scan.get();
    } else if (q.state == State::LeftAlone) {
        q.pending.clear();
        WarnOnce(store.why + "; the best scores read as 0 and are not saved");
    } else if (q.state == State::Unreadable) {
        WarnOnce(target + " cannot be read (" + store.why +
                 "); the best scores read as 0 and the file is kept aside at the next save");
    }
    return q;
}

std::string Now() {
    const time_t t = ::time(nullptr);
    tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

// Keeps a file that does not read aside (from is where it lies now, the store
// itself unless told); false when it cannot be.
bool KeepAside(const std::string& target, const std::string& why, const std::string& from = {}) {
    std::string whyNot;
    const std::string aside = af::MoveAside(target, ".unreadable-" + Now(), &whyNot, from);
    const char* pszFile = from.empty() ? target.c_str() : from.c_str();
    if (aside.empty()) {
        qCWarning(lcStore, "%s%s cannot be read (%s) nor kept aside: %s",
                  from.empty() ? "cannot save the best scores: " : "", pszFile, why.c_str(),
                  whyNot.c_str());
        return false;
    }
    qCWarning(lcStore, "%s could not be read (%s); kept aside as %s", pszFile, why.c_str(),
              aside.c_str());
    return true;
}

// The values a file holds under the keys of this process, and those keys.
void OwnValues(const fmt::Document& doc, std::vector<Write>& values,
               std::vector<std::string>& keys) {
    for (const fmt::Entry& e : doc.entries) {
        if (e.kind == fmt::Kind::Section && IsOwn(e.key))
            keys.push_back(e.key);
        else if (e.kind == fmt::Kind::Value && IsOwn(e.key))
            if (const std::optional<DWORD> v = fmt::AsDword(e.value))
                values.push_back({e.key, e.name, *v, true});
    }
}

void Apply(fmt::Document& doc, const std::vector<std::string>& keys,
           const std::vector<Write>& writes) {
    for (const std::string& key : keys)
        fmt::AddKey(doc, key);
    for (const Write& w : writes) {
        DWORD v = w.dwValue;
        if (w.bKeepLarger)
            if (const std::optional<DWORD> stored = fmt::AsDword(fmt::Find(doc, w.key, w.name)))
                v = std::max(v, *stored);
        fmt::SetDword(doc, w.key, w.name, v);
    }
}

// One replace of the store under the lock: the file as it is now, with the
// keys and values of pending files (the larger of each) and the save's own
// on top. When another program writes the store between the read and the
// replace (an editor), the save is built on its file in turn. With
// pbFolderGone, a store, folder or key this process had seen and that is gone
// now is said to be made again.
bool Store(const std::string& target, bool bInPlace, const std::vector<std::string>& keys,
           const std::vector<Write>& writes, std::vector<Write> carried, const bool* pbFolderGone) {
    Loaded l = FromRead(af::Read(target, fmt::kMaxSize));
    std::string remade;
    for (const std::string& key : keys)
        if (pbFolderGone && remade.empty() && g_seenKeys.count(Seen(key))) {
            if (l.state == State::Missing)
                remade = std::string(*pbFolderGone ? "the store and its folder had gone"
                                                   : "the store had gone") +
                         "; made " + target + " again";
            else if (l.state == State::Ok && !fmt::HasKey(l.doc, key))
                remade = "the key " + key + " had gone from " + target + "; added it again";
        }
    if (l.state == State::LeftAlone) {
        qCWarning(lcStore, "cannot save the best scores: %s; it is left alone", l.why.c_str());
        return false;
    }
    if (l.state == State::Unreadable) {
        // Never replaced without a copy.
        if (!KeepAside(target, l.why))
            return false;
        l.doc = {};
        l.state = State::Missing;
    }
    std::optional<std::string> expected;
    if (l.state == State::Ok)
        expected = l.bytes;
    fmt::Document doc = std::move(l.doc);
    // Files the exchange brought out: removed once this save is in place.
    std::vector<std::string> brought;
    for (int nMerges = 0;; ++nMerges) {
        Apply(doc, keys, carried);
        Apply(doc, keys, writes);
        const std::string bytes = fmt::Format(doc);
        if (expected && bytes == *expected) {
            qCDebug(lcStore, "%s already holds what is saved", target.c_str());
            break;
        }
        if (bytes.size() > fmt::kMaxSize) {
            // The next start would not read it, and would keep it aside.
            qCWarning(lcStore, "cannot save the best scores: %s would grow past %zu MiB",
                      target.c_str(), fmt::kMaxSize / (1024 * 1024));
            return false;
        }
        af::Replaced r = af::Replace(target, bytes, expected, fmt::kMaxSize, bInPlace);
        if (r.status == af::ReplaceStatus::Failed) {
            qCWarning(lcStore, "cannot save the best scores: %s", r.why.c_str());
            return false;
        }
        if (r.status == af::ReplaceStatus::Done) {
            if (r.bInPlace)
                WarnOnce(r.why + ", so the best scores are written into " + target +
                         " itself: this save is not atomic");
            qCDebug(lcStore, "saved %zu values to %s", writes.size() + carried.size(),
                    target.c_str());
            break;
        }
        // Another program wrote the store meanwhile: its file is the one to
        // build on, with the values this save had built up.
        qCDebug(lcStore, "another program wrote %s meanwhile; building on its file",
                target.c_str());
        if (nMerges >= kMaxMerges) {
            qCWarning(lcStore, "cannot save the best scores: other saves of %s kept coming between",
                      target.c_str());
            return false;
        }
        std::vector<std::string> unused;
        OwnValues(doc, carried, unused);
        Loaded other = FromRead(std::move(r.other));
        if (!r.otherPath.empty()) {
            // This save's file is in place now; the other one came out.
            brought.push_back(r.otherPath);
            expected = bytes;
            if (other.state == State::Ok) {
                doc = std::move(other.doc);
                continue;
            }
            if (other.state == State::Unreadable) {
                brought.pop_back();
                KeepAside(target, other.why, r.otherPath);
            }
            break;
        }
        switch (other.state) {
        case State::Ok:
            doc = std::move(other.doc);
            expected = std::move(other.bytes);
            break;
        case State::Missing:
            doc = {};
            expected.reset();
            break;
        case State::Unreadable:
            if (!KeepAside(target, other.why))
                return false;
            doc = {};
            expected.reset();
            break;
        case State::LeftAlone:
            qCWarning(lcStore, "cannot save the best scores: %s; it is left alone",
                      other.why.c_str());
            return false;
        }
    }
    for (const std::string& p : brought)
        ::unlink(p.c_str());
    if (!remade.empty())
        qCWarning(lcStore, "%s", remade.c_str());
    return true;
}

// A save under the lock: the pending files, the store, one replace with all of
// them and the save's own values; then the pending files it read go, and those
// that came meanwhile are folded in the same way, for a few rounds.
bool SaveLocked(const std::string& target, bool bInPlace, const std::vector<std::string>& keys,
                const std::vector<Write>& writes, const bool* pbFolderGone) {
    af::RemoveDeadParts(target);
    std::set<std::string> seen;
    for (int nRound = 0; nRound < kMaxRounds; ++nRound) {
        std::vector<std::string> taken, pendingKeys;
        std::vector<Write> carried;
        for (const std::string& p : af::ListPending(target)) {
            if (!seen.insert(p).second)
                continue;
            af::ReadResult r = af::Read(p, fmt::kMaxSize);
            if (r.status == af::ReadStatus::Missing)
                continue;
            if (r.status == af::ReadStatus::NotRegular || r.status == af::ReadStatus::Unopenable) {
                // Another account's, say: its own saves fold it.
                WarnOnce(r.why + "; the pending file is left alone");
                continue;
            }
            Loaded l = FromRead(std::move(r));
            if (l.state != State::Ok) {
                KeepAside(target, l.why, p);
                continue;
            }
            OwnValues(l.doc, carried, pendingKeys);
            taken.push_back(p);
        }
        if (nRound > 0 && taken.empty())
            break;
        std::vector<std::string> allKeys = pendingKeys;
        if (nRound == 0)
            allKeys.insert(allKeys.end(), keys.begin(), keys.end());
        static const std::vector<Write> kNone;
        if (!Store(target, bInPlace, allKeys, nRound == 0 ? writes : kNone, std::move(carried),
                   nRound == 0 ? pbFolderGone : nullptr))
            return nRound > 0;
        for (const std::string& p : taken)
            if (::unlink(p.c_str()) != 0 && errno != ENOENT)
                // A sticky folder keeps another account's file: folded again,
                // harmlessly, by every save until its owner's takes it away.
                qCDebug(lcStore, "cannot remove %s, folded in: %s", p.c_str(),
                        std::strerror(errno));
        if (!taken.empty())
            qCDebug(lcStore, "folded %zu pending files into %s", taken.size(), target.c_str());
    }
    return true;
}

// A registry export of the save's keys and values alone: a pending file.
std::string PendingBytes(const std::vector<std::string>& keys, const std::vector<Write>& writes) {
    fmt::Document doc;
    for (const std::string& key : keys)
        fmt::AddKey(doc, key);
    for (const Write& w : writes)
        fmt::SetDword(doc, w.key, w.name, w.dwValue);
    return fmt::Format(doc);
}

// One save. Under the lock when it is free within a frame; else, when every
// write keeps the larger number, the values go into a pending file for the
// lock's holder (or the next save) to fold in, and the save is done. A save
// that cannot leave one, that lowers a number, or of a store with other hard
// links (whose names elsewhere share no pending files: the file itself is
// locked, and written in place) waits for the lock for kLockWaitMs at most.
// Once the lock is let go, pending files that came meanwhile are folded in
// when the lock is free, so that none lingers once the windows are closed.
bool Save(const std::vector<Write>& writes, const std::vector<std::string>& keys) {
    // A quit signal lets a save that has begun finish.
    const zplat::QuitWaitsFor underway;
    const std::string path = zplat::RegistryFilePath();
    std::string why;
    if (path.empty()) {
        qCWarning(lcStore, "cannot save the best scores: no home folder to keep them in");
        return false;
    }
    const std::string folder = path.substr(0, path.find_last_of('/'));
    struct stat st {};
    const bool bFolderGone = ::stat(folder.c_str(), &st) != 0;
    if (!af::MakeDirs(folder, &why)) {
        qCWarning(lcStore, "cannot save the best scores: %s", why.c_str());
        return false;
    }
    const std::string target = af::Resolve(path, &why);
    if (target.empty()) {
        qCWarning(lcStore, "cannot save the best scores: %s; it is left alone", why.c_str());
        return false;
    }
    std::vector<std::string> allKeys = keys;
    for (const Write& w : writes)
        allKeys.push_back(w.key);
    for (const std::string& key : allKeys)
        NoteOwn(key);
    const bool bLinked = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
    const bool bMayPend = !bLinked && std::all_of(writes.begin(), writes.end(),
                                                  [](const Write& w) { return w.bKeepLarger; });

    bool bSaved = false;
    {
        std::optional<af::Lock> lock;
        lock.emplace(target, bMayPend ? kFrameMs : zplat::kLockWaitMs, bLinked);
        if (!lock->Held() && lock->Busy() && bMayPend) {
            const af::Made made = af::MakePending(target, PendingBytes(keys, writes), false);
            if (!made.path.empty()) {
                qCDebug(lcStore, "another window of the game is saving: the values wait in %s",
                        made.path.c_str());
                bSaved = true;
                lock.reset();
            } else {
                qCDebug(lcStore, "no pending file (%s); waiting for the lock", made.why.c_str());
                lock.reset();
                lock.emplace(target, zplat::kLockWaitMs, bLinked);
            }
        }
        if (lock && !lock->Held()) {
            if (lock->Busy()) {
                qCWarning(lcStore, "cannot save the best scores now: %s; the next save writes them",
                          lock->Why().c_str());
                return false;
            }
            // No locks on this file system: the replace's exchange and
            // comparison are all that keeps saves from undoing each other.
            WarnOnce(lock->Why() + "; saving without the lock");
        }
        if (lock)
            bSaved = SaveLocked(target, bLinked, allKeys, writes, &bFolderGone);
    }
    if (bSaved)
        for (const std::string& key : allKeys)
            g_seenKeys.insert(Seen(key));
    // Pending files that came while the lock was held, or this save's own: the
    // holder may have looked for the last time before they came.
    if (!bLinked && !af::ListPending(target).empty())
        if (const af::Lock again(target, 0); again.Held())
            SaveLocked(target, false, {}, {}, nullptr);
    return bSaved;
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

RegistryBatch::RegistryBatch(Merge merge)
    : m_pOuter(RegistryBatchAccess::s_pCurrent), m_merge(merge) {
    // An inner batch adds to the outer one.
    if (!m_pOuter)
        RegistryBatchAccess::s_pCurrent = this;
}

RegistryBatch::~RegistryBatch() {
    if (!m_pOuter) {
        Commit();
        RegistryBatchAccess::s_pCurrent = nullptr;
    }
}

bool RegistryBatch::Commit() {
    if (m_pOuter || (m_writes.empty() && m_keys.empty()))
        return true;
    std::vector<Write> writes = std::move(m_writes);
    const std::vector<std::string> keys = std::move(m_keys);
    m_writes.clear();
    m_keys.clear();
    for (Write& w : writes)
        w.bKeepLarger = m_merge == kKeepLarger;
    return Save(writes, keys);
}

void PrefetchRegistryKey(HKEY hKey, const char* pszSubKey) {
    if (!hKey || g_prefetch.result.valid())
        return;
    // The path is found here: the environment is not read on another thread.
    const std::string path = RegistryFilePath();
    std::string why;
    const std::string target = path.empty() ? std::string() : af::Resolve(path, &why);
    if (target.empty())
        return;
    g_prefetch.path = path;
    g_prefetch.key = Join(hKey, pszSubKey);
    g_prefetch.result = std::async(std::launch::async, ScanAll, target, g_prefetch.key);
}

} // namespace zplat

LSTATUS RegOpenKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult) {
    if (!hKey || !phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    const std::string path = Join(hKey, pszSubKey);
    if (path != g_hklm.path) {
        const Query q = QueryKey(path);
        switch (q.state) {
        case State::LeftAlone:
            return ERROR_ACCESS_DENIED;
        case State::Unreadable:
            // Opens, reads what pending files hold, and the first save keeps the file aside.
            break;
        case State::Missing:
        case State::Ok:
            if (!q.HasKey())
                return ERROR_FILE_NOT_FOUND;
            if (q.pStore && q.pStore->HasKey())
                g_seenKeys.insert(Seen(path));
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
        const Query q = QueryKey(path);
        if (q.state == State::LeftAlone)
            return ERROR_ACCESS_DENIED;
        // A file that does not read stays as it is until a value is saved.
        if (q.state != State::Unreadable && !q.HasKey()) {
            if (zplat::RegistryBatch* pBatch = zplat::RegistryBatchAccess::s_pCurrent) {
                // Made with the batch's values, in its one save.
                std::vector<std::string>& keys = zplat::RegistryBatchAccess::Keys(pBatch);
                if (std::find(keys.begin(), keys.end(), path) == keys.end())
                    keys.push_back(path);
            } else if (!Save({}, {path})) {
                return ERROR_ACCESS_DENIED;
            }
        }
    }
    *phkResult = new RegKey{path};
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD* pReserved, DWORD* pdwType,
                         BYTE* pData, DWORD* pcbData) {
    (void)pReserved;
    if (!hKey || (pData && !pcbData))
        return ERROR_INVALID_PARAMETER;
    const Query q = QueryKey(hKey->path);
    const std::optional<fmt::Value> v = q.Find(pszValueName ? pszValueName : "");
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    if (pdwType)
        *pdwType = v->type;
    const DWORD nSize = static_cast<DWORD>(v->data.size());
    LSTATUS result = ERROR_SUCCESS;
    if (pData) {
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
    Write w{hKey->path, pszValueName ? pszValueName : "", dwValue, false};
    if (zplat::RegistryBatch* pBatch = zplat::RegistryBatchAccess::s_pCurrent) {
        zplat::RegistryBatchAccess::Writes(pBatch).push_back(std::move(w));
        return ERROR_SUCCESS;
    }
    return Save({w}, {}) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_LOCAL_MACHINE)
        delete hKey;
    return ERROR_SUCCESS;
}
