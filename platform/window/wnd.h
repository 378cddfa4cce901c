// Windows: a window object over a toolkit widget, with the message handlers the
// game overrides, repaint requests, client geometry and the wait cursor.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"

class CDC;
class CCmdUI;

struct WndImpl;
using HWND = WndImpl*;

struct IconResource;
using HICON = IconResource*;
using HCURSOR = HICON;

// Mouse key flags handed to the button handlers.
enum : UINT { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08 };

// Message box styles and answers.
enum : UINT { MB_OK = 0x00, MB_YESNO = 0x04, MB_ICONQUESTION = 0x20 };
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Message handlers; the default handling does nothing.
    virtual void OnLButtonDown(UINT nFlags, CPoint point);
    virtual void OnLButtonUp(UINT nFlags, CPoint point);
    virtual void OnRButtonDown(UINT nFlags, CPoint point);
    virtual void OnPaint();
    // Answers TRUE when the handler erased the background itself.
    virtual BOOL OnEraseBkgnd(CDC* pDC);
    // A command from a menu; answers TRUE when a handler took it.
    virtual BOOL OnCommand(UINT nID);
    // Asked for every item before a popup menu shows; answers TRUE when a
    // handler set the item's state.
    virtual BOOL OnUpdateCommandUI(CCmdUI* pCmdUI);

    // Marks the whole window for repainting; with bErase FALSE the background
    // is not erased first (the paint covers it).
    void Invalidate(BOOL bErase = TRUE);
    // Paints what is marked at once, outside the event loop (tests, benchmarks).
    void UpdateWindow();
    // Runs the work on the interface thread once the window's next paint is on
    // screen, from the event loop, not inside the caller or the paint; at once
    // from the event loop when the window is not shown. Work still waiting when
    // the window object goes is dropped, as is work for a window not yet made.
    void PostAfterNextPaint(std::function<void()> work);
    void GetClientRect(CRect* pRect) const;
    void ClientToScreen(CPoint* pPoint) const;
    void ScreenToClient(CPoint* pPoint) const;
    // Takes over the dialog control nID of pParent: from then on its messages
    // reach this object's handlers.
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND GetSafeHwnd() const { return m_hWnd; }
    BOOL IsIconic() const;
    // A modal message box owned by this window; answers IDYES, IDNO or IDOK.
    int MessageBox(const char* pszText, const char* pszCaption, UINT nType);

    HWND m_hWnd = nullptr;
};

// Shows the wait cursor for as long as it lives.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// Loads the icon resource nId (both densities); null when there is none.
// Icons live as long as the program, as resource icons do.
HICON LoadIconResource(int nId);

namespace zplat {
// Test seam: while set, message boxes are answered by the handler instead of
// being shown. The handler sees the text, the caption and the style.
using MessageBoxHandler = int (*)(void* pContext, const std::string& text,
                                  const std::string& caption, UINT nType);
void SetMessageBoxHandler(MessageBoxHandler pHandler, void* pContext);
} // namespace zplat
