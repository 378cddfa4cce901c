// The registry calls over a per-user store: a text file in the registry export
// format at $XDG_CONFIG_HOME/Zumpling/registry.reg (~/.config when the variable
// is unset, empty or not an absolute path). Every save replaces the file in
// one rename, under a lock beside it (registry.reg.lock), so a kill leaves the
// old file or the new one and two programs saving at once take turns. Lines the
// game does not own are kept byte for byte. A file that cannot be read is kept
// aside as registry.reg.unreadable-YYYYMMDD-HHMMSS before the first save; one
// that cannot be opened, or is no regular file, is left alone: it reads as
// empty and saves do nothing. Failures are logged under zumpling.store.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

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

// While one lives, RegSetValueExA holds the values it is given, and they reach
// the file together in one replace when the outermost batch ends (or Commit is
// called). With kKeepLarger a REG_DWORD is stored as the larger, compared
// unsigned, of the number given and the one the file holds at that moment, so
// that programs saving at once never lower each other's numbers.
class RegistryBatch {
public:
    enum Merge { kReplace, kKeepLarger };
    explicit RegistryBatch(Merge merge = kReplace);
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // Stores what is held now; false when it could not reach the file.
    bool Commit();

    struct Write {
        std::string key, name;
        DWORD dwValue;
    };

private:
    friend struct RegistryBatchAccess;
    RegistryBatch* m_pOuter;
    Merge m_merge;
    std::vector<Write> m_writes;
};
} // namespace zplat
