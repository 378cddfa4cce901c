// The game's texts in the desktop's languages, read where the player reads
// them: the menus as they pop up, the question and the about box as they
// show, the panel's texts as it draws them. The toolkit reads the language
// settings once a process, so each row runs this program again with its own
// settings, and the copy says what it saw.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <map>

#include "app/zumplingdlg.h"
#include "platform/base/language.h"
#include "platform/gdi/dc.h"
#include "platform/window/qtbridge.h"
#include "res/resource.h"
#include "support/panelhost.h"

namespace {

// Splits the program into its two roles: RunCopy sets this variable for the process it starts, and
// main goes to Probe instead of the tests when it is not empty. Without it a started copy would
// run the tests too and start copies of its own.
constexpr const char* kProbe = "ZUMPLING_LANGUAGE_PROBE";

// Runs f from the event loop, after the current code gives control back to one. A window that
// blocks its caller turns a loop of its own, so a reader has to be queued before the call that
// opens the window.
void Later(std::function<void()> f) {
    QTimer::singleShot(0, qApp, std::move(f));
}

// One string carries the order, the wording and the separators, so a single comparison covers the
// whole menu: an item, a separator and an item become "Undo|-|Exit".
QString Items(const QMenu* pMenu) {
    QStringList items;
    for (const QAction* a : pMenu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return items.join(QLatin1Char('|'));
}

// Reads the popup that opens next, and closes it.
void ReadPopup(std::map<QString, QString>& seen, const QString& key) {
    // The map is held by reference and has to outlive the queued call; the key is copied, because
    // the callers pass a temporary.
    Later([&seen, key] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        seen[key] = pMenu ? Items(pMenu) : QStringLiteral("(no popup)");
        if (pMenu)
            pMenu->close();
    });
}

// Both lists grow by one at each text drawn, so an index means the same text in either of them.
struct Drawn {
    QStringList texts;
    std::vector<CRect> boxes;
};

// The copy of the program that a row runs: the game's windows, offscreen, in
// the language the settings choose; one line a thing it read.
int Probe(int argc, char** argv) {
    QApplication app(argc, argv);
    std::map<QString, QString> seen;
    seen[QStringLiteral("language")] = zplat::ChoosePlayerLanguage();
    ztest::PrivateStore store;
    CZumplingDlg dlg;
    Drawn drawn;
    // The handler gets the address of drawn back as its first argument. It is removed after
    // DoModal because drawn, declared after dlg, is destroyed before it.
    zplat::SetTextDrawnHandler(
        [](void* p, const std::string& s, const CRect& rc) {
            static_cast<Drawn*>(p)->texts << QString::fromStdString(s);
            static_cast<Drawn*>(p)->boxes.push_back(rc);
        },
        &drawn);
    // Queued before DoModal, so it runs while the main dialog is the active modal widget. Inside,
    // each window is read and closed by a task queued just before the call that opens it; a window
    // left open would hold up the steps that follow.
    Later([&] {
        auto* pMain = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QWidget* pPanel = zplat::WidgetOf(&dlg.m_panel);
        if (!pMain || !pPanel) {
            seen[QStringLiteral("error")] = QStringLiteral("no main window");
            QApplication::exit(1);
            return;
        }
        seen[QStringLiteral("title")] = pMain->windowTitle();
        // Paints that came earlier may have left texts here. After the reset, grab draws the panel
        // at once, and the lists hold what that drawing reported.
        drawn = {};
        pPanel->grab();
        seen[QStringLiteral("panel")] = drawn.texts.join(QLatin1Char('|'));
        // Where each text was drawn, and the two areas that answer a click.
        QStringList boxes;
        for (const CRect& rc : drawn.boxes)
            boxes << QStringLiteral("%1,%2,%3,%4")
                         .arg(rc.left)
                         .arg(rc.top)
                         .arg(rc.right)
                         .arg(rc.bottom);
        seen[QStringLiteral("panel boxes")] = boxes.join(QLatin1Char('|'));
        // Written in the same left,top,right,bottom form as the text boxes, so that Boxes can read
        // both.
        const CRect& n = dlg.m_panel.m_rcNewGame;
        const CRect& m = dlg.m_panel.m_rcMenu;
        seen[QStringLiteral("buttons")] = QStringLiteral("%1,%2,%3,%4|%5,%6,%7,%8")
                                              .arg(n.left)
                                              .arg(n.top)
                                              .arg(n.right)
                                              .arg(n.bottom)
                                              .arg(m.left)
                                              .arg(m.top)
                                              .arg(m.right)
                                              .arg(m.bottom);

        ReadPopup(seen, QStringLiteral("window menu"));
        dlg.ShowSystemMenu(CPoint(0, 0));
        ReadPopup(seen, QStringLiteral("context menu"));
        dlg.m_panel.m_menu.GetSubMenu(0)->TrackPopupMenu(TPM_LEFTALIGN | TPM_BOTTOMALIGN, 0, 0,
                                                         &dlg.m_panel);

        // When no message box shows, the key stays unset, and the row's comparison fails on an
        // empty string.
        Later([&] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!pBox)
                return;
            QStringList buttons;
            for (QAbstractButton* b : pBox->buttons())
                buttons << b->text();
            // Title, text and buttons, in the order that the question field of Texts uses.
            seen[QStringLiteral("question")] =
                QStringList{pBox->windowTitle(), pBox->text(), buttons.join(QLatin1Char('|'))}.join(
                    QLatin1Char('|'));
            pBox->reject();
        });
        dlg.m_panel.NewGame(TRUE);

        Later([&] {
            auto* pAbout = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!pAbout)
                return;
            QStringList parts{pAbout->windowTitle()};
            // Labels without text are passed over, so they leave no empty part between the bars.
            for (const QLabel* l : pAbout->findChildren<QLabel*>())
                if (!l->text().isEmpty())
                    parts << l->text();
            for (const QPushButton* b : pAbout->findChildren<QPushButton*>())
                parts << b->text();
            seen[QStringLiteral("about")] = parts.join(QLatin1Char('|'));
            pAbout->reject();
        });
        dlg.OnSysCommand(IDM_ABOUTBOX, 0);
        pMain->reject();
    });
    dlg.DoModal();
    zplat::SetTextDrawnHandler(nullptr, nullptr);
    // One key=value line for each entry; RunCopy takes the lines apart again at the first equals
    // sign.
    for (const auto& [key, value] : seen)
        std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
    return 0;
}

// What the copy with these settings saw; every language variable the test
// itself was started with is left out.
std::map<QString, QString> RunCopy(const std::map<QString, QString>& settings,
                                   const QStringList& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(name));
    for (const auto& [name, value] : settings)
        env.insert(name, value);
    // Each extra is NAME=value, cut at the first equals sign: "QT_SCALE_FACTOR=2" sets
    // QT_SCALE_FACTOR to 2. A further equals sign would stay in the value.
    for (const QString& s : extra)
        env.insert(s.section(QLatin1Char('='), 0, 0), s.section(QLatin1Char('='), 1));
    env.insert(QString::fromLatin1(kProbe), QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    std::map<QString, QString> seen;
    // On a timeout the copy is killed and waited for, so that no process is left running, and the
    // caller gets an empty map.
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "the copy did not finish in a minute";
        p.kill();
        p.waitForFinished();
        return seen;
    }
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Lines without an equals sign are dropped, among them the empty piece after the last newline.
    for (const QString& line :
         QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('=')))
            seen[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    return seen;
}

// What a copy should report in one language, with the parts joined by bars just as Probe joins
// them. The panel's parts stand in the order they are drawn.
struct Texts {
    const char* language;
    const char* panel;
    const char* contextMenu;
    const char* windowMenu;
    const char* question;
    const char* about;
};

// The empty language stands for these texts. The ampersands are the access-key marks, which Qt's
// text() returns with the wording.
const Texts kOwn = {
    "",
    "得分:|0|最高分:|0|新游戏|菜单",
    "撤销操作|-|显示3D|关闭背景声音|-|移动|连续|平移|大挪移|-|退出",
    "关闭(&C)|-|关于 Zumpling(&A)...",
    "是否确实要开始新游戏?|是否开始新游戏?|是(&Y)|否(&N)",
    "关于 Zumpling|Zumpling 1.0 版|确定",
};
const Texts kEnglish = {
    "en",
    "Score:|0|Best:|0|New game|Menu",
    "Undo|-|Show in 3D|Background sound off|-|Move|Continuous|Shift|Big shift|-|Exit",
    "&Close|-|&About Zumpling...",
    "Do you really want to start a new game?|Start a new game?|&Yes|&No",
    "About Zumpling|Zumpling version 1.0|OK",
};

// The rows fix the order of precedence: LANGUAGE outranks LANG, and its entries are tried from
// left to right. With "de:zh_CN" German has no texts, so the next entry gives Chinese, although
// LANG=de_DE.UTF-8 alone gives English. A plain C locale, or nothing set, keeps the game's own
// texts.
TEST(LanguageTest, TheDesktopsLanguagesChooseTheTexts) {
    const struct Row {
        std::map<QString, QString> settings;
        const Texts* texts;
    } rows[] = {
        {{{"LANG", "zh_CN.UTF-8"}}, &kOwn},
        {{{"LANG", "zh_TW.UTF-8"}}, &kOwn},
        {{{"LANG", "en_US.UTF-8"}}, &kEnglish},
        {{{"LANG", "en_GB.UTF-8"}}, &kEnglish},
        // No translation of German: English, which more players read than Chinese.
        {{{"LANG", "de_DE.UTF-8"}}, &kEnglish},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:zh_CN"}}, &kOwn},
        {{{"LANGUAGE", "zh_CN:en"}}, &kOwn},
        {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en"}}, &kEnglish},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}, &kEnglish},
        {{{"LANG", "C"}}, &kOwn},
        {{{"LANG", "C.UTF-8"}}, &kOwn},
        {{}, &kOwn},
    };
    for (const Row& row : rows) {
        QStringList what;
        for (const auto& [name, value] : row.settings)
            what << name + QLatin1Char('=') + value;
        SCOPED_TRACE(what.isEmpty() ? std::string("nothing set") : what.join(' ').toStdString());
        // Not const, because operator[] adds an empty string for a key the copy did not report;
        // the comparison then fails with the expected text shown.
        std::map<QString, QString> seen = RunCopy(row.settings);
        EXPECT_EQ(seen["language"].toStdString(), row.texts->language);
        EXPECT_EQ(seen["title"].toStdString(), "Zumpling") << "the window's name is the game's";
        EXPECT_EQ(seen["panel"].toStdString(), row.texts->panel);
        EXPECT_EQ(seen["context menu"].toStdString(), row.texts->contextMenu);
        EXPECT_EQ(seen["window menu"].toStdString(), row.texts->windowMenu);
        EXPECT_EQ(seen["question"].toStdString(), row.texts->question);
        EXPECT_EQ(seen["about"].toStdString(), row.texts->about);
    }
}

// CRect's right and bottom lie one past the last pixel, while QRect's corner points are both
// inside, hence the minus one: "0,0,219,308" becomes a QRect 219 wide whose right() is 218. A
// piece without four numbers is skipped, so the callers check the count.
QList<QRect> Boxes(const QString& s) {
    QList<QRect> boxes;
    for (const QString& box : s.split(QLatin1Char('|'))) {
        const QStringList v = box.split(QLatin1Char(','));
        if (v.size() == 4)
            boxes << QRect(QPoint(v[0].toInt(), v[1].toInt()),
                           QPoint(v[2].toInt() - 1, v[3].toInt() - 1));
    }
    return boxes;
}

// The English is wider than the Chinese: it still fits the panel's 219 x 308
// pixels (in the panel's own units at either density), nothing drawn over
// anything else, and the two areas that answer a click are the two texts.
TEST(LanguageTest, TheEnglishFitsThePanelAtEitherDensity) {
    // The factor goes into the copy's environment because Qt reads it when the application object
    // is made.
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + scale);
        std::map<QString, QString> seen =
            RunCopy({{"LANGUAGE", "en"}, {"LANG", "en_US.UTF-8"}},
                    {QStringLiteral("QT_SCALE_FACTOR=") + QLatin1String(scale)});
        // The checks below pick boxes by their place in the drawing order: 3 is the best score, 4
        // New game and 5 Menu. They mean something only when the texts are these six, so a
        // mismatch ends the test here.
        ASSERT_EQ(seen["panel"].toStdString(), kEnglish.panel);
        const QList<QRect> boxes = Boxes(seen["panel boxes"]);
        const QList<QRect> buttons = Boxes(seen["buttons"]);
        ASSERT_EQ(boxes.size(), 6);
        ASSERT_EQ(buttons.size(), 2);
        const QRect panel(0, 0, 219, 308);
        for (int i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(panel.contains(boxes[i])) << i;
            // Starting at i + 1 tests each pair once. Boxes that merely touch do not intersect:
            // one ending at pixel 99 and one starting at 100 pass.
            for (int j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " and " << j;
        }
        EXPECT_EQ(buttons[0], boxes[4]) << "the click area of New game is its text";
        EXPECT_EQ(buttons[1], boxes[5]) << "the click area of Menu is its text";
        EXPECT_EQ(boxes[3].right(), panel.right()) << "the best score ends at the right edge";
    }
}

} // namespace

// Picks the role before any application object exists, since a process may hold only one: Probe
// makes a QApplication for its windows, while the tests need just a QCoreApplication to find the
// program's path and run processes. The offscreen platform is set first, unless the caller chose
// one, and the copies inherit it through the environment.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsEmpty(kProbe))
        return Probe(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
