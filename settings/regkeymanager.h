// The best-score store: four 32-bit values under the game's key. Every call
// opens the key, does its one access and closes it again.
#pragma once

#include "platform/base/types.h"

// The game's key under HKEY_LOCAL_MACHINE; the start-up routine creates it.
extern const char* const g_pszRegistryKey;

class CRegkeyManager {
public:
    CRegkeyManager() = default;
    virtual ~CRegkeyManager() = default;

    // The value's number, or 0 when it cannot be read (missing, or stored under
    // another type or length).
    DWORD Read(const char* pszName);
    // Stores the number, making the key (and the store) again when it is
    // gone; a failure is not reported.
    void Write(const char* pszName, DWORD dwValue);

    // Opens the key, creating it when it does not exist.
    static void CreateKey();
};
