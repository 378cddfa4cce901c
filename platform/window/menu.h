// Menus: loaded from the resource table or built item by item, with check marks
// and disabled items, shown as a popup of the desktop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/window/resource.h"

class CWnd;
class CMenu;
using HMENU = const CMenu*;

// Popup placement and behaviour.
enum : UINT {
    TPM_LEFTALIGN = 0x00,
    TPM_LEFTBUTTON = 0x00,
    TPM_RIGHTBUTTON = 0x02,
    TPM_CENTERALIGN = 0x04,
    TPM_RIGHTALIGN = 0x08,
    TPM_TOPALIGN = 0x00,
    TPM_VCENTERALIGN = 0x10,
    TPM_BOTTOMALIGN = 0x20,
    TPM_RETURNCMD = 0x100,
};

class CMenu {
public:
    struct Item {
        UINT nId = 0;
        std::string text;
        UINT nFlags = 0;
        std::unique_ptr<CMenu> pSub;
    };

    CMenu();
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL LoadMenu(UINT nIDResource);
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    HMENU GetSafeHmenu() const { return m_bCreated ? this : nullptr; }

    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const char* pszNewItem = nullptr);
    CMenu* GetSubMenu(int nPos) const;
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    UINT GetMenuItemID(int nPos) const;
    // State flags (MF_CHECKED, MF_GRAYED, MF_SEPARATOR) of an item, or (UINT)-1.
    UINT GetMenuState(UINT nId, UINT nFlags) const;
    // Both answer the previous state of the item, or (UINT)-1 when there is none.
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);

    // Shows the menu modally at the screen point (x, y), placed by the alignment
    // flags. With TPM_LEFTBUTTON only the left button chooses an item; with
    // TPM_RIGHTBUTTON the right one does too. Before it shows, pWnd answers the items' states; the
    // chosen item's command goes to pWnd->OnCommand, or is returned with TPM_RETURNCMD.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, const CRect* pRect = nullptr);

    const std::vector<Item>& Items() const { return m_items; }

private:
    Item* FindItem(UINT nId, UINT nFlags);
    const Item* FindItem(UINT nId, UINT nFlags) const;

    std::vector<Item> m_items;
    bool m_bCreated = false;
};

// The state of one menu item while its owner's update handler runs.
class CCmdUI {
public:
    CCmdUI(CMenu::Item* pItem) : m_nID(pItem->nId), m_pItem(pItem) {}
    void Enable(BOOL bOn = TRUE);
    void SetCheck(int nCheck = 1);

    UINT m_nID;

private:
    CMenu::Item* m_pItem;
};

namespace zplat {
// Test seam: while set, popups are answered by the handler instead of being
// shown. It sees the menu with its final states, the point and the flags, and
// answers the chosen command id, or 0 for none.
using PopupHandler = UINT (*)(void* pContext, const CMenu& menu, CPoint ptScreen, UINT nFlags);
void SetPopupHandler(PopupHandler pHandler, void* pContext);
} // namespace zplat
