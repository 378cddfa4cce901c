#include "platform/registry/registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <memory>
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

// How soon values held back behind another program's lock are tried again.
constexpr int kRetryMs = 50;
// Saves that come between one save's read and its replace, at most, before it
// gives up (each of them is merged).
constexpr int kMaxMerges = 8;

std::string Folder(const std::string& path) {
    return path.substr(0, path.find_last_of('/'));
}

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
    std::string bytes;  // as read
    std::string target; // the file the store's links lead to
    af::FileId id;      // the version read
    std::string why;
};

// What a read of the target amounts to.
Loaded FromRead(af::ReadResult r, Loaded l) {
    l.id = r.id;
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

Loaded Load(const std::string& path) {
    Loaded l;
    if (path.empty()) {
        l.state = State::LeftAlone;
        l.why = "no home folder to keep the best scores in";
        return l;
    }
    l.target = af::Resolve(path, &l.why);
    if (l.target.empty()) {
        l.state = State::LeftAlone;
        return l;
    }
    const std::string target = l.target;
    return FromRead(af::Read(target, fmt::kMaxSize), std::move(l));
}

// The keys this process has found in the store: one that is gone at a save was
// taken away under the running game.
std::set<std::string> g_seenKeys;
std::string Seen(const std::string& key) {
    return zplat::RegistryFilePath() + "\n" + Lower(key);
}

// What the queries of one key get: the state of the store and, when it reads,
// what the key holds.
struct Query {
    State state = State::Missing;
    std::string target;
    const fmt::KeyScan* pKey = nullptr; // State::Ok
};

// The store as the queries last read it, kept while the file is the same
// version: a large store is read once per key, not once per value, and is not
// kept in memory, only what its keys hold.
struct {
    bool bValid = false;
    std::string path, target;
    af::FileId id;
    State state = State::Missing;
    std::string why;
    std::map<std::string, std::unique_ptr<fmt::KeyScan>> keys;
} g_read;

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

// A reading begun early (see PrefetchRegistryKey), for the first query.
struct {
    std::string path, target, key;
    std::future<Scanned> result;
} g_prefetch;

void Install(const std::string& path, const std::string& target, const std::string& key,
             Scanned scanned) {
    g_read.keys.clear();
    g_read.path = path;
    g_read.target = target;
    g_read.id = scanned.id;
    g_read.state = scanned.state;
    g_read.why = std::move(scanned.why);
    if (scanned.scan)
        g_read.keys.emplace(Lower(key), std::move(scanned.scan));
    // A file that cannot be opened or is no regular file is looked at anew.
    g_read.bValid = g_read.state != State::LeftAlone;
}

// Reads the store for a query of the key, saying once why a store does not read.
Query QueryKey(const std::string& key) {
    Query q;
    const std::string path = zplat::RegistryFilePath();
    if (g_prefetch.result.valid()) {
        Scanned early = g_prefetch.result.get();
        if (g_prefetch.path == path)
            Install(path, g_prefetch.target, g_prefetch.key, std::move(early));
    }
    std::string why = "no home folder to keep the best scores in";
    q.target = path.empty() ? std::string() : af::Resolve(path, &why);
    if (q.target.empty()) {
        g_read.bValid = false;
        q.state = State::LeftAlone;
        WarnOnce(why + "; the best scores read as 0 and are not saved");
        return q;
    }
    if (!g_read.bValid || g_read.path != path || g_read.target != q.target ||
        !(af::IdOf(q.target) == g_read.id)) {
        g_read.bValid = false;
        g_read.keys.clear();
    }
    auto it = g_read.keys.find(Lower(key));
    if (!g_read.bValid || (g_read.state == State::Ok && it == g_read.keys.end())) {
        std::map<std::string, std::unique_ptr<fmt::KeyScan>> others;
        if (g_read.bValid)
            others = std::move(g_read.keys);
        Install(path, q.target, key, ScanKey(q.target, key));
        if (g_read.state == State::Ok)
            for (auto& [k, scan] : others)
                g_read.keys.emplace(k, std::move(scan));
        it = g_read.keys.find(Lower(key));
    }
    q.state = g_read.state;
    if (q.state == State::Ok)
        q.pKey = it->second.get();
    else if (q.state == State::LeftAlone)
        WarnOnce(g_read.why + "; the best scores read as 0 and are not saved");
    else if (q.state == State::Unreadable)
        WarnOnce(q.target + " cannot be read (" + g_read.why +
                 "); the best scores read as 0 and the file is kept aside at the next save");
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
    if (aside.empty()) {
        qCWarning(lcStore, "cannot save the best scores: %s cannot be read (%s) nor kept aside: %s",
                  target.c_str(), why.c_str(), whyNot.c_str());
        return false;
    }
    qCWarning(lcStore, "%s could not be read (%s); kept aside as %s", target.c_str(), why.c_str(),
              aside.c_str());
    return true;
}

// One save: under the lock, the file as it is now, the keys and the changes on
// top, one replace. A write with bKeepLarger never takes a number down. When
// another save comes between the read and the replace (one that went on
// without the lock, or that held it while this one waited past kLockWaitMs),
// the changes go on top of its file in turn. With pbBusy, a lock that another
// program holds past nWaitMs is no reason to go on without it: the save is not
// made and *pbBusy says so. *pbUnsure says whether a save that may have
// overlapped this one could have undone it: this one went on without the lock,
// or its file went in without an exchange that would have brought another
// writer's file out; the caller then looks again once the lock is free.
bool Save(std::vector<Write> writes, const std::vector<std::string>& keys, int nWaitMs,
          bool* pbBusy, bool* pbUnsure = nullptr) {
    // A quit signal lets a save that has begun finish.
    const zplat::QuitWaitsFor underway;
    const std::string path = zplat::RegistryFilePath();
    std::string why;
    if (path.empty()) {
        qCWarning(lcStore, "cannot save the best scores: no home folder to keep them in");
        return false;
    }
    struct stat st {};
    const bool bFolderGone = ::stat(Folder(path).c_str(), &st) != 0;
    if (!af::MakeDirs(Folder(path), &why)) {
        qCWarning(lcStore, "cannot save the best scores: %s", why.c_str());
        return false;
    }
    const std::string target = af::Resolve(path, &why);
    if (target.empty()) {
        qCWarning(lcStore, "cannot save the best scores: %s; it is left alone", why.c_str());
        return false;
    }
    const af::Lock lock(target, nWaitMs);
    if (!lock.Held()) {
        if (lock.Busy() && pbBusy) {
            *pbBusy = true;
            return false;
        }
        qCWarning(lcStore, "saving without the lock: %s", lock.Why().c_str());
    }

    Loaded l = Load(path);
    if (l.state == State::LeftAlone) {
        qCWarning(lcStore, "cannot save the best scores: %s; it is left alone", l.why.c_str());
        return false;
    }
    const std::string targetDir = Folder(l.target);
    // What saves that died left: their own files go; a file one of them had
    // swapped out of place holds someone's scores, merged here (the larger of
    // each value) and removed only once this save is in place.
    std::vector<std::unique_ptr<af::Stale>> stale = af::FindStale(targetDir, fmt::kMaxSize);
    // A save of keys alone has no numbers to take the larger of: a swapped-out
    // file waits for the next save of values.
    const bool bCanMerge =
        std::any_of(writes.begin(), writes.end(), [](const Write& w) { return w.bKeepLarger; });
    int nLeftovers = 0;
    for (const auto& s : stale) {
        if (!s->bSwappedOut) {
            ++nLeftovers;
            continue;
        }
        if (!bCanMerge)
            continue;
        Loaded out = FromRead(std::move(s->read), Loaded{});
        if (out.state == State::Ok) {
            for (Write& w : writes)
                if (w.bKeepLarger)
                    if (const std::optional<DWORD> v =
                            fmt::AsDword(fmt::Find(out.doc, w.key, w.name)))
                        w.dwValue = std::max(w.dwValue, *v);
            qCDebug(lcStore, "merging %s, which a save that died had swapped out", s->path.c_str());
        } else if (out.state == State::Unreadable) {
            KeepAside(l.target, out.why, s->path);
        }
    }
    // Their own files go at once; swapped-out files that are not merged here
    // are let go as they are.
    std::erase_if(stale, [&](const auto& s) { return !s->bSwappedOut || !bCanMerge; });
    if (nLeftovers)
        qCDebug(lcStore, "removed %d temporary files of saves that died in %s", nLeftovers,
                targetDir.c_str());
    // Files swapped out by this save's own replaces, merged into the next one
    // and removed once a replace with them is in place; kept for a later save
    // to merge when this one fails.
    std::vector<std::pair<std::string, std::shared_ptr<af::SaverMark>>> swapped;
    struct KeepUnmerged {
        std::vector<std::pair<std::string, std::shared_ptr<af::SaverMark>>>& swapped;
        ~KeepUnmerged() {
            for (auto& [p, mark] : swapped)
                mark->Keep();
        }
    } keepUnmerged{swapped};
    bool bUnsure = !lock.Held();
    // In place: what was merged goes.
    auto done = [&] {
        for (auto& [p, mark] : swapped)
            ::unlink(p.c_str());
        swapped.clear();
        for (const auto& s : stale)
            if (s->bSwappedOut)
                s->bRemove = true;
    };
    if (l.state == State::Unreadable) {
        // Never replaced without a copy.
        if (!KeepAside(l.target, l.why))
            return false;
        l.doc = {};
        l.state = State::Missing;
    }

    // A store, folder or key this process had seen and that is gone now is
    // made again, with the values of this save.
    std::vector<std::string> allKeys = keys;
    for (const Write& w : writes)
        allKeys.push_back(w.key);
    std::string remade;
    for (const std::string& key : allKeys)
        if (remade.empty() && g_seenKeys.count(Seen(key))) {
            if (l.state == State::Missing)
                remade = std::string(bFolderGone ? "the store and its folder had gone"
                                                 : "the store had gone") +
                         "; made " + l.target + " again";
            else if (!fmt::HasKey(l.doc, key))
                remade = "the key " + key + " had gone from " + l.target + "; added it again";
        }

    std::optional<std::string> expected;
    if (l.state == State::Ok)
        expected = l.bytes;
    fmt::Document doc = std::move(l.doc);
    for (int nMerges = 0;; ++nMerges) {
        for (const std::string& key : keys)
            fmt::AddKey(doc, key);
        for (Write& w : writes) {
            if (w.bKeepLarger)
                if (const std::optional<DWORD> stored = fmt::AsDword(fmt::Find(doc, w.key, w.name)))
                    w.dwValue = std::max(w.dwValue, *stored);
            fmt::SetDword(doc, w.key, w.name, w.dwValue);
        }
        const std::string bytes = fmt::Format(doc);
        if (expected && bytes == *expected) {
            qCDebug(lcStore, "%s already holds what is saved", l.target.c_str());
            done();
            break;
        }
        if (bytes.size() > fmt::kMaxSize) {
            // The next start would not read it, and would keep it aside.
            qCWarning(lcStore, "cannot save the best scores: %s would grow past %zu MiB",
                      l.target.c_str(), fmt::kMaxSize / (1024 * 1024));
            return false;
        }
        af::Replaced r = af::Replace(l.target, bytes, expected, fmt::kMaxSize);
        if (r.status == af::ReplaceStatus::Failed) {
            qCWarning(lcStore, "cannot save the best scores: %s", r.why.c_str());
            return false;
        }
        if (r.status == af::ReplaceStatus::Done) {
            if (r.bInPlace)
                WarnOnce(r.why + ", so the best scores are written into " + l.target +
                         " itself: this save is not atomic");
            if (!r.bChecked)
                bUnsure = true;
            done();
            if (writes.empty())
                qCDebug(lcStore, "created the key %s in %s", keys.empty() ? "" : keys[0].c_str(),
                        l.target.c_str());
            else
                qCDebug(lcStore, "saved %zu values to %s", writes.size(), l.target.c_str());
            break;
        }
        // Another save came between: its file is the one to build on.
        qCDebug(lcStore, "another save wrote %s meanwhile; merging with it", l.target.c_str());
        const bool bSwapped = !r.otherPath.empty();
        if (bSwapped)
            swapped.emplace_back(r.otherPath, r.mark);
        if (nMerges >= kMaxMerges) {
            qCWarning(lcStore, "cannot save the best scores: other saves of %s kept coming between",
                      l.target.c_str());
            return false;
        }
        Loaded other = FromRead(std::move(r.other), Loaded{});
        if (bSwapped) {
            // This save's file is in place now; the other one came out.
            expected = bytes;
            if (other.state == State::Ok) {
                doc = std::move(other.doc);
            } else if (other.state == State::Missing) {
                // Taken away meanwhile: this save's file is built on the last good one.
            } else {
                // The one that came out does not read: it is kept aside, and
                // the file in place, built on the last one that read, stays.
                swapped.pop_back();
                if (!KeepAside(l.target, other.why, r.otherPath))
                    ::unlink(r.otherPath.c_str());
                done();
                break;
            }
            continue;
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
            if (!KeepAside(l.target, other.why))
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
    if (!remade.empty())
        qCWarning(lcStore, "%s", remade.c_str());
    if (pbUnsure)
        *pbUnsure = bUnsure;
    for (const std::string& key : allKeys)
        g_seenKeys.insert(Seen(key));
    return true;
}

// Values a kRetryLater batch could not save yet, and since when. bVerify:
// they are saved, but by a save that another may have undone (see Save's
// pbUnsure); the next try, once the lock is free, looks again.
struct {
    std::vector<Write> writes;
    std::vector<std::string> keys;
    std::chrono::steady_clock::time_point since;
    bool bVerify = false;
} g_held;
zplat::SaveRetryScheduler g_pfnRetry = nullptr;

void HoldBack(const std::vector<Write>& writes, const std::vector<std::string>& keys) {
    if (g_held.writes.empty() && g_held.keys.empty())
        g_held.since = std::chrono::steady_clock::now();
    // New values are a save of their own, not only a look.
    g_held.bVerify = false;
    for (const Write& w : writes) {
        auto same = [&](const Write& h) {
            return Lower(h.key) == Lower(w.key) && Lower(h.name) == Lower(w.name);
        };
        const auto it = std::find_if(g_held.writes.begin(), g_held.writes.end(), same);
        if (it == g_held.writes.end()) {
            g_held.writes.push_back(w);
            g_held.writes.back().bKeepLarger = true;
        } else {
            it->dwValue = std::max(it->dwValue, w.dwValue);
        }
    }
    for (const std::string& key : keys)
        if (std::find(g_held.keys.begin(), g_held.keys.end(), key) == g_held.keys.end())
            g_held.keys.push_back(key);
}

// The process ends once the held-back values are saved (the display went away).
bool g_bEnding = false;

// How long the look after an unsure save waits for the lock: a process that
// ends (a quit signal, a lost display) has less of its grace left for it.
int VerifyWaitMs() {
    return zplat::QuitSignalled() || g_bEnding ? 1000 : zplat::kLockWaitMs;
}

// A save with the values held back before it, which it carries; they are let
// go once the save is made or fails for a reason of its own. With bRetryLater
// and someone to call back, a busy lock holds the writes back as well. A save
// that another may have undone is not done until it has looked again, once
// the lock is free: it reads the file and saves again, merged (its numbers are
// kept larger), when one of its values is missing or lower.
bool SaveCarrying(const std::vector<Write>& writes, const std::vector<std::string>& keys,
                  bool bRetryLater) {
    std::vector<Write> all = g_held.writes;
    all.insert(all.end(), writes.begin(), writes.end());
    std::vector<std::string> allKeys = g_held.keys;
    allKeys.insert(allKeys.end(), keys.begin(), keys.end());
    if (!bRetryLater || !g_pfnRetry) {
        const bool bVerify = g_held.bVerify && writes.empty() && keys.empty();
        g_held = {};
        bool bUnsure = false;
        const bool bSaved =
            Save(all, allKeys, bVerify ? VerifyWaitMs() : zplat::kLockWaitMs, nullptr, &bUnsure);
        if (bSaved && bUnsure && !bVerify) {
            qCDebug(lcStore, "looking again once the lock is free");
            Save(std::move(all), allKeys, VerifyWaitMs(), nullptr);
        }
        return bSaved;
    }
    const bool bFirst = g_held.writes.empty() && g_held.keys.empty();
    const bool bVerify = !bFirst && g_held.bVerify && writes.empty() && keys.empty();
    const bool bLongEnough = !bFirst && std::chrono::steady_clock::now() - g_held.since >=
                                            std::chrono::milliseconds(zplat::kLockWaitMs);
    bool bBusy = false, bUnsure = false;
    // Held back long enough: the lock is not waited for any more.
    const bool bSaved =
        Save(all, allKeys, 0, bLongEnough ? nullptr : &bBusy, bVerify ? nullptr : &bUnsure);
    if (!bBusy) {
        g_held = {};
        if (bSaved && bUnsure) {
            // Looked at again from the event loop, once the lock is free.
            qCDebug(lcStore, "looking again once the lock is free");
            HoldBack(all, allKeys);
            g_held.bVerify = true;
            g_pfnRetry(kRetryMs);
        }
        return bSaved;
    }
    if (bFirst)
        qCDebug(lcStore, "another program is saving the best scores; trying again shortly");
    HoldBack(writes, keys);
    if (bVerify)
        g_held.bVerify = true;
    g_pfnRetry(kRetryMs);
    return false;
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

RegistryBatch::RegistryBatch(Merge merge, Wait wait)
    : m_pOuter(RegistryBatchAccess::s_pCurrent), m_merge(merge), m_wait(wait) {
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
    return SaveCarrying(writes, keys, m_wait == kRetryLater);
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
    g_prefetch.target = target;
    g_prefetch.key = Join(hKey, pszSubKey);
    g_prefetch.result = std::async(std::launch::async, ScanKey, target, g_prefetch.key);
}

void SetSaveRetryScheduler(SaveRetryScheduler pfn) {
    g_pfnRetry = pfn;
}

bool RetryHeldBackSave() {
    if (!HasHeldBackSave())
        return true;
    SaveCarrying({}, {}, true);
    return !HasHeldBackSave();
}

bool HasHeldBackSave() {
    return !g_held.writes.empty() || !g_held.keys.empty();
}

bool SaveHeldBackNow() {
    if (!HasHeldBackSave())
        return true;
    qCWarning(lcStore, "saving the best scores held back before the game ends");
    g_bEnding = true;
    return SaveCarrying({}, {}, false);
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
        case State::Missing:
            return ERROR_FILE_NOT_FOUND;
        case State::LeftAlone:
            return ERROR_ACCESS_DENIED;
        case State::Unreadable:
            // Opens, reads nothing, and the first save keeps the file aside.
            break;
        case State::Ok:
            if (!q.pKey->HasKey())
                return ERROR_FILE_NOT_FOUND;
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
        if (q.state == State::Missing || (q.state == State::Ok && !q.pKey->HasKey())) {
            if (zplat::RegistryBatch* pBatch = zplat::RegistryBatchAccess::s_pCurrent) {
                // Made with the batch's values, in its one replace.
                std::vector<std::string>& keys = zplat::RegistryBatchAccess::Keys(pBatch);
                if (std::find(keys.begin(), keys.end(), path) == keys.end())
                    keys.push_back(path);
            } else if (!SaveCarrying({}, {path}, false)) {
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
    if (q.state != State::Ok)
        return ERROR_FILE_NOT_FOUND;
    const std::optional<fmt::Value> v = q.pKey->Find(pszValueName ? pszValueName : "");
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
    return SaveCarrying({w}, {}, false) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_LOCAL_MACHINE)
        delete hKey;
    return ERROR_SUCCESS;
}
