// A long seeded run of random clicks over the whole panel and random menu
// commands in all four moving types, checking the board's rules after every
// event. A failure prints the seed and the step to replay it.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "res/resource.h"
#include "support/panelhost.h"
#include "undo/undomanager.h"

using ztest::PanelHost;
using ztest::PrivateStore;

namespace {

std::string CheckRules(const CZumplingPanel& panel) {
    std::set<const CBubble*> listed;
    if (panel.m_pBubbleSelector)
        for (int i = 0; i < panel.m_pBubbleSelector->GetCount(); ++i)
            listed.insert(panel.m_pBubbleSelector->GetAt(i));
    for (int c = 0; c < panel.m_nCols; ++c) {
        bool bSeenBubble = false;
        for (int r = 0; r < panel.m_nRows; ++r) {
            const CBubble& cell = panel.m_pBubbles[r * panel.m_nCols + c];
            if ((cell.m_nState == BUBBLE_SELECTED) != (listed.count(&cell) == 1))
                return "selected cells differ from the listed ones";
            if (cell.HasBubble()) {
                bSeenBubble = true;
                if (cell.m_nColor < 0 || cell.m_nColor >= 3)
                    return "colour out of range";
            } else if (bSeenBubble) {
                return "an empty cell below a bubble in column " + std::to_string(c);
            } else if (cell.m_nState != BUBBLE_EMPTY) {
                return "a state that is neither a bubble nor empty";
            }
        }
    }
    if (panel.m_nScore < 0)
        return "negative score";
    return {};
}

} // namespace

TEST(PanelSoakTest, RandomClicksAndCommandsKeepTheBoardSound) {
    PrivateStore store;
    const unsigned seeds[] = {1, 2, 3, 20261222};
    for (unsigned seed : seeds) {
        PanelHost host;
        CZumplingPanel& panel = host.Panel();
        srand(seed);
        panel.NewGame(FALSE);
        // The two texts where a paint would put them.
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CRect rcClient;
        panel.GetClientRect(&rcClient);
        ASSERT_TRUE(panel.MeasureTextButtons(rcClient, &dc, &panel.m_rcNewGame, &panel.m_rcMenu));
        std::mt19937 rng(seed);
        ztest::MessageBoxAnswer answer(IDNO);
        int nRemovals = 0;
        CPoint ptLast;
        for (int step = 0; step < 20000; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
            const int nHistory = panel.m_pUndoManager->GetCount();
            const int nEvent = static_cast<int>(rng() % 100);
            bool bRemoval = false, bUndo = false;
            if (nEvent < 85) {
                // Mostly clicks on the board, where the bubbles are, and often a
                // second click on the same spot, as a player removes a group.
                const CPoint pt = (nEvent < 40)
                                      ? ptLast
                                      : CPoint(static_cast<int>(rng() % 219),
                                               static_cast<int>(nEvent < 75 ? 31 + rng() % 234
                                                                            : rng() % 308));
                ptLast = pt;
                bRemoval = !panel.m_rcNewGame.PtInRect(pt) && !panel.m_rcMenu.PtInRect(pt) &&
                           panel.m_pBubbleSelector && panel.m_pBubbleSelector->PtInSelection(pt);
                answer.nAnswer = (rng() % 4 == 0) ? IDYES : IDNO;
                ztest::PopupAnswer popup(0);
                panel.OnLButtonDown(0, pt);
            } else if (nEvent < 93) {
                bUndo = true;
                panel.OnCommand(ID_UNDO);
            } else if (nEvent < 97) {
                panel.OnCommand(ID_MOVING_STANDARD + rng() % 4);
            } else {
                panel.OnCommand(rng() % 2 ? ID_SHOW_3D : ID_BACKGROUND_SOUND_OFF);
            }
            const std::string fault = CheckRules(panel);
            ASSERT_EQ(fault, "") << ztest::Show(ztest::Picture(panel));
            const int nNow = panel.m_pUndoManager->GetCount();
            if (bRemoval) {
                ++nRemovals;
                // A removal that ends the game starts a new one with no history.
                if (nNow != 0) {
                    ASSERT_EQ(nNow, nHistory + 1);
                }
            } else if (bUndo) {
                ASSERT_EQ(nNow, nHistory > 0 ? nHistory - 1 : 0);
            } else if (nNow != nHistory) {
                ASSERT_EQ(nNow, 0) << "only a new game empties the history";
            }
        }
        EXPECT_GT(nRemovals, 1000) << "the run plays for real";
    }
}
