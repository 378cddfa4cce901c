// Dialogs built from the templates of the resource table, run modally.
#pragma once

#include <memory>

#include "platform/window/menu.h"
#include "platform/window/wnd.h"

using INT_PTR = intptr_t;
using LPARAM = intptr_t;
using WPARAM = uintptr_t;

// System commands. The values are our own.
enum : UINT { SC_CLOSE = 0xF060 };

class CDataExchange {};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CDialog() override;

    // Builds the window from the template, runs it until it ends and destroys
    // the window. Answers the code given to EndDialog, or -1 when the window
    // cannot be built or the program is quitting.
    virtual INT_PTR DoModal();
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    void EndDialog(int nResult);

    // The window's own system menu: on Linux desktops it shows on a right click
    // in the dialog outside its controls and on Alt+Space.
    CMenu* GetSystemMenu(BOOL bRevert);
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    // Shows the system menu at a point of the dialog's client area.
    void ShowSystemMenu(CPoint ptClient);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    std::unique_ptr<CMenu> m_pSystemMenu;
};

// Base units of the dialogs' 9-point font: pixels per 4 horizontal and 8
// vertical dialog units.
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 12;
// Dialog units to pixels, each value on its own, rounded half away from zero.
constexpr int DluToPixelsX(int n) {
    const int t = n * kDialogBaseUnitX;
    return t >= 0 ? (t + 2) / 4 : -((-t + 2) / 4);
}
constexpr int DluToPixelsY(int n) {
    const int t = n * kDialogBaseUnitY;
    return t >= 0 ? (t + 4) / 8 : -((-t + 4) / 8);
}

// Ends every modal loop with the exit code; the program then shuts down. The
// application object keeps the request for the rest of its run; without one,
// only the loops open now end.
void PostQuitMessage(int nExitCode);
// TRUE once a quit has been posted in the application's current run.
BOOL IsQuitPosted();
