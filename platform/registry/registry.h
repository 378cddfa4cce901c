// The registry calls over a per-user store: a text file in the registry export
// format at $XDG_CONFIG_HOME/Zumpling/registry.reg (~/.config when the variable
// is unset, empty or not an absolute path), or the file its links lead to.
// Saves take turns under a lock on the folder that holds it. A save that gets
// the lock folds the pending files beside the store into it and replaces it in
// one step, so a kill leaves the old file or the new one; a save that finds
// the lock taken leaves its values in a pending file of its own and is done,
// and every read takes the pending files with the store, so no save waits for
// another and none can undo another. A replace keeps the file's owner, group,
// mode, ACL and other attributes, or else the file is written in place, as it
// is where the folder cannot be written but the file can (not atomic; logged)
// and where the file has other hard links. A save that finds the store, its
// folder or a key it writes gone makes them again. Lines the game does not own
// are kept byte for byte. A file that cannot be read is kept aside as
// registry.reg.unreadable-YYYYMMDD-HHMMSS before the first save; one that
// cannot be opened, or is no regular file, is left alone: it reads as empty
// and saves do nothing. Failures are logged under zumpling.store. Only the
// thread that saves calls in, apart from the start-up prefetch.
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

// How long a save that cannot leave a pending file (or one that lowers a
// number, or of a store with other hard links) waits for the lock.
constexpr int kLockWaitMs = 2000;

// While one lives, RegSetValueExA holds the values it is given (and
// RegCreateKeyA the keys), and they reach the store together in one save when
// the outermost batch ends (or Commit is called). With kKeepLarger a REG_DWORD
// is stored as the larger, compared unsigned, of the number given and the one
// the store holds, so that programs saving at once never lower each other's
// numbers; such a save never waits for another: when another holds the lock,
// its values go into a pending file, which that one (or the next save) folds in.
class RegistryBatch {
public:
    enum Merge { kReplace, kKeepLarger };
    explicit RegistryBatch(Merge merge = kReplace);
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // Stores what is held now; false when it could not be saved (it was
    // logged; the values are not kept for later).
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
    std::vector<Write> m_writes;
    std::vector<std::string> m_keys;
};

// Begins reading the store (its pending files first) for the queries of that
// key on a thread of its own (a large store is then read while the program
// connects to the display); the first query takes what it read, waiting for
// it if need be.
void PrefetchRegistryKey(HKEY hKey, const char* pszSubKey);
} // namespace zplat
