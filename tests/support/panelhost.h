// Test helpers for the game panel: a host widget of the main dialog's panel
// size, answered message boxes and popups, a private score store.
#pragma once

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/zumplingpanel.h"
#include "platform/window/menu.h"
#include "platform/window/qtbridge.h"

namespace ztest {

// Points the score store at a fresh folder for as long as it lives, with the
// game's key created as at start-up.
class PrivateStore {
public:
    PrivateStore();
    ~PrivateStore();
    std::string Dir() const { return m_dir.path().toStdString(); }
    std::string File() const { return Dir() + "/Zumpling/registry.reg"; }
    std::string ReadFile() const;
    void WriteFile(const std::string& text) const;

private:
    QTemporaryDir m_dir;
    std::string m_old;
    bool m_bHadOld;
};

// A panel hosted in a widget whose client area is the main dialog's panel
// (219 x 308), set up with Init(12, 13) unless told otherwise.
class PanelHost {
public:
    explicit PanelHost(int nWidth = 219, int nHeight = 308, bool bInit = true);
    ~PanelHost();
    CZumplingPanel& Panel() { return *m_pPanel; }
    QWidget* Widget() { return m_pWidget.get(); }

private:
    std::unique_ptr<QWidget> m_pWidget;
    std::unique_ptr<CZumplingPanel> m_pPanel;
};

// Answers every message box with nAnswer while alive; records what was asked.
class MessageBoxAnswer {
public:
    explicit MessageBoxAnswer(int nAnswer);
    ~MessageBoxAnswer();
    struct Asked {
        std::string text, caption;
        UINT nType;
    };
    std::vector<Asked> asked;
    int nAnswer;
};

// Answers every popup menu while alive; records the menu's items as shown.
class PopupAnswer {
public:
    explicit PopupAnswer(UINT nChoice);
    ~PopupAnswer();
    struct Shown {
        std::vector<CMenu::Item> items; // without sub-menus
        CPoint ptScreen;
        UINT nFlags;
        bool Checked(UINT nId) const;
        bool Enabled(UINT nId) const;
    };
    std::vector<Shown> shown;
    UINT nChoice;
};

// Cells of the panel as a picture, one string per row, in the letters of
// board/boardpicture.h: a, b, c... for colours, upper case for selected, '.' for empty.
std::vector<std::string> Picture(const CZumplingPanel& panel);
// Sets the panel's cells from a picture of m_nCols x m_nRows.
void SetPicture(CZumplingPanel& panel, const std::vector<std::string>& rows);

} // namespace ztest

namespace ztest {
// A board picture anchored at the bottom-right corner: rows are padded with
// '.' on the left to the board's width and with empty rows on top.
std::vector<std::string> Anchored(const CZumplingPanel& panel,
                                  const std::vector<std::string>& rows);
// Left click at the centre of a cell.
void ClickCell(CZumplingPanel& panel, int nCol, int nRow);
// The board as one printable block, for failure messages.
std::string Show(const std::vector<std::string>& rows);
} // namespace ztest
