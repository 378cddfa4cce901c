// The game's dialogs, menu and strings. Sizes and positions are dialog units.
#include <iterator>

#include "platform/base/text.h"
#include "platform/window/resource.h"
#include "platform/window/wnd.h"
#include "res/resource.h"

namespace {

using zplat::ControlKind;
using zplat::DlgItemTemplate;
using zplat::DlgTemplate;
using zplat::MenuItemTemplate;
using zplat::MenuTemplate;
using zplat::PopupTemplate;
using zplat::StringTemplate;

// Both static items share the id IDC_STATIC (-1), so a lookup by id can't tell them apart; the
// button's IDOK is unique here. The button ends at 178 + 50 = 228, leaving 7 units of the dialog's
// width of 235.
const DlgItemTemplate g_aboutItems[] = {
    {IDC_STATIC, ControlKind::Icon, nullptr, IDR_MAINFRAME, WS_CHILD | WS_VISIBLE | SS_ICON, 0, 11,
     17, 20, 20},
    {IDC_STATIC, ControlKind::Text, ZTEXT("Zumpling", "Zumpling 1.0 版"), 0,
     WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 40, 10, 119, 8},
    {IDOK, ControlKind::DefPushButton, ZTEXT("Zumpling", "确定"), 0,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 178, 7, 50, 14},
};

// The panel's size is tied to the main dialog's: 7 + 150 + 7 = 164 wide and 7 + 209 + 7 = 223
// high, an even margin of 7. Change one and the other must follow.
const DlgItemTemplate g_mainItems[] = {
    {IDC_PANEL, ControlKind::Static, "", 0, WS_CHILD | WS_VISIBLE | SS_BLACKFRAME | SS_NOTIFY,
     WS_EX_TRANSPARENT | WS_EX_DLGMODALFRAME, 7, 7, 150, 209},
};

const DlgTemplate g_dialogs[] = {
    {IDD_ABOUTBOX, ZTEXT("Zumpling", "关于 Zumpling"),
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 235, 55, "宋体", 9, g_aboutItems,
     std::size(g_aboutItems)},
    {IDD_MAIN_DIALOG, "Zumpling", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
     WS_EX_APPWINDOW, 0, 0, 164, 223, "宋体", 9, g_mainItems, std::size(g_mainItems)},
};

// Array order is the order of the entries, whatever their ids. Separators carry id 0 and a null
// text, so check for MF_SEPARATOR before using either.
const MenuItemTemplate g_contextItems[] = {
    {ID_UNDO, ZTEXT("Zumpling", "撤销操作"), MF_STRING},
    {0, nullptr, MF_SEPARATOR},
    {ID_SHOW_3D, ZTEXT("Zumpling", "显示3D"), MF_STRING | MF_CHECKED},
    {ID_BACKGROUND_SOUND_OFF, ZTEXT("Zumpling", "关闭背景声音"), MF_STRING},
    {0, nullptr, MF_SEPARATOR},
    {ID_MOVING_STANDARD, ZTEXT("Zumpling", "移动"), MF_STRING},
    {ID_MOVING_CONTINUING, ZTEXT("Zumpling", "连续"), MF_STRING},
    {ID_MOVING_MOVING, ZTEXT("Zumpling", "平移"), MF_STRING},
    {ID_MOVING_BIG_MOVING, ZTEXT("Zumpling", "大挪移"), MF_STRING},
    {0, nullptr, MF_SEPARATOR},
    {ID_APP_EXIT, ZTEXT("Zumpling", "退出"), MF_STRING},
};

const PopupTemplate g_contextPopups[] = {
    {ZTEXT("Zumpling", "上下文菜单"), g_contextItems, std::size(g_contextItems)},
};

// IDR_CONTEXT_MENU is 132, the same number as IDI_BUBBLE_ORANGE. They don't clash because menus
// have their own table and icons are looked up under "ICON"; ids need to be unique within one
// kind.
const MenuTemplate g_menus[] = {
    {IDR_CONTEXT_MENU, g_contextPopups, std::size(g_contextPopups)},
};

const StringTemplate g_strings[] = {
    {IDS_ABOUTBOX, ZTEXT("Zumpling", "关于 Zumpling(&A)...")},
};

} // namespace

namespace zplat {
// The arrays above are local to this file, so other files reach them through this table. Being
// const, it is visible outside only if an included header declares it extern first.
const ResourceTable g_resourceTable = {
    g_dialogs, std::size(g_dialogs), g_menus, std::size(g_menus), g_strings, std::size(g_strings),
};
} // namespace zplat
