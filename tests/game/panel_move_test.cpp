// Clicks on the board: selecting, removing with its score, the four moving
// types with their refills, and the end of a game.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <string>
#include <vector>

#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "support/panelhost.h"
#include "undo/undomanager.h"

using ztest::Anchored;
using ztest::ClickCell;
using ztest::PanelHost;
using ztest::Picture;
using ztest::PrivateStore;
using ztest::SetPicture;
using ztest::Show;

namespace {

// A board full of colour c with the given bottom rows laid over its bottom-right
// corner: plenty of moves are left, so removals never end the game.
std::vector<std::string> OnFiller(const std::vector<std::string>& bottom) {
    std::vector<std::string> rows(13, std::string(12, 'c'));
    for (size_t i = 0; i < bottom.size(); ++i) {
        std::string& row = rows[13 - bottom.size() + i];
        row.replace(12 - bottom[i].size(), bottom[i].size(), bottom[i]);
    }
    return rows;
}

int CountBubbles(const CZumplingPanel& panel) {
    int n = 0;
    for (int i = 0; i < panel.m_nCols * panel.m_nRows; ++i)
        n += panel.m_pBubbles[i].HasBubble() ? 1 : 0;
    return n;
}

class PanelMoveTest : public testing::Test {
protected:
    void SetUp() override { panel().NewGame(FALSE); }
    CZumplingPanel& panel() { return m_host.Panel(); }
    int Selected() { return panel().m_pBubbleSelector ? panel().m_pBubbleSelector->GetCount() : 0; }

    PrivateStore m_store;
    PanelHost m_host;
};

} // namespace

TEST_F(PanelMoveTest, RemovalScoresNTimesNMinusN) {
    struct Case {
        std::vector<std::string> bottom;
        int col;
        int n;
        int gain;
    } cases[] = {
        {{"baab"}, 9, 2, 2},
        {{"baaaaab"}, 6, 5, 20},
        {{"bab", "aab", "bab"}, 10, 4, 12},
    };
    for (const Case& c : cases) {
        SetPicture(panel(), OnFiller(c.bottom));
        panel().m_nScore = 100;
        ClickCell(panel(), c.col, 12);
        ASSERT_EQ(Selected(), c.n) << Show(Picture(panel()));
        ClickCell(panel(), c.col, 12);
        EXPECT_EQ(panel().m_nScore, 100 + c.gain);
        EXPECT_EQ(Selected(), 0);
        EXPECT_EQ(CountBubbles(panel()), 156 - c.n);
    }
}

TEST_F(PanelMoveTest, AGroupOfOneIsReselectedAndNeverRemoved) {
    SetPicture(panel(), OnFiller({"bab"}));
    for (int i = 0; i < 3; ++i) {
        ClickCell(panel(), 10, 12);
        EXPECT_EQ(Selected(), 1);
        EXPECT_EQ(panel().m_pBubbles[12 * 12 + 10].m_nState, BUBBLE_SELECTED);
    }
    EXPECT_EQ(panel().m_nScore, 0);
    EXPECT_EQ(CountBubbles(panel()), 156);
}

TEST_F(PanelMoveTest, ClicksInTheGapsAndJustOutsideAGroupRemoveIt) {
    // The pair at columns 9 and 10 of the bottom row: squares x 163..178 and
    // 181..196, y 248..263 (corner at y 31). No point below lies in a square.
    struct Case {
        const char* what;
        CPoint pt;
        bool removes;
    } cases[] = {
        {"gap between the two", {179, 257}, true},
        {"other pixel of the gap", {180, 257}, true},
        {"one pixel left of the group", {162, 257}, true},
        {"two pixels left of the group", {161, 257}, false},
        {"one pixel below", {170, 264}, true},
        {"one pixel above", {170, 247}, true},
        {"two pixels above", {170, 246}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPicture(panel(), OnFiller({"baab"}));
        panel().m_nScore = 0;
        // With nothing selected, the same point finds no bubble.
        panel().OnLButtonDown(0, c.pt);
        EXPECT_EQ(Selected(), 0) << "the point lies outside every square";
        ClickCell(panel(), 9, 12);
        ASSERT_EQ(Selected(), 2);
        panel().OnLButtonDown(0, c.pt);
        EXPECT_EQ(panel().m_nScore, c.removes ? 2 : 0);
    }
}

TEST_F(PanelMoveTest, AClickOnAnEmptySpotDropsTheSelection) {
    SetPicture(panel(), Anchored(panel(), {"aa", "bb", "aa"}));
    ClickCell(panel(), 10, 11);
    ASSERT_EQ(Selected(), 2);
    ClickCell(panel(), 0, 0);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Picture(panel()), Anchored(panel(), {"aa", "bb", "aa"}));
}

TEST_F(PanelMoveTest, StandardTypeClosesColumnsAndAddsNothing) {
    SetPicture(panel(), Anchored(panel(), {"b", "ab", "aab"}));
    ClickCell(panel(), 10, 12);
    ClickCell(panel(), 10, 12);
    EXPECT_EQ(Picture(panel()), Anchored(panel(), {"b", "b", "b"})) << Show(Picture(panel()));
    EXPECT_EQ(panel().m_nScore, 6);
}

TEST_F(PanelMoveTest, ContinuingTypeRefillsOnlyColumnZero) {
    panel().m_nMovingType = MovingTypeContinuing;
    // Columns 0 and 1 hold one group; removing it empties both, and only
    // column 0 gets new bubbles: all 13 of them.
    std::vector<std::string> rows(13, std::string(12, '.'));
    for (int r = 0; r < 13; ++r)
        rows[r] = "aa" + std::string(10, (r % 2) ? 'b' : 'c');
    SetPicture(panel(), rows);
    ClickCell(panel(), 0, 0);
    ASSERT_EQ(Selected(), 26);
    ClickCell(panel(), 0, 0);
    const auto after = Picture(panel());
    for (int r = 0; r < 13; ++r) {
        EXPECT_NE(after[r][0], '.') << Show(after);
        EXPECT_EQ(after[r][1], '.') << "only column 0 is refilled" << Show(after);
        EXPECT_EQ(after[r].substr(2), rows[r].substr(2));
    }
    EXPECT_EQ(panel().m_nScore, 26 * 26 - 26);
}

TEST_F(PanelMoveTest, BigMovingRefillGivesEveryRowOneBubbleLeftOfItsRun) {
    panel().m_nMovingType = MovingTypeBigMoving;
    // Removing the a group leaves runs of 3, 3 and 5 bubbles; column 0 is
    // empty, so it is refilled and every row gains one bubble.
    SetPicture(panel(), Anchored(panel(), {"bbb", "aaacbc", "acbcbc"}));
    ClickCell(panel(), 6, 12);
    ASSERT_EQ(Selected(), 4);
    ClickCell(panel(), 6, 12);
    const auto after = Picture(panel());
    for (int r = 0; r < 13; ++r) {
        const auto run = static_cast<int>(12 - after[r].find_last_of('.') - 1);
        const int expected = (r == 10) ? 4 : (r == 11) ? 4 : (r == 12) ? 6 : 1;
        EXPECT_EQ(run, expected) << "row " << r << Show(after);
        EXPECT_EQ(after[r].find('.'), 0u) << "no bubble floats" << Show(after);
    }
}

TEST_F(PanelMoveTest, MovingTypesWithoutRefillNeverAddBubbles) {
    for (int type : {MovingTypeStardard, MovingTypeMoving}) {
        SCOPED_TRACE(type);
        panel().NewGame(FALSE);
        panel().m_nMovingType = type;
        SetPicture(panel(), OnFiller({"aab"}));
        ClickCell(panel(), 10, 12);
        ClickCell(panel(), 10, 12);
        ASSERT_GT(panel().m_nScore, 0);
        EXPECT_EQ(CountBubbles(panel()), 156 - 2);
    }
}

TEST_F(PanelMoveTest, RemovingTheLastBubblesEndsTheGameAndDealsANewBoard) {
    SetPicture(panel(), Anchored(panel(), {"aa"}));
    panel().m_nScore = 40;
    ClickCell(panel(), 11, 12);
    ClickCell(panel(), 11, 12);
    EXPECT_EQ(panel().m_nScore, 0);
    EXPECT_EQ(panel().m_nBestScores[MovingTypeStardard], 42);
    EXPECT_EQ(CountBubbles(panel()), 156) << "a full new board at once";
    EXPECT_FALSE(panel().m_pUndoManager->CanUndo()) << "a finished game cannot be undone";
}

TEST_F(PanelMoveTest, AGameEndUpdatesOnlyTheBestOfTheTypeItWasPlayedIn) {
    struct Case {
        const char* what;
        int bests[4];
        int paintedMax;
        int type;
        int score;
        int expected[4];
    } cases[] = {
        {"below the best", {50, 1, 2, 3}, 50, MovingTypeStardard, 10, {50, 1, 2, 3}},
        {"above the best", {50, 1, 2, 3}, 50, MovingTypeStardard, 70, {72, 1, 2, 3}},
        // The last paint showed type 0's 100; the game ends in type 2 with 12:
        // type 2 keeps its own best of 20, not type 0's.
        {"type changed, below", {100, 1, 20, 3}, 100, MovingTypeMoving, 10, {100, 1, 20, 3}},
        {"type changed, above", {100, 1, 20, 3}, 100, MovingTypeMoving, 30, {100, 1, 32, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::copy(std::begin(c.bests), std::end(c.bests), panel().m_nBestScores);
        panel().m_nMaxScore = c.paintedMax;
        panel().m_nMovingType = c.type;
        SetPicture(panel(), Anchored(panel(), {"aa"}));
        panel().m_nScore = c.score;
        ClickCell(panel(), 11, 12);
        ClickCell(panel(), 11, 12);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(panel().m_nBestScores[i], c.expected[i]) << "type " << i;
    }
}

TEST_F(PanelMoveTest, UndoBringsBackTheGroupAndTakesTheRefillAway) {
    panel().m_nMovingType = MovingTypeContinuing;
    const auto rows = Anchored(panel(), {"cccccccccccb", "aacbcbcbcbcb"});
    SetPicture(panel(), rows);
    panel().m_nScore = 1;
    ClickCell(panel(), 0, 12);
    ClickCell(panel(), 0, 12);
    ASSERT_EQ(panel().m_nScore, 3);
    ASSERT_EQ(panel().m_pUndoManager->GetCount(), 1);
    panel().m_nMovingType = MovingTypeMoving; // a change of type does not matter
    ClickCell(panel(), 5, 12);                // a selection on show is dropped
    panel().OnUndo();
    EXPECT_EQ(Picture(panel()), rows) << Show(Picture(panel()));
    EXPECT_EQ(panel().m_nScore, 1);
    EXPECT_EQ(Selected(), 0);
    // Nothing left to take back: harmless, and the score never goes below 0.
    ClickCell(panel(), 5, 12);
    panel().OnUndo();
    EXPECT_EQ(Picture(panel()), rows) << "no cell stays selected" << Show(Picture(panel()));
    EXPECT_EQ(panel().m_nScore, 1);
}

TEST_F(PanelMoveTest, UndoNeverTakesTheScoreBelowZero) {
    SetPicture(panel(), OnFiller({"baaab"}));
    ClickCell(panel(), 8, 12);
    ClickCell(panel(), 8, 12);
    ASSERT_EQ(panel().m_nScore, 6);
    panel().m_nScore = 4;
    panel().OnUndo();
    EXPECT_EQ(panel().m_nScore, 0);
}

namespace {
std::vector<std::string> g_inputLines;
void KeepInputLine(QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
    if (ctx.category && std::string(ctx.category) == "zumpling.input")
        g_inputLines.push_back(msg.toStdString());
}
} // namespace

// Each press the board takes is traced, when the trace is on, with where it
// fell, the ball under it and the group it selected; the trace is off unless
// switched on.
TEST_F(PanelMoveTest, PressesAreTracedOnlyWhenTheInputTraceIsOn) {
    SetPicture(panel(), OnFiller({"baaab"}));
    const QtMessageHandler old = qInstallMessageHandler(KeepInputLine);
    g_inputLines.clear();
    ClickCell(panel(), 8, 12);
    EXPECT_TRUE(g_inputLines.empty()) << g_inputLines.front();

    QLoggingCategory::setFilterRules(QStringLiteral("zumpling.input=true"));
    ClickCell(panel(), 5, 12); // (the filler's colour, one big group)
    ClickCell(panel(), 8, 12);
    ClickCell(panel(), 8, 12);
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(old);

    ASSERT_EQ(g_inputLines.size(), 3u);
    const CBubble& cell = panel().m_pBubbles[12 * 12 + 8];
    const std::string at = "left press at (" + std::to_string(cell.m_nOffsetX + cell.m_nCenterX) +
                           ", " + std::to_string(cell.m_nOffsetY + cell.m_nCenterY) + "): ";
    EXPECT_NE(g_inputLines[0].find("ball at column 5, row 12"), std::string::npos)
        << g_inputLines[0];
    EXPECT_NE(g_inputLines[1].find(at + "ball at column 8, row 12, colour "), std::string::npos)
        << g_inputLines[1];
    EXPECT_NE(g_inputLines[1].find(": a group of 3 selected"), std::string::npos)
        << g_inputLines[1];
    EXPECT_NE(g_inputLines[2].find(at + "the group of 3 removed"), std::string::npos)
        << g_inputLines[2];
}
