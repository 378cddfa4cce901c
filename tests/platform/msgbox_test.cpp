// The message box as the player meets it, in a real (offscreen) window: wide
// enough for a window manager to show its whole title, centred on its owner,
// and answered from the keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <string>

#include "platform/window/msgbox.h"
#include "platform/window/qtbridge.h"

namespace {

// The width a title needs in a frame: the text in the wider of the title-bar
// and application fonts, and four title-bar heights for the frame's icon and
// buttons.
int TitleNeeds(const QString& title) {
    const int nText = std::max(
        QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont)).horizontalAdvance(title),
        QFontMetrics(QApplication::font()).horizontalAdvance(title));
    return nText + 4 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

} // namespace

TEST(MessageBoxTest, WideEnoughForItsTitleCentredOnItsOwnerAndAnsweredByKey) {
    QWidget owner;
    owner.setGeometry(100, 80, 246, 335);
    owner.show();
    CWnd wnd;
    zplat::AttachWidget(&wnd, &owner);
    const int nScreen = owner.screen()->availableGeometry().width();

    struct Case {
        const char* title;
        UINT nType;
        int key;
        int answer;
    } cases[] = {
        {"是否确实要开始新游戏?", MB_YESNO | MB_ICONQUESTION, Qt::Key_Return, IDYES},
        {"是否确实要开始新游戏?", MB_YESNO | MB_ICONQUESTION, Qt::Key_Escape, IDNO},
        // A short title leaves the box its own size; a very long one stops at the screen.
        {"Zumpling", MB_OK, Qt::Key_Return, IDOK},
        {"一个很长的标题一个很长的标题一个很长的标题一个很长的标题一个很长的标题一个很长的标题"
         "一个很长的标题一个很长的标题一个很长的标题一个很长的标题一个很长的标题一个很长的标题",
         MB_OK, Qt::Key_Escape, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QRect rcBox;
        QString shownTitle;
        QTimer::singleShot(0, qApp, [&] {
            auto* pBox = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(pBox, nullptr);
            rcBox = pBox->geometry();
            shownTitle = pBox->windowTitle();
            QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
            QApplication::sendEvent(pBox, &key);
        });
        EXPECT_EQ(wnd.MessageBox("是否开始新游戏?", c.title, c.nType), c.answer);
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(shownTitle, title);
        EXPECT_GE(rcBox.width(), std::min(TitleNeeds(title), nScreen)) << rcBox.width();
        EXPECT_LE(rcBox.width(), nScreen);
        const QPoint d = rcBox.center() - owner.geometry().center();
        // A box as wide as the screen can only be centred as far as the screen lets it.
        if (rcBox.width() < nScreen) {
            EXPECT_LE(std::abs(d.x()), 1) << "centred on its owner";
        }
        EXPECT_LE(std::abs(d.y()), 1) << "centred on its owner";
    }
    zplat::DetachWidget(&wnd);
}
