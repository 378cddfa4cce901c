// The registry calls over a per-user store: a registry export file at
// $XDG_CONFIG_HOME/Zumpling/registry.reg (~/.config when the variable is unset,
// empty or not absolute), or where its links lead. Its numbers are best scores,
// which only grow, so a save stores the larger of what it was given and what it
// finds. A start reads the store and its trusted pending files once. A save
// takes the store's lock, folds the pending files and its values into the
// store, and removes the pending files it read; where another program holds
// the lock past a frame, it leaves its values in a pending file instead.
// Failures are logged under zumpling.store. Only one thread calls in.
#pragma once

#include <string>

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

enum : DWORD { REG_NONE = 0, REG_DWORD = 4 };

LSTATUS RegOpenKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult);
LSTATUS RegCreateKeyA(HKEY hKey, const char* pszSubKey, HKEY* phkResult);
// Copies the value's 4 bytes when *pcbData has room for them (else the answer
// is ERROR_MORE_DATA); *pcbData becomes 4 and *pdwType REG_DWORD. Numbers are
// all the game stores: a value of another type is not found.
LSTATUS RegQueryValueExA(HKEY hKey, const char* pszValueName, DWORD* pReserved, DWORD* pdwType,
                         BYTE* pData, DWORD* pcbData);
// Stores the larger of the number and the one stored.
LSTATUS RegSetValueExA(HKEY hKey, const char* pszValueName, DWORD dwReserved, DWORD dwType,
                       const BYTE* pData, DWORD cbData);
LSTATUS RegCloseKey(HKEY hKey);

namespace zplat {
// Where the store lives for this process (computed from the environment on
// each call, so tests can point it elsewhere).
std::string RegistryFilePath();

// How long a save waits for the lock first: a frame, so that the window keeps
// answering and a save just ending is not taken for a busy one.
constexpr int kFrameMs = 15;
// How long a save at exit that cannot leave a pending file waits for the lock.
constexpr int kLockWaitMs = 2000;

// While one lives (one at a time), RegSetValueExA and RegCreateKeyA hold what
// they are given for one save when it ends (or Commit is called).
class RegistryBatch {
public:
    // When the save is made: at a game end it waits for the lock a frame at
    // most; at exit, where it cannot leave a pending file, kLockWaitMs.
    enum When { kGameEnd, kExit };
    explicit RegistryBatch(When when = kExit);
    ~RegistryBatch();
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // Stores what is held now; false when a value it was given is not in
    // what a start reads (it was logged, and Why says why).
    bool Commit();
    const std::string& Why() const { return m_why; }

private:
    When m_when;
    std::string m_why;
};

// A warning of the store's, for what a caller of the store has to say.
void WarnStore(const std::string& text);
} // namespace zplat
