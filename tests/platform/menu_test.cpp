// The popup in a real (offscreen) menu window, driven by mouse events sent to
// that window: only the buttons its flags allow choose an item.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/window/menu.h"

namespace {

constexpr UINT kFirst = 101, kSecond = 102;

struct Popup {
    QMenu* pMenu = nullptr;
    QWindow* pWindow = nullptr;
    QPoint Centre(int nPos) const { return pMenu->actionGeometry(pMenu->actions()[nPos]).center(); }
};

// Shows a two-item popup with the flags; drive() acts on it while it is open
// and closes it if it is still open afterwards. Answers the chosen command.
UINT Track(UINT nFlags, const std::function<void(const Popup&)>& drive) {
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, kFirst, "撤销操作");
    menu.AppendMenu(MF_STRING, kSecond, "退出");
    QTimer::singleShot(50, qApp, [&] {
        Popup popup;
        popup.pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup.pMenu || !popup.pMenu->windowHandle()) {
            ADD_FAILURE() << "no popup";
            return;
        }
        popup.pWindow = popup.pMenu->windowHandle();
        drive(popup);
        if (QApplication::activePopupWidget() == popup.pMenu)
            popup.pMenu->close();
    });
    return static_cast<UINT>(menu.TrackPopupMenu(nFlags | TPM_RETURNCMD, 100, 100, nullptr));
}

// The pointer travelling to an item as a real one does, in a run of small
// motions: a menu takes no press or release until the pointer has moved since
// it opened (so that the click that opened it chooses nothing), and with no
// pointer before the popup, as here, only a run of motions shows that it has.
// (Qt 6.4 took one jump from nowhere for a move; 6.8 does not.)
void MoveTo(const Popup& p, QPoint from, int nTo) {
    const QPoint to = p.Centre(nTo);
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i)
        QTest::mouseMove(p.pWindow, from + (to - from) * i / kSteps);
}

// A press over one item, a move with the button held, the release over the
// other: how a press that opens the popup becomes a choice.
void DragAndRelease(const Popup& p, Qt::MouseButton button, int nFrom, int nTo) {
    MoveTo(p, QPoint(1, 1), nFrom);
    QTest::mousePress(p.pWindow, button, {}, p.Centre(nFrom));
    MoveTo(p, p.Centre(nFrom), nTo);
    QTest::mouseRelease(p.pWindow, button, {}, p.Centre(nTo));
}

void Click(const Popup& p, Qt::MouseButton button, int nPos) {
    MoveTo(p, QPoint(1, 1), nPos);
    QTest::mouseClick(p.pWindow, button, {}, p.Centre(nPos));
}

} // namespace

TEST(MenuTest, OnlyTheButtonsTheFlagsAllowChooseAnItem) {
    struct Case {
        const char* what;
        UINT nFlags;
        std::function<void(const Popup&)> drive;
        UINT nChosen;
    } cases[] = {
        {"left tracking, a left click", TPM_LEFTBUTTON,
         [](const Popup& p) { Click(p, Qt::LeftButton, 1); }, kSecond},
        {"left tracking, a left drag", TPM_LEFTBUTTON,
         [](const Popup& p) { DragAndRelease(p, Qt::LeftButton, 0, 1); }, kSecond},
        {"left tracking, a right click chooses nothing and the popup stays open", TPM_LEFTBUTTON,
         [](const Popup& p) {
             Click(p, Qt::RightButton, 1);
             EXPECT_TRUE(p.pMenu->isVisible());
             // It still takes the left button afterwards.
             Click(p, Qt::LeftButton, 0);
         },
         kFirst},
        {"left tracking, a right drag chooses nothing and the popup stays open", TPM_LEFTBUTTON,
         [](const Popup& p) {
             DragAndRelease(p, Qt::RightButton, 0, 1);
             EXPECT_TRUE(p.pMenu->isVisible());
         },
         0},
        {"left tracking, a middle click chooses nothing", TPM_LEFTBUTTON,
         [](const Popup& p) {
             Click(p, Qt::MiddleButton, 1);
             EXPECT_TRUE(p.pMenu->isVisible());
         },
         0},
        {"right tracking, a right click", TPM_RIGHTBUTTON,
         [](const Popup& p) { Click(p, Qt::RightButton, 1); }, kSecond},
        {"right tracking, a right drag", TPM_RIGHTBUTTON,
         [](const Popup& p) { DragAndRelease(p, Qt::RightButton, 0, 1); }, kSecond},
        {"right tracking, a left click", TPM_RIGHTBUTTON,
         [](const Popup& p) { Click(p, Qt::LeftButton, 0); }, kFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Track(c.nFlags, c.drive), c.nChosen);
    }
}
