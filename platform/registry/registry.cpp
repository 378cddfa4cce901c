#include "platform/registry/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/base/log.h"
#include "platform/registry/store.h"

struct RegKey {
    std::string path; // e.g. HKEY_LOCAL_MACHINE\SOFTWARE\Zumpling
};

namespace {

namespace store = zplat::store;
using zplat::regfmt::Lower;
using zplat::regfmt::SameName;
RegKey g_hklm{"HKEY_LOCAL_MACHINE"};

// What the living batch holds for its one save, if one lives.
std::optional<store::Saved> g_batch;

store::Numbers& NumbersOf(store::Saved& saved, const std::string& key) {
    return saved.try_emplace(Lower(key), key, store::Numbers{}).first->second.second;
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
    const store::Saved saved = std::exchange(*g_batch, {});
    m_why.clear();
    return saved.empty() || store::Save(saved, m_when == kExit, &m_why);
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
        const std::optional<store::KeyNumbers> found = store::Query(path);
        if (!found)
            return ERROR_ACCESS_DENIED;
        // A store that does not read opens with what pending files hold, and
        // stays as it is until a value is saved, when it is kept aside.
        std::string why;
        if (!found->bUnreadable && !found->bHasKey &&
            (!bCreate || !store::Save({{Lower(path), {path, {}}}}, true, &why)))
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
    const std::optional<store::KeyNumbers> found = store::Query(hKey->path);
    const std::string name = pszValueName ? pszValueName : "";
    const store::Numbers none;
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
    store::Saved alone;
    store::Raise(NumbersOf(g_batch ? *g_batch : alone, hKey->path),
                 pszValueName ? pszValueName : "", dwValue);
    std::string why;
    return g_batch || store::Save(alone, true, &why) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    if (hKey != HKEY_LOCAL_MACHINE)
        delete hKey;
    return ERROR_SUCCESS;
}
