#include "settings/regkeymanager.h"

#include "platform/registry/registry.h"

const char* const g_pszRegistryKey = "SOFTWARE\\Zumpling";

DWORD CRegkeyManager::Read(const char* pszName) {
    HKEY hKey = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, g_pszRegistryKey, &hKey) != ERROR_SUCCESS)
        return 0;
    BYTE data[4] = {};
    DWORD dwType = REG_NONE;
    DWORD cbData = sizeof data;
    const LSTATUS result = RegQueryValueExA(hKey, pszName, nullptr, &dwType, data, &cbData);
    RegCloseKey(hKey);
    // Only a 4-byte number counts; anything else stored under the name reads as 0
    // rather than as whatever its first bytes happen to be.
    if (result != ERROR_SUCCESS || dwType != REG_DWORD || cbData != sizeof data)
        return 0;
    return static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
           (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
}

void CRegkeyManager::Write(const char* pszName, DWORD dwValue) {
    HKEY hKey = nullptr;
    // A store, folder or key taken away while the game runs is made again, as
    // the start-up makes it, rather than the best scores being dropped.
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, g_pszRegistryKey, &hKey) != ERROR_SUCCESS &&
        RegCreateKeyA(HKEY_LOCAL_MACHINE, g_pszRegistryKey, &hKey) != ERROR_SUCCESS)
        return;
    const BYTE data[4] = {static_cast<BYTE>(dwValue), static_cast<BYTE>(dwValue >> 8),
                          static_cast<BYTE>(dwValue >> 16), static_cast<BYTE>(dwValue >> 24)};
    RegSetValueExA(hKey, pszName, 0, REG_DWORD, data, sizeof data);
    RegCloseKey(hKey);
}

void CRegkeyManager::CreateKey() {
    HKEY hKey = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, g_pszRegistryKey, &hKey) != ERROR_SUCCESS)
        RegCreateKeyA(HKEY_LOCAL_MACHINE, g_pszRegistryKey, &hKey);
    if (hKey)
        RegCloseKey(hKey);
}
