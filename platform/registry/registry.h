// The registry calls over a per-user store: a text file in the registry export
// format at $XDG_CONFIG_HOME/Zumpling/registry.reg (~/.config when the variable
// is unset, empty or not an absolute path), or the file its links lead to.
// Every save replaces the file in one step, under a lock on the folder that
// holds it, so a kill leaves the old file or the new one and programs saving
// at once take turns; a save that went on without the lock, or was stopped
// before its file went in, merges whatever another save put there meanwhile,
// and one that another save may have undone (no lock, no exchange) looks
// again once the lock is free. A replace keeps the file's owner, group, mode,
// ACL and other attributes, or else the file is written in place.
// Where the folder cannot be written but the file can, the file is written in
// place (not atomic; logged). A save that finds the store, its folder or a key
// it writes gone makes them again. Lines the game does not own are kept byte
// for byte. A file that cannot be read is kept aside as
// registry.reg.unreadable-YYYYMMDD-HHMMSS before the first save; one that
// cannot be opened, or is no regular file, is left alone: it reads as empty
// and saves do nothing. Failures are logged under zumpling.store.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

struct RegKey;
using HKEY = RegKey*;
using LSTATUS = LONG;

// Predefined hive; the one the game uses.
extern const HKEY HKEY_LOCAL_MACHINE;

enum : LSTATUS {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
};

enum : DWORD { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

LSTATUS RegOpenKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult);
LSTATUS RegCreateKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult);
// Copies at most *pcbData bytes of the value's data; *pcbData becomes the
// value's size and *pdwType its type. A buffer that is too small gets nothing
// and the answer ERROR_MORE_DATA.
LSTATUS RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD* pReserved, DWORD* pdwType,
                         BYTE* pData, DWORD* pcbData);
LSTATUS RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD dwReserved, DWORD dwType,
                       const BYTE* pData, DWORD cbData);
LSTATUS RegCloseKey(HKEY hKey);

namespace zplat {
// Where the store lives for this process (computed from the environment on
// each call, so tests can point it elsewhere).
std::string RegistryFilePath();

// How long a save waits for the lock of another program's save before it goes
// on without it (its merge keeps the other's numbers).
constexpr int kLockWaitMs = 2000;

// While one lives, RegSetValueExA holds the values it is given (and
// RegCreateKeyA the keys), and they reach the file together in one replace
// when the outermost batch ends (or Commit is called). With kKeepLarger a
// REG_DWORD is stored as the larger, compared unsigned, of the number given and
// the one the file holds at that moment, so that programs saving at once never
// lower each other's numbers. With kRetryLater a batch never waits for the
// lock: when another program holds it, its values are held back and tried
// again from the event loop (see SetSaveRetryScheduler) until they are
// written, kLockWaitMs after the first try without the lock; every later save
// carries them too, as kKeepLarger.
class RegistryBatch {
public:
    enum Merge { kReplace, kKeepLarger };
    enum Wait { kWait, kRetryLater };
    explicit RegistryBatch(Merge merge = kReplace, Wait wait = kWait);
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // Stores what is held now; false when it could not reach the file, or
    // held the values back for later.
    bool Commit();

    struct Write {
        std::string key, name;
        DWORD dwValue;
        bool bKeepLarger = false;
    };

private:
    friend struct RegistryBatchAccess;
    RegistryBatch* m_pOuter;
    Merge m_merge;
    Wait m_wait;
    std::vector<Write> m_writes;
    std::vector<std::string> m_keys;
};

// Begins reading the store for the queries of that key on a thread of its own
// (a large store is then read while the program connects to the display); the
// first query takes what it read, waiting for it if need be.
void PrefetchRegistryKey(HKEY hKey, const char* pszSubKey);

// How values held back by a kRetryLater batch are tried again: the scheduler
// arranges for RetryHeldBackSave to run on this thread after nDelayMs. Without
// one (no event loop to come back from), a kRetryLater batch waits as kWait
// does. nullptr takes it away.
using SaveRetryScheduler = void (*)(int nDelayMs);
void SetSaveRetryScheduler(SaveRetryScheduler pfn);
// Tries the held-back values again (and asks for another try while the lock
// stays busy); true when none are left.
bool RetryHeldBackSave();
bool HasHeldBackSave();
// Saves the values held back at once, waiting for the lock as a plain save
// does (kLockWaitMs): for a process that is about to end without its event
// loop (the display went away). True when none are left.
bool SaveHeldBackNow();
} // namespace zplat
