/*
 * Lets tests drive a game panel inside a plain widget, with message boxes and popups answered by
 * callbacks and the score store moved to a temporary folder. The helper objects change
 * process-wide state when built and restore or clear it when destroyed, so they must outlive the
 * code under test. Picture and SetPicture translate between the panel's flat cell array and rows
 * of letters, and Anchored and Show shape such rows for comparing and printing.
 */
#include "support/panelhost.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

#include "board/boardpicture.h"
#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "settings/regkeymanager.h"

namespace ztest {

PrivateStore::PrivateStore() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one both leave m_old empty; this flag tells the destructor
    // which of the two to bring back.
    m_bHadOld = old != nullptr;
    m_old = old ? old : "";
    setenv("XDG_CONFIG_HOME", Dir().c_str(), 1);
    // As the program's start-up does before anything else touches the store.
    CRegkeyManager::CreateKey();
}

PrivateStore::~PrivateStore() {
    if (m_bHadOld)
        setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

std::string PrivateStore::ReadFile() const {
    QFile f(QString::fromStdString(File()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

void PrivateStore::WriteFile(const std::string& text) const {
    // QFile does not create missing parent folders, so the folder has to exist before the open.
    QDir().mkpath(QString::fromStdString(Dir() + "/Zumpling"));
    QFile f(QString::fromStdString(File()));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.data(), static_cast<qint64>(text.size()));
}

PanelHost::PanelHost(int nWidth, int nHeight, bool bInit)
    : m_pWidget(std::make_unique<zplat::WndWidget>(nullptr)),
      m_pPanel(std::make_unique<CZumplingPanel>()) {
    m_pWidget->resize(nWidth, nHeight);
    // Attached after the resize, so that Init already runs with the requested size.
    zplat::AttachWidget(m_pPanel.get(), m_pWidget.get());
    if (bInit)
        m_pPanel->Init(12, 13);
}

PanelHost::~PanelHost() {
    // The panel goes first, while the widget it is attached to still exists.
    m_pPanel.reset();
    m_pWidget.reset();
}

namespace {
int AnswerBox(void* p, const std::string& text, const std::string& caption, UINT nType) {
    auto* self = static_cast<MessageBoxAnswer*>(p);
    self->asked.push_back({text, caption, nType});
    return self->nAnswer;
}
UINT AnswerPopup(void* p, const CMenu& menu, CPoint pt, UINT nFlags) {
    auto* self = static_cast<PopupAnswer*>(p);
    PopupAnswer::Shown shown;
    // Items are copied with a null last field, so the record holds no sub-menu pointer after the
    // menu is gone.
    for (const CMenu::Item& item : menu.Items())
        shown.items.push_back({item.nId, item.text, item.nFlags, nullptr});
    shown.ptScreen = pt;
    shown.nFlags = nFlags;
    self->shown.push_back(std::move(shown));
    return self->nChoice;
}
} // namespace

// The handler gets this object's address, so the object must stay in place while alive. The
// destructor clears the handler instead of restoring an earlier one: keep one alive at a time.
MessageBoxAnswer::MessageBoxAnswer(int n) : nAnswer(n) { zplat::SetMessageBoxHandler(AnswerBox, this); }
MessageBoxAnswer::~MessageBoxAnswer() { zplat::SetMessageBoxHandler(nullptr, nullptr); }

PopupAnswer::PopupAnswer(UINT n) : nChoice(n) { zplat::SetPopupHandler(AnswerPopup, this); }
PopupAnswer::~PopupAnswer() { zplat::SetPopupHandler(nullptr, nullptr); }

bool PopupAnswer::Shown::Checked(UINT nId) const {
    for (const auto& item : items)
        if (item.nId == nId)
            return (item.nFlags & MF_CHECKED) != 0;
    return false;
}

bool PopupAnswer::Shown::Enabled(UINT nId) const {
    for (const auto& item : items)
        if (item.nId == nId)
            return (item.nFlags & MF_GRAYED) == 0;
    // An id that was not in the menu also answers false, so false alone does not prove a greyed
    // item.
    return false;
}

std::vector<std::string> Picture(const CZumplingPanel& panel) {
    std::vector<std::string> rows;
    for (int r = 0; r < panel.m_nRows; ++r) {
        std::string row;
        // Cells lie row by row: with 13 columns, row 2, column 3 is index 2 * 13 + 3 = 29.
        for (int c = 0; c < panel.m_nCols; ++c)
            row += boardtest::LetterOf(panel.m_pBubbles[r * panel.m_nCols + c]);
        rows.push_back(row);
    }
    return rows;
}

void SetPicture(CZumplingPanel& panel, const std::vector<std::string>& rows) {
    // Emptied before the cells change, so that no selection from the old picture survives into the
    // new one.
    if (panel.m_pBubbleSelector)
        panel.m_pBubbleSelector->RemoveAll();
    for (int r = 0; r < panel.m_nRows; ++r)
        for (int c = 0; c < panel.m_nCols; ++c) {
            // Cells the picture leaves out are empty.
            const bool bIn =
                r < static_cast<int>(rows.size()) && c < static_cast<int>(rows[r].size());
            boardtest::SetCellFromLetter(panel.m_pBubbles[r * panel.m_nCols + c],
                                         bIn ? rows[r][c] : '.');
        }
}

} // namespace ztest

namespace ztest {

std::vector<std::string> Anchored(const CZumplingPanel& panel, const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (int i = 0; i < panel.m_nRows - static_cast<int>(rows.size()); ++i)
        out.emplace_back(static_cast<size_t>(panel.m_nCols), '.');
    // On a board 5 columns wide "ab" becomes "...ab". A row must not be wider than the board,
    // because the subtraction is unsigned.
    for (const std::string& r : rows)
        out.push_back(std::string(static_cast<size_t>(panel.m_nCols) - r.size(), '.') + r);
    return out;
}

void ClickCell(CZumplingPanel& panel, int nCol, int nRow) {
    const CBubble& cell = panel.m_pBubbles[nRow * panel.m_nCols + nCol];
    // Calls the handler directly, without a widget event. The centre is relative to the cell's
    // offset, hence the sum; column and row are not range-checked.
    panel.OnLButtonDown(0, CPoint(cell.m_nOffsetX + cell.m_nCenterX, cell.m_nOffsetY + cell.m_nCenterY));
}

std::string Show(const std::vector<std::string>& rows) {
    std::string s = "\n";
    for (const std::string& r : rows)
        s += "  " + r + "\n";
    return s;
}

} // namespace ztest
