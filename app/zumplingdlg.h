// The main dialog, whose only content is the game panel, and the about box.
#pragma once

#include "game/zumplingpanel.h"
#include "platform/window/dialog.h"
#include "platform/window/resource.h"

class CZumplingDlg : public CDialog {
public:
    explicit CZumplingDlg(CWnd* pParent = nullptr);
    ~CZumplingDlg() override = default;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnSysCommand(UINT nID, LPARAM lParam) override;
    void OnPaint() override;
    // No desktop here asks for it: kept on purpose, see "Kept without a caller" in
    // docs/architecture.md.
    HCURSOR OnQueryDragIcon();

    CZumplingPanel m_panel;
    HICON m_hIcon;
};

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override = default;
    void DoDataExchange(CDataExchange* pDX) override;
};
