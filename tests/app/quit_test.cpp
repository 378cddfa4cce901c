// The exit command posts a quit: the main dialog's run ends and the scores are
// stored. (A quit ends every later modal run of the process too, so this test
// has a process of its own.)
#include <gtest/gtest.h>

#include <QTimer>

#include "app/zumplingdlg.h"
#include "res/resource.h"
#include "support/panelhost.h"

TEST(QuitTest, ExitCommandEndsTheRunAndStoresTheScores) {
    ztest::PrivateStore store;
    {
        CZumplingDlg dlg;
        dlg.m_panel.m_nBestScores[0] = 17;
        QTimer::singleShot(0, [&] { dlg.m_panel.OnCommand(ID_APP_EXIT); });
        EXPECT_EQ(dlg.DoModal(), -1);
        EXPECT_TRUE(IsQuitPosted());
    }
    EXPECT_NE(store.ReadFile().find("\"MovingTypeStardard\"=dword:00000011"), std::string::npos)
        << store.ReadFile();
}
