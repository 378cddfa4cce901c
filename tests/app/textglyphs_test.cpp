// The game on a system without a Chinese font (a font configuration of the
// Liberation fonts alone, tests/support/fonts-liberation-only.conf): the game
// registers its own glyphs by its first text, and then every text it shows
// has a glyph for every character in the font it is drawn with.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "app/zumplingdlg.h"
#include "platform/gdi/font_impl.h"
#include "platform/gdi/gdi.h"
#include "platform/window/qtbridge.h"
#include "platform/window/textglyphs.h"
#include "res/resource.h"
#include "support/glyphs.h"
#include "support/panelhost.h"

namespace {

QDialog* ActiveModal() {
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

void Later(std::function<void()> f) {
    QTimer::singleShot(0, qApp, std::move(f));
}

void Press(QWidget* w, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

CPoint Centre(const CRect& rc) {
    return CPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

// What one place of the game draws: its font, and the texts it shows itself.
struct Drawn {
    QString where;
    QFont font;
    QStringList texts;
};

// Every label and button of a window, each in its own font.
void AddWidgets(QWidget* pWindow, const QString& where, std::vector<Drawn>* pDrawn) {
    for (QWidget* w : pWindow->findChildren<QWidget*>()) {
        if (auto* pLabel = qobject_cast<QLabel*>(w); pLabel && !pLabel->text().isEmpty())
            pDrawn->push_back({where + " label", pLabel->font(), {pLabel->text()}});
        if (auto* pButton = qobject_cast<QAbstractButton*>(w);
            pButton && !pButton->text().isEmpty())
            pDrawn->push_back({where + " button", pButton->font(), {pButton->text()}});
    }
}

} // namespace

TEST(TextGlyphsLatinOnlyTest, TheFirstFontRegistersTheGlyphsOnce) {
    EXPECT_TRUE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no Chinese font in FONTCONFIG_FILE=" << qgetenv("FONTCONFIG_FILE").constData();
    // Nothing at start: the check waits for the first text.
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(0).isEmpty());
    CFont font;
    ASSERT_TRUE(font.CreateFont(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, 0, ANSI_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                                DEFAULT_PITCH | FF_DECORATIVE, "Arial"));
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(0),
              QStringList{QStringLiteral("WenQuanYi Micro Hei")});
    EXPECT_TRUE(zplat::ProvideTextGlyphs());
    CFont other;
    ASSERT_TRUE(other.CreateFont(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, ANSI_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH, "Liberation Serif"));
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(1).isEmpty()) << "registered once";
    EXPECT_EQ(ztest::MissingGlyphs(zplat::ImplOf(other)->font, QStringLiteral("新游戏")),
              QString());
}

TEST(TextGlyphsLatinOnlyTest, EveryTextShowsInTheFontItIsDrawnWith) {
    const QStringList collected = ztest::CollectedTexts();
    ASSERT_FALSE(collected.isEmpty());
    ztest::PrivateStore store;
    CZumplingDlg dlg;
    std::vector<Drawn> drawn;
    Later([&] {
        QDialog* pMain = ActiveModal();
        ASSERT_NE(pMain, nullptr);
        // The panel, once it has painted (its font is made at the first paint).
        zplat::WidgetOf(&dlg.m_panel)->grab();
        const FontImpl* pPanelFont = zplat::ImplOf(dlg.m_panel.m_font);
        ASSERT_NE(pPanelFont, nullptr);
        drawn.push_back({"panel", pPanelFont->font, {}});
        // The context menu, opened with a click on 菜单 and closed unchosen.
        Later([&] {
            auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(pMenu, nullptr);
            Drawn menu{"menu", pMenu->font(), {}};
            for (QAction* pAction : pMenu->actions())
                if (!pAction->text().isEmpty())
                    menu.texts.push_back(pAction->text());
            EXPECT_GE(menu.texts.size(), 8);
            drawn.push_back(menu);
            pMenu->close();
        });
        dlg.m_panel.OnLButtonDown(0, Centre(dlg.m_panel.m_rcMenu));
        // The new-game question, opened with a click on 新游戏 and answered no.
        Later([&] {
            auto* pBox = qobject_cast<QMessageBox*>(ActiveModal());
            ASSERT_NE(pBox, nullptr);
            drawn.push_back({"question", pBox->font(), {pBox->text(), pBox->windowTitle()}});
            AddWidgets(pBox, "question", &drawn);
            Press(pBox, Qt::Key_Escape);
        });
        dlg.m_panel.OnLButtonDown(0, Centre(dlg.m_panel.m_rcNewGame));
        // The about box.
        Later([&] {
            QDialog* pAbout = ActiveModal();
            ASSERT_NE(pAbout, nullptr);
            ASSERT_NE(pAbout, pMain);
            drawn.push_back({"about box", pAbout->font(), {pAbout->windowTitle()}});
            AddWidgets(pAbout, "about box", &drawn);
            Press(pAbout, Qt::Key_Return);
        });
        dlg.OnSysCommand(IDM_ABOUTBOX, 0);
        Press(pMain, Qt::Key_Escape);
    });
    dlg.DoModal();

    // The panel, the menu, the question (its text, both buttons) and the
    // about box (its label and button) at the least.
    ASSERT_GE(drawn.size(), 8u);
    for (const Drawn& d : drawn) {
        // What it shows, and every other text of the game in the same font:
        // the window menu's items are drawn in the menu's, say.
        for (const QString& text : d.texts + collected)
            EXPECT_EQ(ztest::MissingGlyphs(d.font, text), QString())
                << qPrintable(d.where) << " (" << qPrintable(d.font.family())
                << "): " << qPrintable(text);
    }
}
