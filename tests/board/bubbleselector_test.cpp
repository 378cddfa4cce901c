/*
 * Checks the flood fill of SelectGroup and the list kept by CBubbleSelector on small boards
 * written as strings, one per row. In a picture a lower-case letter is a normal cell, an
 * upper-case one a selected cell and a dot an empty one. Most tests fill the selector through
 * Select and then compare the cells' states, the list, or both. The selector holds pointers to the
 * board's own cells, so the board has to outlive it.
 */
#include "board/bubbleselector.h"

#include <string>

#include <gtest/gtest.h>

#include "board/boardpicture.h"
#include "platform/base/trace.h"

namespace {

using boardtest::Board;
using boardtest::Picture;
using boardtest::Rows;

// Keeps list order and repeats visible. Reads through every entry, so the list must hold no null.
std::string Listed(const CBubbleSelector& selector) {
    std::string s;
    for (int32_t i = 0; i < selector.GetCount(); ++i) {
        const CBubble* p = selector.GetAt(i);
        s += "(" + std::to_string(p->m_nCol) + "," + std::to_string(p->m_nRow) + ")";
    }
    return s;
}

void Select(Board& board, CBubbleSelector& selector, int32_t nCol, int32_t nRow) {
    SelectGroup(board.Cells(), board.Width(), board.Height(), &selector, board.At(nCol, nRow));
}

TEST(SelectGroup, ARunClickedInTheMiddleIsListedMiddleLeftRightWithATraceEach) {
    Board board({"bbb", "aaa", "bbb"});
    CBubbleSelector selector;
    zplat::TraceCapture capture;
    Select(board, selector, 1, 1);
    EXPECT_EQ(board.Picture(), Picture({"bbb", "AAA", "bbb"}));
    EXPECT_EQ(Listed(selector), "(1,1)(0,1)(2,1)");
    EXPECT_EQ(capture.Lines().size(), 3u) << "a trace line for each cell listed";
}

TEST(SelectGroup, TheFillIsDepthFirstLeftRightUpDown) {
    // From the top left of a square: right first, then down from there, then
    // left along the bottom row: depth first, not ring by ring.
    Board board({"aab", "aab", "bbb"});
    CBubbleSelector selector;
    Select(board, selector, 0, 0);
    EXPECT_EQ(Listed(selector), "(0,0)(1,0)(1,1)(0,1)");

    // A ring is listed once per cell although it can be reached two ways.
    Board ring({"aaa", "aba", "aaa"});
    CBubbleSelector ringSelector;
    Select(ring, ringSelector, 1, 0);
    EXPECT_EQ(ring.Picture(), Picture({"AAA", "AbA", "AAA"}));
    // From (1,0) the fill goes left, down the left side, along the bottom and up the right side.
    // The start's right neighbour (2,0) therefore comes last, already taken when the start looks
    // right.
    EXPECT_EQ(Listed(ringSelector), "(1,0)(0,0)(0,1)(0,2)(1,2)(2,2)(2,1)(2,0)");
}

TEST(SelectGroup, TakesOnlyNormalEdgeNeighboursOfTheColour) {
    struct Case {
        const char* szWhat;
        Rows board;
        int32_t nCol, nRow;
        Rows expected;
    };
    // In the wrap case (1,0) and (0,1) have the indexes 1 and 2 on a board two wide, so stepping
    // by index alone would join them. In "aAa" the selected cell also blocks the way to the last
    // one.
    const Case cases[] = {
        {"a corner-only neighbour leaves a group of one", {"ab", "ba"}, 0, 0, {"Ab", "ba"}},
        {"column 0 does not look past the left edge",
         {"ab.", "abb", "bba"},
         0,
         0,
         {"Ab.", "Abb", "bba"}},
        {"the last row does not look past the bottom edge", {"ba", "aa"}, 1, 1, {"bA", "AA"}},
        {"the right column does not wrap into the next row", {"ba", "ab"}, 1, 0, {"bA", "ab"}},
        {"an already selected cell stays out", {"aAa"}, 0, 0, {"AAa"}},
        {"the start cell is marked whatever its state", {"A.a"}, 0, 0, {"A.a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        Board board(c.board);
        CBubbleSelector selector;
        Select(board, selector, c.nCol, c.nRow);
        EXPECT_EQ(board.Picture(), Picture(c.expected));
    }
}

// A fill that looked at colours alone would cross the gap and list (3,0) too.
TEST(SelectGroup, AnEmptyCellWithAStaleColourNeverJoins) {
    Board board({"aa.a"});
    board.At(2, 0)->m_nColor = 0; // the colour the cell held before it emptied
    CBubbleSelector selector;
    Select(board, selector, 0, 0);
    EXPECT_EQ(board.Picture(), Picture({"AA.a"}));
    EXPECT_EQ(selector.GetCount(), 2);
}

TEST(SelectGroup, NullStartOrNoSelectorDoesNothing) {
    Board board({"aa"});
    CBubbleSelector selector;
    SelectGroup(board.Cells(), 2, 1, &selector, nullptr);
    {
        zplat::TraceCapture capture; // the missing selector is a developer's assertion
        // The start is valid here, so cells marked before the selector is checked would show in
        // the picture below.
        SelectGroup(board.Cells(), 2, 1, nullptr, board.At(0, 0));
        EXPECT_EQ(capture.Count("assertion failed"), 1);
    }
    EXPECT_EQ(board.Picture(), Picture({"aa"}));
    EXPECT_EQ(selector.GetCount(), 0);
}

// States and list are separate: UnselectAll changes only states, RemoveAll only the list. To reset
// both, UnselectAll goes first, because it finds the cells through the list.
TEST(BubbleSelector, ListEditsLeaveStatesAndUnselectLeavesTheList) {
    Board board({"aab"});
    CBubbleSelector selector;
    Select(board, selector, 0, 0);
    EXPECT_EQ(selector.GetAt(0), board.At(0, 0));
    EXPECT_EQ(selector.GetAt(-1), nullptr);
    EXPECT_EQ(selector.GetAt(2), nullptr);

    selector.UnselectAll();
    EXPECT_EQ(board.Picture(), Picture({"aab"}));
    EXPECT_EQ(selector.GetCount(), 2);

    Select(board, selector, 1, 0);
    selector.RemoveAll();
    EXPECT_EQ(selector.GetCount(), 0);
    EXPECT_EQ(board.Picture(), Picture({"AAb"}));
}

// The listed empty cell turns into a bubble, so a list must not be unselected once its cells have
// been emptied.
TEST(BubbleSelector, UnselectAllSetsEveryListedCellNormalWhateverItsState) {
    Board board({".b"});
    CBubbleSelector selector;
    selector.AddTail(board.At(0, 0));
    selector.AddTail(nullptr);
    selector.UnselectAll();
    EXPECT_EQ(board.Picture(), Picture({"ab"}));
}

TEST(BubbleSelector, PtInSelectionWidensEverySquareByOnePixel) {
    // Cell (0, 0) under the corner (0, 24) has the square left 1, top 25, right
    // 17, bottom 41; the group's other cell lies far away.
    Board board({"a..a"}, {0, 24});
    CBubbleSelector selector;
    // The far cell and the null come first, so the search has to go on past both.
    selector.AddTail(board.At(3, 0));
    selector.AddTail(nullptr);
    selector.AddTail(board.At(0, 0));
    // Widened, the square spans 0 to 18 across and 24 to 42 down, right and bottom edges excluded:
    // x = 17 is in, 18 is out.
    const struct {
        CPoint pt;
        BOOL bIn;
    } cases[] = {
        {{0, 30}, TRUE},   {{17, 30}, TRUE},  {{9, 24}, TRUE},  {{9, 41}, TRUE},
        {{-1, 30}, FALSE}, {{18, 30}, FALSE}, {{9, 23}, FALSE}, {{9, 42}, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selector.PtInSelection(c.pt), c.bIn) << c.pt.x << "," << c.pt.y;

    // The answer does not depend on the listed cells' states.
    selector.UnselectAll();
    EXPECT_TRUE(selector.PtInSelection({9, 33}));
}

TEST(BubbleSelector, PtInSelectionOfASingleCellIsAlwaysNo) {
    Board board({"a"}, {0, 24});
    CBubbleSelector selector;
    Select(board, selector, 0, 0);
    ASSERT_EQ(selector.GetCount(), 1);
    EXPECT_FALSE(selector.PtInSelection({9, 33}));
}

TEST(BubbleSelector, GetBottomLeftIsTheSmallestColumnAndTheLargestRow) {
    Board board(8, 10);
    CBubbleSelector selector;
    int32_t nCol = 0, nRow = 0;

    selector.AddTail(board.At(4, 7));
    selector.GetBottomLeft(nCol, nRow);
    EXPECT_EQ(nCol, -1);
    EXPECT_EQ(nRow, -1);

    selector.AddTail(board.At(4, 8));
    selector.AddTail(nullptr);
    selector.AddTail(board.At(5, 8));
    selector.GetBottomLeft(nCol, nRow);
    EXPECT_EQ(nCol, 4);
    EXPECT_EQ(nRow, 8);

    // The two may come from different cells.
    CBubbleSelector diagonal;
    diagonal.AddTail(board.At(6, 9));
    diagonal.AddTail(board.At(2, 1));
    diagonal.GetBottomLeft(nCol, nRow);
    // Column 2 comes from (2,1) and row 9 from (6,9); the cell (2,9) itself is not listed.
    EXPECT_EQ(nCol, 2);
    EXPECT_EQ(nRow, 9);
}

} // namespace
