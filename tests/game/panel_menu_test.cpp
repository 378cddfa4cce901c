// The context menu: where it opens, the marks it shows, and what each command
// does to the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "platform/window/qtbridge.h"
#include "res/resource.h"
#include "support/panelhost.h"
#include "undo/undomanager.h"

using ztest::ClickCell;
using ztest::PanelHost;
using ztest::PopupAnswer;
using ztest::PrivateStore;

namespace {

class PanelMenuTest : public testing::Test {
protected:
    // Clicks are matched against the two button rectangles, which stay empty until a paint fills
    // them. Nothing is painted here, so they are measured directly.
    void SetUp() override {
        panel().NewGame(FALSE);
        // The two texts where a paint would put them.
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CRect rcClient;
        panel().GetClientRect(&rcClient);
        // A fatal failure in SetUp keeps the test body from running, so no test clicks at
        // rectangles that were never measured.
        ASSERT_TRUE(
            panel().MeasureTextButtons(rcClient, &dc, &panel().m_rcNewGame, &panel().m_rcMenu));
    }
    CZumplingPanel& panel() { return m_host.Panel(); }

    // Declared before the host, so it is built first and destroyed last. The panel reads its
    // scores when built and writes them when destroyed, and needs the store at both times.
    PrivateStore m_store;
    PanelHost m_host;
};

} // namespace

TEST_F(PanelMenuTest, OffersEveryCommandOnceWithTheMovingTypesInTheirOrder) {
    // The answer 0 is no command's id, so the menu is recorded and the panel stays as it was.
    PopupAnswer popup(0);
    // Inside the menu text: it starts at y 272, ends at the right edge 219, and is more than 20
    // pixels wide and at least 12 high.
    panel().OnLButtonDown(0, CPoint(200, 280));
    ASSERT_EQ(popup.shown.size(), 1u);
    std::vector<UINT> commands;
    bool bAfterSeparator = true; // a separator first, last or doubled separates nothing
    for (const CMenu::Item& item : popup.shown[0].items) {
        const bool bSeparator = (item.nFlags & MF_SEPARATOR) != 0;
        EXPECT_FALSE(bSeparator && bAfterSeparator) << "after command " << commands.size();
        bAfterSeparator = bSeparator;
        if (bSeparator)
            continue;
        EXPECT_FALSE(item.text.empty()) << item.nId;
        commands.push_back(item.nId);
    }
    EXPECT_FALSE(bAfterSeparator) << "the menu ends in a separator";
    // Read top down, the moving types come in their own order.
    const size_t nFirst = static_cast<size_t>(
        std::find(commands.begin(), commands.end(), ID_MOVING_STANDARD) - commands.begin());
    // If the standard type is absent, find yields the end and nFirst equals the size, so this
    // stops the test before the loop indexes past the list.
    ASSERT_LE(nFirst + kMovingTypeCount, commands.size());
    for (int i = 0; i < kMovingTypeCount; ++i)
        EXPECT_EQ(commands[nFirst + static_cast<size_t>(i)],
                  ID_MOVING_STANDARD + static_cast<UINT>(i));
    // Each command the panel answers, once.
    std::vector<UINT> handled = {ID_UNDO, ID_SHOW_3D, ID_BACKGROUND_SOUND_OFF, ID_APP_EXIT};
    for (int i = 0; i < kMovingTypeCount; ++i)
        handled.push_back(ID_MOVING_STANDARD + static_cast<UINT>(i));
    // Sorting has to wait until the order has been checked above. Comparing the sorted lists then
    // catches a missing, an extra and a repeated command alike.
    std::sort(commands.begin(), commands.end());
    std::sort(handled.begin(), handled.end());
    EXPECT_EQ(commands, handled);
}

TEST_F(PanelMenuTest, OpensFromEitherButtonInTheMenuZoneOnly) {
    ClickCell(panel(), 0, 0);
    // The board is random, so the size of the group under the click is noted rather than assumed.
    const int nSelected = panel().m_pBubbleSelector->GetCount();
    const CRect rcMenu = panel().m_rcMenu;
    PopupAnswer popup(0);
    panel().OnRButtonDown(0, CPoint(100, 100));                        // on the board
    panel().OnRButtonDown(0, CPoint(rcMenu.left - 1, rcMenu.top + 8)); // just left of the text
    EXPECT_EQ(popup.shown.size(), 0u);
    EXPECT_EQ(panel().m_pBubbleSelector->GetCount(), nSelected) << "the selection stays";

    panel().OnRButtonDown(0, CPoint(rcMenu.left + 8, rcMenu.top + 8));
    // The left and top edges belong to the rectangle: the corner itself opens the menu, while one
    // pixel further left did not.
    panel().OnLButtonDown(0, rcMenu.TopLeft());
    ASSERT_EQ(popup.shown.size(), 2u);
    EXPECT_EQ(panel().m_pBubbleSelector->GetCount(), nSelected)
        << "the click never reached the board";
    // Placed with its bottom-left corner at the click point, on the screen.
    CPoint pt = rcMenu.TopLeft();
    // The popup takes screen coordinates but the click came in client ones. Entry 1 is the left
    // click, made exactly at this corner.
    panel().ClientToScreen(&pt);
    EXPECT_EQ(popup.shown[1].ptScreen, pt);
    EXPECT_EQ(popup.shown[1].nFlags, static_cast<UINT>(TPM_LEFTALIGN | TPM_BOTTOMALIGN));
}

TEST_F(PanelMenuTest, MarksFollowTheStateEachTimeItOpens) {
    // First on a fresh panel: 3D, no background sound, the standard type.
    PopupAnswer popup(0);
    panel().OnLButtonDown(0, CPoint(200, 280));
    ASSERT_EQ(popup.shown.size(), 1u);
    // Refers into the popup's list, so it is read only before the menu opens again and adds to
    // that list.
    const auto& first = popup.shown[0];
    EXPECT_TRUE(first.Checked(ID_SHOW_3D));
    EXPECT_TRUE(first.Checked(ID_BACKGROUND_SOUND_OFF));
    EXPECT_TRUE(first.Checked(ID_MOVING_STANDARD));
    for (UINT id : {ID_MOVING_CONTINUING, ID_MOVING_MOVING, ID_MOVING_BIG_MOVING, ID_UNDO})
        EXPECT_FALSE(first.Checked(id)) << id;
    EXPECT_FALSE(first.Enabled(ID_UNDO)) << "nothing to undo yet";
    EXPECT_TRUE(first.Enabled(ID_APP_EXIT));

    // The fields are changed behind the menu's back, so the marks can only be right if they are
    // taken from the panel at each opening.
    panel().m_bShow3D = 0;
    panel().m_bBackgroundSoundOff = 0;
    panel().m_nMovingType = MovingTypeBigMoving;
    panel().m_pUndoManager->PushScene(CBubble2DArray(panel().m_pBubbles, 12, 13), 2);
    panel().OnRButtonDown(0, CPoint(200, 280));
    const auto& second = popup.shown[1];
    EXPECT_FALSE(second.Checked(ID_SHOW_3D));
    EXPECT_FALSE(second.Checked(ID_BACKGROUND_SOUND_OFF));
    EXPECT_FALSE(second.Checked(ID_MOVING_STANDARD));
    EXPECT_TRUE(second.Checked(ID_MOVING_BIG_MOVING));
    EXPECT_TRUE(second.Enabled(ID_UNDO));
}

TEST_F(PanelMenuTest, EachSwitchAndTheMovingTypes) {
    // Each call sets up its own answer, clicks the menu text once and drops the answer on return,
    // so one choice cannot leak into the next.
    auto choose = [&](UINT id) {
        PopupAnswer popup(id);
        panel().OnLButtonDown(0, CPoint(200, 280));
    };
    choose(ID_SHOW_3D);
    EXPECT_EQ(panel().m_bShow3D, 0);
    choose(ID_SHOW_3D);
    EXPECT_EQ(panel().m_bShow3D, 1) << "twice gives the look back";

    choose(ID_BACKGROUND_SOUND_OFF);
    EXPECT_EQ(panel().m_bBackgroundSoundOff, 0);
    choose(ID_BACKGROUND_SOUND_OFF);
    EXPECT_EQ(panel().m_bBackgroundSoundOff, 1);

    const auto board = ztest::Picture(panel());
    // A score other than 0, so that a type change which restarted the game would be noticed.
    panel().m_nScore = 8;
    // Counts down because a fresh panel is already on the standard type; starting at the far end
    // makes the first choice a real change. The ids are consecutive, so the distance from the
    // standard id is the type's value. The unsigned counter ends the loop at one below the
    // standard id, which therefore must not be 0.
    for (UINT id = ID_MOVING_BIG_MOVING; id >= ID_MOVING_STANDARD; --id) {
        choose(id);
        EXPECT_EQ(panel().m_nMovingType, static_cast<int>(id - ID_MOVING_STANDARD));
        choose(id); // already current: nothing changes
        EXPECT_EQ(panel().m_nMovingType, static_cast<int>(id - ID_MOVING_STANDARD));
    }
    EXPECT_EQ(ztest::Picture(panel()), board) << "the game goes on as it was";
    EXPECT_EQ(panel().m_nScore, 8);

    // Undo chosen with nothing to take back is harmless.
    choose(ID_UNDO);
    EXPECT_EQ(ztest::Picture(panel()), board);
    EXPECT_EQ(panel().m_nScore, 8);
}

TEST_F(PanelMenuTest, ANewGameClickAsksBeforeTheBoardClick) {
    // Answering no keeps the board, so the comparison below also shows that the click did not go
    // on to the board.
    ztest::MessageBoxAnswer answer(IDNO);
    const auto board = ztest::Picture(panel());
    panel().OnLButtonDown(0, CPoint(0, 272));
    EXPECT_EQ(answer.asked.size(), 1u);
    EXPECT_EQ(ztest::Picture(panel()), board);
    // Just below the text is the feet zone's board click: no question.
    panel().OnLButtonDown(0, CPoint(0, 290));
    // Still one question: the text starts at y 272 and is at most 18 pixels high, so its exclusive
    // bottom is no lower than 290 and the click misses it.
    EXPECT_EQ(answer.asked.size(), 1u);
}

// Does without the fixture, whose SetUp measures the buttons. Here both rectangles are still
// empty, and an empty rectangle contains no point, not even (0, 0).
TEST(PanelBeforePaintTest, NoClickIsAButtonClickBeforeTheFirstPaint) {
    PrivateStore store;
    PanelHost host;
    host.Panel().NewGame(FALSE);
    ztest::MessageBoxAnswer answer(IDYES);
    PopupAnswer popup(0);
    for (CPoint pt : {CPoint(0, 0), CPoint(0, 300), CPoint(218, 300)})
        host.Panel().OnLButtonDown(0, pt);
    EXPECT_EQ(answer.asked.size(), 0u);
    EXPECT_EQ(popup.shown.size(), 0u);
}
