// The registry calls over a per-user store: a text file in the registry export
// format at $XDG_CONFIG_HOME/Zumpling/registry.reg (~/.config when the variable
// is unset, empty or not an absolute path). Every change rewrites the file
// atomically, so a crash leaves the old file or the new one, never a mix.
// Keys and values the game does not know are kept as they were.
#pragma once

#include <string>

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
} // namespace zplat
