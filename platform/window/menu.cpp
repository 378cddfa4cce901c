/*
 * Keeps a menu as a plain list of items with state flags, where an item may own a nested menu, and
 * builds Qt menus from it only while a popup is on screen. A menu must be loaded or created before
 * items can be appended or the popup shown. Tracking a popup lets the owner window set the item
 * states, takes a choice from the installed handler or from a temporary Qt menu, and then returns
 * the chosen id or sends it to the owner. Qt never changes the stored items: state flows from them
 * to the Qt actions, and only the id comes back.
 */
#include "platform/window/menu.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include "platform/base/language.h"
#include "platform/window/qtbridge.h"
#include "platform/window/textglyphs.h"
#include "platform/window/wnd.h"

namespace zplat {
namespace {
PopupHandler g_pPopupHandler = nullptr;
void* g_pPopupContext = nullptr;

// A popup that takes a choice only from the buttons its flags allow: the left
// one always, the right one too with TPM_RIGHTBUTTON. The release of any other
// button over an item chooses nothing and leaves the popup open.
class PopupMenu : public QMenu {
public:
    PopupMenu(QWidget* pParent, UINT nFlags) : QMenu(pParent), m_nFlags(nFlags) {}

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool bChooses = e->button() == Qt::LeftButton ||
                              (e->button() == Qt::RightButton && (m_nFlags & TPM_RIGHTBUTTON));
        if (!bChooses) {
            e->accept();
            return;
        }
        QMenu::mouseReleaseEvent(e);
    }

private:
    UINT m_nFlags;
};

// Recurses once per nested menu and hands nFlags down, so that the right-button rule also holds
// inside submenus.
void Fill(QMenu& qmenu, const CMenu& menu, UINT nFlags) {
    for (const CMenu::Item& item : menu.Items()) {
        if (item.nFlags & MF_SEPARATOR) {
            qmenu.addSeparator();
            continue;
        }
        const QString text = TextOf(item.text);
        if (item.pSub) {
            // QMenu::addMenu does not take ownership, so the parent given here is what frees the
            // submenu along with the menu above it.
            auto* pSub = new PopupMenu(&qmenu, nFlags);
            pSub->setTitle(text);
            qmenu.addMenu(pSub);
            Fill(*pSub, *item.pSub, nFlags);
            continue;
        }
        QAction* pAction = qmenu.addAction(text);
        // The id travels with the action, and TrackPopupMenu reads it back from the one chosen.
        pAction->setData(item.nId);
        // Only a checked item is made checkable, and that must come first, since Qt ignores
        // setChecked on an action that is not checkable.
        pAction->setCheckable((item.nFlags & MF_CHECKED) != 0);
        pAction->setChecked((item.nFlags & MF_CHECKED) != 0);
        pAction->setEnabled((item.nFlags & MF_GRAYED) == 0);
    }
}
} // namespace

void SetPopupHandler(PopupHandler pHandler, void* pContext) {
    g_pPopupHandler = pHandler;
    g_pPopupContext = pContext;
}
} // namespace zplat

CMenu::CMenu() = default;
CMenu::~CMenu() = default;

// The template is looked up before the old items are dropped, so a failed load leaves the menu as
// it was.
BOOL CMenu::LoadMenu(UINT nIDResource) {
    const zplat::MenuTemplate* pTemplate = zplat::FindMenuTemplate(static_cast<int>(nIDResource));
    if (!pTemplate)
        return FALSE;
    DestroyMenu();
    m_bCreated = true;
    for (int i = 0; i < pTemplate->nPopups; ++i) {
        const zplat::PopupTemplate& popup = pTemplate->pPopups[i];
        Item item;
        item.text = popup.pszText ? popup.pszText : "";
        item.pSub = std::make_unique<CMenu>();
        // AppendMenu refuses a menu that has not been created, so without this call the submenu
        // would stay empty.
        item.pSub->CreatePopupMenu();
        for (int j = 0; j < popup.nItems; ++j)
            item.pSub->AppendMenu(popup.pItems[j].nFlags, popup.pItems[j].nId,
                                  popup.pItems[j].pszText);
        m_items.push_back(std::move(item));
    }
    return TRUE;
}

BOOL CMenu::CreatePopupMenu() {
    DestroyMenu();
    m_bCreated = true;
    return TRUE;
}

// Frees the submenus too, so pointers from GetSubMenu end here. Answers FALSE if the menu was not
// created.
BOOL CMenu::DestroyMenu() {
    const BOOL bWas = m_bCreated ? TRUE : FALSE;
    m_items.clear();
    m_bCreated = false;
    return bWas;
}

// A separator keeps id 0 and an empty text, whatever is passed. Appending may move the stored
// items, so an Item pointer must not be held across it.
BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const char* pszNewItem) {
    if (!m_bCreated)
        return FALSE;
    Item item;
    item.nFlags = nFlags;
    if (!(nFlags & MF_SEPARATOR)) {
        item.nId = nIDNewItem;
        item.text = pszNewItem ? pszNewItem : "";
    }
    m_items.push_back(std::move(item));
    return TRUE;
}

CMenu* CMenu::GetSubMenu(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount())
        return nullptr;
    return m_items[static_cast<size_t>(nPos)].pSub.get();
}

// A separator answers 0, while a submenu or a position out of range answers (UINT)-1.
UINT CMenu::GetMenuItemID(int nPos) const {
    if (nPos < 0 || nPos >= GetMenuItemCount())
        return static_cast<UINT>(-1);
    const Item& item = m_items[static_cast<size_t>(nPos)];
    return item.pSub ? static_cast<UINT>(-1) : item.nId;
}

// The cast to const picks the other overload; without it this would call itself for ever.
CMenu::Item* CMenu::FindItem(UINT nId, UINT nFlags) {
    return const_cast<Item*>(static_cast<const CMenu*>(this)->FindItem(nId, nFlags));
}

// A position counts in this menu only. An id is searched depth first through the submenus, and the
// first match wins.
const CMenu::Item* CMenu::FindItem(UINT nId, UINT nFlags) const {
    if (nFlags & MF_BYPOSITION) {
        if (nId >= m_items.size())
            return nullptr;
        return &m_items[nId];
    }
    for (const Item& item : m_items) {
        if (!(item.nFlags & MF_SEPARATOR) && !item.pSub && item.nId == nId)
            return &item;
        if (item.pSub)
            if (const Item* p = item.pSub->FindItem(nId, nFlags))
                return p;
    }
    return nullptr;
}

UINT CMenu::GetMenuState(UINT nId, UINT nFlags) const {
    const Item* p = FindItem(nId, nFlags);
    return p ? (p->nFlags & (MF_CHECKED | MF_GRAYED | MF_SEPARATOR)) : static_cast<UINT>(-1);
}

// MF_BYPOSITION only steers the search and is not stored. With flags 0x06 and MF_UNCHECKED, this
// answers 0x02 and leaves 0x04.
UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    Item* p = FindItem(nIDCheckItem, nCheck & MF_BYPOSITION);
    if (!p)
        return static_cast<UINT>(-1);
    const UINT nPrev = p->nFlags & MF_CHECKED;
    p->nFlags = (p->nFlags & ~MF_CHECKED) | (nCheck & MF_CHECKED);
    return nPrev;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    Item* p = FindItem(nIDEnableItem, nEnable & MF_BYPOSITION);
    if (!p)
        return static_cast<UINT>(-1);
    const UINT nPrev = p->nFlags & MF_GRAYED;
    p->nFlags = (p->nFlags & ~MF_GRAYED) | (nEnable & MF_GRAYED);
    return nPrev;
}

void CCmdUI::Enable(BOOL bOn) {
    m_pItem->nFlags = bOn ? (m_pItem->nFlags & ~MF_GRAYED) : (m_pItem->nFlags | MF_GRAYED);
}

void CCmdUI::SetCheck(int nCheck) {
    m_pItem->nFlags = nCheck ? (m_pItem->nFlags | MF_CHECKED) : (m_pItem->nFlags & ~MF_CHECKED);
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, const CRect*) {
    if (!m_bCreated)
        return FALSE;
    // The owner answers every item's state just before the popup shows.
    if (pWnd)
        for (Item& item : m_items)
            if (!(item.nFlags & MF_SEPARATOR) && !item.pSub) {
                // Only items directly in this menu are asked. The handler works on a pointer into
                // the list being walked, so it must not add or remove items.
                CCmdUI ui(&item);
                pWnd->OnUpdateCommandUI(&ui);
            }

    // 0 stands for no choice, so an item with id 0 is never sent as a command.
    UINT nChosen = 0;
    if (zplat::g_pPopupHandler) {
        nChosen = zplat::g_pPopupHandler(zplat::g_pPopupContext, *this, CPoint(x, y), nFlags);
    } else {
        // Must come before sizeHint, which measures the texts.
        zplat::ProvideTextGlyphs();
        QWidget* pOwner = zplat::WidgetOf(pWnd);
        zplat::PopupMenu qmenu(pOwner, nFlags);
        zplat::Fill(qmenu, *this, nFlags);
        const QSize size = qmenu.sizeHint();
        QPoint pos(x, y);
        // At x 500 and a width of 120, right alignment starts the popup at 380 and centring at
        // 440.
        if (nFlags & TPM_RIGHTALIGN)
            pos.rx() -= size.width();
        else if (nFlags & TPM_CENTERALIGN)
            pos.rx() -= size.width() / 2;
        if (nFlags & TPM_BOTTOMALIGN)
            pos.ry() -= size.height();
        else if (nFlags & TPM_VCENTERALIGN)
            pos.ry() -= size.height() / 2;
        // The owner may go away while the popup is open (the program ends).
        QPointer<QWidget> guard(pOwner);
        if (QAction* pAction = qmenu.exec(pos))
            nChosen = pAction->data().toUInt();
        if (pOwner && !guard)
            return FALSE;
    }
    if (nFlags & TPM_RETURNCMD)
        return static_cast<BOOL>(nChosen);
    if (nChosen && pWnd)
        pWnd->OnCommand(nChosen);
    return TRUE;
}
