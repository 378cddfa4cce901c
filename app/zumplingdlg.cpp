/*
 * Builds the main dialog around the game panel. The constructor fetches the icon, OnInitDialog
 * hands it to the window and starts the first game, and OnSysCommand opens the about box from the
 * entry added there.
 */
#include "app/zumplingdlg.h"

#include "platform/window/app.h"
#include "res/resource.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
}

CZumplingDlg::CZumplingDlg(CWnd* pParent) : CDialog(IDD_MAIN_DIALOG, pParent) {
    // With no application object to ask, the icon is loaded directly.
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME) : LoadIconResource(IDR_MAINFRAME);
}

void CZumplingDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
}

BOOL CZumplingDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        const char* pszAboutMenu = zplat::FindStringResource(IDS_ABOUTBOX);
        // A missing or empty text adds neither the entry nor its separator.
        if (pszAboutMenu && *pszAboutMenu) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, pszAboutMenu);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_panel.SubclassDlgItem(IDC_PANEL, this);
    // 12 columns by 13 rows, set before NewGame deals a board.
    m_panel.Init(12, 13);
    m_panel.NewGame(FALSE);
    return TRUE;
}

void CZumplingDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so 0x0012 compares as 0x0010;
    // IDM_ABOUTBOX must have those bits clear.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CZumplingDlg::OnPaint() {
    // A minimised window is drawn by the desktop from the window icon; the
    // program has nothing to paint then.
    if (IsIconic())
        return;
    CDialog::OnPaint();
}

HCURSOR CZumplingDlg::OnQueryDragIcon() {
    return m_hIcon;
}
