#include "app/zumpling.h"

#include "app/zumplingdlg.h"
#include "settings/regkeymanager.h"

CZumplingApp theApp;

BOOL CZumplingApp::InitInstance() {
    CRegkeyManager::CreateKey();

    CZumplingDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // The dialog and its panel are gone here: the best scores are stored.
    return FALSE;
}
