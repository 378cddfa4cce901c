// The main dialog in a real (offscreen) window: its geometry, the keys and the
// command that end it, the about box from the system menu, and the scores
// stored at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <functional>

#include "app/zumplingdlg.h"
#include "board/bubble.h"
#include "platform/window/app.h"
#include "platform/window/qtbridge.h"
#include "res/resource.h"
#include "support/panelhost.h"

namespace {

QDialog* ActiveModal() {
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

void Later(std::function<void()> f, int ms = 0) {
    QTimer::singleShot(ms, qApp, std::move(f));
}

void Press(QWidget* w, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

} // namespace

TEST(ZumplingDlgTest, GeometryOfTheWindowAndItsPanel) {
    ztest::PrivateStore store;
    CZumplingDlg dlg;
    QRect rcDialog, rcPanel;
    QPoint ptPanel;
    Later([&] {
        QDialog* w = ActiveModal();
        ASSERT_NE(w, nullptr);
        rcDialog = w->rect();
        QWidget* panel = zplat::WidgetOf(&dlg.m_panel);
        ASSERT_NE(panel, nullptr);
        rcPanel = panel->rect();
        ptPanel = panel->mapTo(w, QPoint(0, 0));
        EXPECT_EQ(w->windowTitle(), QString("Zumpling"));
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(w->windowIcon().isNull());
        EXPECT_EQ(w->parentWidget(), nullptr) << "a window of its own, on the task bar";
        EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "not resizable";
        Press(w, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_NE(dlg.OnQueryDragIcon(), nullptr);
    EXPECT_EQ(dlg.OnQueryDragIcon(), dlg.m_hIcon) << "a dragged window shows the window's icon";
    EXPECT_EQ(rcDialog.size(), QSize(246, 335));
    EXPECT_EQ(rcPanel.size(), QSize(219, 308));
    EXPECT_EQ(ptPanel, QPoint(11 + 3, 11 + 3)) << "inside a 3-pixel border";
    EXPECT_EQ(dlg.m_panel.m_rcMiddleZone, CRect(0, 24, 219, 272));
    EXPECT_EQ(dlg.m_panel.m_pBubbles[0].m_nOffsetY, 31);
    EXPECT_EQ(dlg.m_panel.m_nColors, 3) << "the first board is dealt at once";
}

TEST(ZumplingDlgTest, EveryWayOfEndingTheRunStoresTheScores) {
    struct Case {
        const char* what;
        std::function<void(CZumplingDlg&, QDialog*)> end;
        INT_PTR result;
        BOOL bQuit;
    } cases[] = {
        {"Esc", [](CZumplingDlg&, QDialog* w) { Press(w, Qt::Key_Escape); }, IDCANCEL, FALSE},
        {"Enter", [](CZumplingDlg&, QDialog* w) { Press(w, Qt::Key_Return); }, IDOK, FALSE},
        {"close box", [](CZumplingDlg&, QDialog* w) { w->close(); }, IDCANCEL, FALSE},
        // The exit command posts a quit: the run ends and no later modal run
        // of the application starts.
        {"exit command", [](CZumplingDlg& dlg, QDialog*) { dlg.m_panel.OnCommand(ID_APP_EXIT); },
         -1, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ztest::PrivateStore store;
        CWinApp app;
        {
            CZumplingDlg dlg;
            dlg.m_panel.m_nBestScores[2] = 321;
            Later([&] { c.end(dlg, ActiveModal()); });
            EXPECT_EQ(dlg.DoModal(), c.result);
        }
        EXPECT_EQ(IsQuitPosted(), c.bQuit);
        if (c.bQuit) {
            CAboutDlg about;
            EXPECT_EQ(about.DoModal(), -1) << "no modal run after a quit";
        }
        const std::string text = store.ReadFile();
        EXPECT_NE(text.find("\"MovingTypeStardard\"=dword:00000000"), std::string::npos) << text;
        EXPECT_NE(text.find("\"MovingTypeContinuing\"=dword:00000000"), std::string::npos);
        EXPECT_NE(text.find("\"MovingTypeMoving\"=dword:00000141"), std::string::npos);
        EXPECT_NE(text.find("\"MovingTypeBigMoving\"=dword:00000000"), std::string::npos);
    }
}

TEST(ZumplingDlgTest, SystemMenuOpensTheAboutBoxAndTheGameGoesOn) {
    ztest::PrivateStore store;
    CZumplingDlg dlg;
    std::vector<std::string> sysItems;
    QString aboutTitle;
    bool bAboutHadOk = false;
    Later([&] {
        QDialog* main = ActiveModal();
        CMenu* pSys = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(pSys, nullptr);
        for (const auto& item : pSys->Items())
            sysItems.push_back(item.text);
        // The about box is modal inside the command; close it from within.
        Later([&] {
            QDialog* about = ActiveModal();
            ASSERT_NE(about, nullptr);
            ASSERT_NE(about, main);
            aboutTitle = about->windowTitle();
            // Owned by the game's window: the desktop keeps it above and
            // centred on that window, with no task-bar entry of its own.
            EXPECT_EQ(about->parentWidget(), main);
            EXPECT_EQ(about->windowType(), Qt::Dialog);
            for (QObject* o : about->children())
                if (auto* w = qobject_cast<QWidget*>(o); w && w->inherits("QPushButton"))
                    bAboutHadOk = w->property("text").toString() == QString("确定");
            Press(about, Qt::Key_Return);
        });
        // Any command whose low four bits differ is still the about box.
        dlg.OnSysCommand(IDM_ABOUTBOX | 0x3, 0);
        EXPECT_EQ(ActiveModal(), main) << "back in the game";
        Press(main, Qt::Key_Escape);
    });
    dlg.DoModal();
    ASSERT_EQ(sysItems.size(), 3u);
    EXPECT_EQ(sysItems[2], "关于 Zumpling(&A)...");
    EXPECT_EQ(aboutTitle, QString("关于 Zumpling"));
    EXPECT_TRUE(bAboutHadOk);
}

TEST(ZumplingDlgTest, ARightPressInTheMarginOpensTheWindowMenuWhichEitherButtonChoosesFrom) {
    ztest::PrivateStore store;
    ztest::PopupAnswer popup(IDM_ABOUTBOX);
    CZumplingDlg dlg;
    QString aboutTitle;
    Later([&] {
        QDialog* main = ActiveModal();
        ASSERT_NE(main, nullptr);
        Later([&] {
            QDialog* about = ActiveModal();
            ASSERT_NE(about, nullptr);
            aboutTitle = about->windowTitle();
            Press(about, Qt::Key_Escape);
        });
        // The margin between the window's edge and the panel's border.
        const QPointF pt(4, 4);
        QMouseEvent press(QEvent::MouseButtonPress, pt, main->mapToGlobal(pt), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(main, &press);
        Press(main, Qt::Key_Escape);
    });
    dlg.DoModal();
    ASSERT_EQ(popup.shown.size(), 1u);
    EXPECT_NE(popup.shown[0].nFlags & TPM_RIGHTBUTTON, 0u)
        << "a right drag or a right click on an item chooses it";
    EXPECT_EQ(popup.shown[0].items.back().text, "关于 Zumpling(&A)...");
    EXPECT_EQ(aboutTitle, QString("关于 Zumpling"));
}

// The window icon's picture for twice the density is decoded only once the
// window shows at that density; at scale 1 the icon has its one picture.
TEST(ZumplingDlgTest, TheWindowIconTakesItsSharperPictureOnlyWhereTheWindowShowsAtTwiceTheDensity) {
    ztest::PrivateStore store;
    CZumplingDlg dlg;
    qreal dpr = 0;
    qsizetype nPictures = 0;
    Later(
        [&] {
            QDialog* w = ActiveModal();
            ASSERT_NE(w, nullptr);
            dpr = w->devicePixelRatioF();
            w->repaint();
            QCoreApplication::processEvents(); // what the paint posted
            nPictures = w->windowIcon().availableSizes().size();
            Press(w, Qt::Key_Escape);
        },
        20);
    dlg.DoModal();
    ASSERT_NE(dlg.m_hIcon, nullptr);
    if (dpr > 1.0) {
        EXPECT_FALSE(dlg.m_hIcon->image2x.isNull());
        EXPECT_EQ(nPictures, 2);
    } else {
        EXPECT_TRUE(dlg.m_hIcon->image2x.isNull()) << "never decoded at scale 1";
        EXPECT_EQ(nPictures, 1);
    }
}
