/*
 * Finds dialog, menu and string templates by scanning the global table, and binary resources among
 * the overrides first, then in Qt's resource system. The classic calls at the end wrap the binary
 * lookup: FindResource gives a record, LoadResource takes the data pointer from it, LockResource
 * passes that pointer on and SizeofResource gives the length. Bytes are handed out in place, so
 * callers free nothing.
 */
#include "platform/window/resource.h"

#include <QByteArray>
#include <QResource>
#include <QString>
#include <map>
#include <string>

namespace zplat {

namespace {

// Empty bytes mark the resource as hidden.
struct Override {
    QByteArray bytes;
};

std::map<std::string, Override>& Overrides() {
    static std::map<std::string, Override> s_overrides;
    return s_overrides;
}

// Type "WAVE" with id 12 gives "WAVE/12", which is also the path below ":/res/".
std::string Key(const char* pszType, int nId, const char* pszSuffix = "") {
    return std::string(pszType) + "/" + std::to_string(nId) + pszSuffix;
}

} // namespace

const DlgTemplate* FindDialogTemplate(int nId) {
    for (int i = 0; i < g_resourceTable.nDialogs; ++i)
        if (g_resourceTable.pDialogs[i].nId == nId)
            return &g_resourceTable.pDialogs[i];
    return nullptr;
}

const MenuTemplate* FindMenuTemplate(int nId) {
    for (int i = 0; i < g_resourceTable.nMenus; ++i)
        if (g_resourceTable.pMenus[i].nId == nId)
            return &g_resourceTable.pMenus[i];
    return nullptr;
}

const char* FindStringResource(int nId) {
    for (int i = 0; i < g_resourceTable.nStrings; ++i)
        if (g_resourceTable.pStrings[i].nId == nId)
            return g_resourceTable.pStrings[i].pszText;
    return nullptr;
}

// The exact key's override is tried first, then hiding of the key without suffix, then the
// built-in resource. An empty result means none was found. Bytes from an override stay valid only
// until it is replaced, hidden or cleared.
BinaryResource FindBinaryResource(const char* pszType, int nId, const char* pszSuffix) {
    if (!pszType)
        return {};
    const std::string key = Key(pszType, nId, pszSuffix ? pszSuffix : "");
    if (auto it = Overrides().find(key); it != Overrides().end()) {
        if (it->second.bytes.isEmpty())
            return {};
        return {reinterpret_cast<const BYTE*>(it->second.bytes.constData()),
                static_cast<size_t>(it->second.bytes.size())};
    }
    // Hiding a resource hides it at every density.
    if (pszSuffix && *pszSuffix) {
        auto it = Overrides().find(Key(pszType, nId));
        if (it != Overrides().end() && it->second.bytes.isEmpty())
            return {};
    }
    // The assets are stored uncompressed, so the bytes can be handed out in place.
    const QResource res(QStringLiteral(":/res/") + QString::fromStdString(key));
    if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression || !res.data())
        return {};
    return {res.data(), static_cast<size_t>(res.size())};
}

void OverrideBinaryResource(const char* pszType, int nId, const void* pData, size_t nSize,
                            const char* pszSuffix) {
    // QByteArray copies the data, so the caller may release its buffer afterwards. A size of 0
    // hides this one key.
    Overrides()[Key(pszType, nId, pszSuffix ? pszSuffix : "")].bytes =
        QByteArray(static_cast<const char*>(pData), static_cast<qsizetype>(nSize));
}

void HideBinaryResource(const char* pszType, int nId) {
    Overrides()[Key(pszType, nId)].bytes = {};
}

void ClearResourceOverrides() {
    Overrides().clear();
}

} // namespace zplat

struct ResourceModule {};
struct ResourceInfo {
    zplat::BinaryResource blob;
};

namespace {
// Only its address matters: it serves as the non-null module handle that the calls below check
// for.
ResourceModule g_module;
} // namespace

HMODULE AfxGetResourceHandle() {
    return &g_module;
}

HRSRC FindResource(HMODULE hModule, int nId, const char* pszType) {
    if (!hModule)
        return nullptr;
    const zplat::BinaryResource blob = zplat::FindBinaryResource(pszType, nId);
    if (!blob.pData || blob.nSize == 0)
        return nullptr;
    // One record per call; the game looks a resource up a handful of times per run.
    // Records are kept for the life of the program, as resource handles are.
    static std::map<std::pair<const BYTE*, size_t>, ResourceInfo> s_infos;
    // The key is the data's address and size, so finding the same bytes again gives the same
    // handle. A std::map does not move its entries, so earlier handles stay valid as others are
    // added.
    ResourceInfo& info = s_infos[{blob.pData, blob.nSize}];
    info.blob = blob;
    return &info;
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
    if (!hModule || !hResInfo)
        return nullptr;
    return hResInfo->blob.pData;
}

// The handle from LoadResource is already the data pointer, so there is nothing to lock or unlock,
// and null stays null.
const void* LockResource(HGLOBAL hResData) {
    return hResData;
}

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    if (!hModule || !hResInfo)
        return 0;
    return static_cast<DWORD>(hResInfo->blob.nSize);
}
