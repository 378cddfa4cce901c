// The panel's life: best scores read at construction and written at
// destruction, the board's set-up and zones, and the new-game question.
#include <gtest/gtest.h>

#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "support/panelhost.h"
#include "undo/undomanager.h"

using ztest::MessageBoxAnswer;
using ztest::PanelHost;
using ztest::PrivateStore;

TEST(PanelLifeTest, BestScoresComeFromTheStoreAndAreAllWrittenBack) {
    PrivateStore store;
    {
        // The inner block ends the host's life at its closing brace. The scores reach the store
        // only when the panel is destroyed, so reading the file any earlier would miss them.
        PanelHost host;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(host.Panel().m_nBestScores[i], 0) << "first run";
    }
    EXPECT_NE(store.ReadFile().find("\"MovingTypeBigMoving\"=dword:00000000"), std::string::npos)
        << "written even though no game ended:\n" << store.ReadFile();
    {
        PanelHost host;
        // Types 0 and 2 keep their zeros, so a score written or read under a neighbouring type's
        // name shows up as a shifted value in the next host.
        host.Panel().m_nBestScores[1] = 1234;
        host.Panel().m_nBestScores[3] = 7;
    }
    PanelHost host;
    const int expected[4] = {0, 1234, 0, 7};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(host.Panel().m_nBestScores[i], expected[i]) << g_pszMovingTypeNames[i];
}

TEST(PanelLifeTest, NewBoardHoldsThreeColoursAtTheCellCentres) {
    PrivateStore store;
    PanelHost host;
    CZumplingPanel& panel = host.Panel();
    panel.NewGame(FALSE);
    ASSERT_NE(panel.m_pBubbles, nullptr);
    EXPECT_EQ(panel.m_nColors, 3);
    bool seen[3] = {};
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 12; ++c) {
            // Cells lie row by row, 12 to a row: row 2, column 3 is index 2 * 12 + 3 = 27.
            const CBubble& cell = panel.m_pBubbles[r * 12 + c];
            ASSERT_EQ(cell.m_nState, BUBBLE_NORMAL);
            // These two checks must be fatal, because the colour indexes the three-element seen
            // array on the next step.
            ASSERT_GE(cell.m_nColor, 0);
            ASSERT_LT(cell.m_nColor, 3);
            seen[cell.m_nColor] = true;
            EXPECT_EQ(cell.m_nCol, c);
            EXPECT_EQ(cell.m_nRow, r);
            // Centres count from the board's corner, not from the client area: column 2 gives 18 *
            // 2 + 9 = 45. The corner is held apart in the offsets, so a click has to add them.
            EXPECT_EQ(cell.m_nCenterX, 18 * c + 9);
            EXPECT_EQ(cell.m_nCenterY, 18 * r + 9);
            EXPECT_EQ(cell.m_nRadius, 8);
            EXPECT_EQ(cell.m_nOffsetX, 0);
            EXPECT_EQ(cell.m_nOffsetY, 31);
        }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "156 random cells show every colour";
    EXPECT_EQ(panel.m_rcMiddleZone, CRect(0, 24, 219, 272));
}

TEST(PanelLifeTest, DecliningTheQuestionChangesNothingAcceptingStartsAfresh) {
    PrivateStore store;
    PanelHost host;
    CZumplingPanel& panel = host.Panel();
    panel.NewGame(FALSE);
    // A group of two in the corner, removed once so that there is history.
    ztest::SetPicture(panel, {"aab", "bba"});
    panel.m_nScore = 0;
    // The centre of cell (0, 0) with the corner's 31 added. This single click only selects the
    // pair; a second one on it would remove it.
    panel.OnLButtonDown(0, CPoint(9, 31 + 9));
    ASSERT_EQ(panel.m_pBubbleSelector->GetCount(), 2);
    panel.m_nMovingType = MovingTypeMoving;
    panel.m_bShow3D = 0;
    panel.m_nBestScores[2] = 99;
    const auto before = ztest::Picture(panel);
    panel.m_nScore = 50;
    // Puts one entry into the history directly. Declining must leave that count at 1, and
    // accepting must leave nothing to undo.
    panel.m_pUndoManager->PushScene(CBubble2DArray(panel.m_pBubbles, 12, 13), 2);

    {
        // The block ends this answer before the IDYES one below is set up.
        MessageBoxAnswer answer(IDNO);
        panel.NewGame(TRUE);
        ASSERT_EQ(answer.asked.size(), 1u);
        EXPECT_EQ(answer.asked[0].text, "是否开始新游戏?");
        EXPECT_EQ(answer.asked[0].caption, "是否确实要开始新游戏?");
        EXPECT_EQ(answer.asked[0].nType, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    }
    EXPECT_EQ(ztest::Picture(panel), before);
    EXPECT_EQ(panel.m_nScore, 50);
    EXPECT_EQ(panel.m_pBubbleSelector->GetCount(), 2);
    EXPECT_EQ(panel.m_pUndoManager->GetCount(), 1);

    {
        MessageBoxAnswer answer(IDYES);
        panel.NewGame(TRUE);
    }
    EXPECT_EQ(panel.m_nScore, 0);
    EXPECT_EQ(panel.m_pBubbleSelector->GetCount(), 0);
    // The manager is read from the panel again, so the test holds whether a new game empties it or
    // replaces it.
    ASSERT_NE(panel.m_pUndoManager, nullptr);
    EXPECT_FALSE(panel.m_pUndoManager->CanUndo());
    for (int i = 0; i < 12 * 13; ++i)
        EXPECT_EQ(panel.m_pBubbles[i].m_nState, BUBBLE_NORMAL);
    // What a new game keeps.
    EXPECT_EQ(panel.m_nMovingType, MovingTypeMoving);
    EXPECT_EQ(panel.m_bShow3D, 0);
    // Not set by this test, so 1 is the value the panel started with.
    EXPECT_EQ(panel.m_bBackgroundSoundOff, 1);
    EXPECT_EQ(panel.m_nBestScores[2], 99);
}

TEST(PanelZonesTest, MiddleZoneAndBoardCornerFollowTheClientSize) {
    PrivateStore store;
    struct Case {
        int w, h;
        CRect middle;
        // The zone runs from 24 to 36 above the client's bottom, and the 13 rows of 18 (234
        // pixels) are centred in it. Height 301 gives 265 - 24 = 241, 7 to spare, half is 3,
        // corner 27. Height 291 is 3 short, and -3 / 2 truncates to -1, hence 23.
        int cornerY;
    } cases[] = {
        {216, 294, {0, 24, 216, 258}, 24},
        {220, 300, {0, 24, 220, 264}, 27},
        {220, 301, {0, 24, 220, 265}, 27},
        {216, 291, {0, 24, 216, 255}, 23},
        {219, 308, {0, 24, 219, 272}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // NewGame is not called here: the board must already exist and be placed once the host has
        // built the panel.
        PanelHost host(c.w, c.h);
        CZumplingPanel& panel = host.Panel();
        EXPECT_EQ(panel.m_rcMiddleZone, c.middle);
        const CBubble& first = panel.m_pBubbles[0];
        EXPECT_EQ(first.m_nOffsetX, 0);
        EXPECT_EQ(first.m_nOffsetY, c.cornerY);
        EXPECT_EQ(panel.m_pBubbles[12 * 13 - 1].m_nOffsetY, c.cornerY);
        // Centre 9 less radius 8 gives 1, and the exclusive far edge is 9 + 8 = 17, a square 16
        // pixels wide.
        EXPECT_EQ(first.GetRect(), CRect(1, c.cornerY + 1, 17, c.cornerY + 17));
    }
}
