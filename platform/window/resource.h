// The program's resources: dialog templates, menus and strings from the table in
// res/, and binary resources (icons, bitmaps, WAVE sounds) generated at build time.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

// Window and control styles used by the templates. The values are our own.
enum : DWORD {
    WS_CHILD = 0x0001,
    WS_VISIBLE = 0x0002,
    WS_POPUP = 0x0004,
    WS_CAPTION = 0x0008,
    WS_SYSMENU = 0x0010,
    WS_MINIMIZEBOX = 0x0020,
    WS_TABSTOP = 0x0040,
    DS_MODALFRAME = 0x0100,
    SS_LEFT = 0x1000,
    SS_ICON = 0x2000,
    SS_BLACKFRAME = 0x4000,
    SS_NOTIFY = 0x8000,
    BS_DEFPUSHBUTTON = 0x10000,
};
enum : DWORD {
    WS_EX_APPWINDOW = 0x01,
    WS_EX_TRANSPARENT = 0x02,
    WS_EX_DLGMODALFRAME = 0x04,
};

// Menu item flags.
enum : UINT {
    MF_STRING = 0x00,
    MF_SEPARATOR = 0x01,
    MF_CHECKED = 0x02,
    MF_GRAYED = 0x04,
    MF_UNCHECKED = 0x00,
    MF_ENABLED = 0x00,
    MF_BYCOMMAND = 0x00,
    MF_BYPOSITION = 0x10,
};

namespace zplat {

enum class ControlKind { Static, Icon, Text, DefPushButton };

struct DlgItemTemplate {
    int nId;
    ControlKind kind;
    const char* pszText; // UTF-8; for an icon control, unused
    int nIconId;         // icon controls only
    DWORD dwStyle;
    DWORD dwExStyle;
    int x, y, cx, cy; // dialog units
};

struct DlgTemplate {
    int nId;
    const char* pszCaption; // UTF-8
    DWORD dwStyle;
    DWORD dwExStyle;
    int x, y, cx, cy; // dialog units
    const char* pszFontFace;
    int nFontPoints;
    const DlgItemTemplate* pItems;
    int nItems;
};

struct MenuItemTemplate {
    UINT nId; // 0 for a separator
    const char* pszText;
    UINT nFlags;
};

struct PopupTemplate {
    const char* pszText;
    const MenuItemTemplate* pItems;
    int nItems;
};

struct MenuTemplate {
    int nId;
    const PopupTemplate* pPopups;
    int nPopups;
};

struct StringTemplate {
    int nId;
    const char* pszText;
};

struct ResourceTable {
    const DlgTemplate* pDialogs;
    int nDialogs;
    const MenuTemplate* pMenus;
    int nMenus;
    const StringTemplate* pStrings;
    int nStrings;
};

// Defined by the resource table in res/.
extern const ResourceTable g_resourceTable;

const DlgTemplate* FindDialogTemplate(int nId);
const MenuTemplate* FindMenuTemplate(int nId);
// The string's UTF-8 text, or null when there is none.
const char* FindStringResource(int nId);

// Binary resources live at ":/res/<type>/<id><suffix>" in the program. Tests
// replace or hide them through this seam; hiding <type>/<id> hides every
// suffix (density) of it, an override replaces the one of its suffix.
struct BinaryResource {
    const BYTE* pData = nullptr;
    size_t nSize = 0;
};
BinaryResource FindBinaryResource(const char* pszType, int nId, const char* pszSuffix = "");
void OverrideBinaryResource(const char* pszType, int nId, const void* pData, size_t nSize,
                            const char* pszSuffix = "");
void HideBinaryResource(const char* pszType, int nId);
void ClearResourceOverrides();

} // namespace zplat

// The classic resource calls over the binary resources above.
struct ResourceModule;
using HMODULE = ResourceModule*;
using HINSTANCE = HMODULE;
struct ResourceInfo;
using HRSRC = const ResourceInfo*;
using HGLOBAL = const void*;

HMODULE AfxGetResourceHandle();
HRSRC FindResource(HMODULE hModule, int nId, const char* pszType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
const void* LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
