/*
 * Runs the three moving tools on small boards and compares the resulting pictures. The vertical
 * tool drops selected bubbles, lets the rest fall and closes empty columns; the horizontal one
 * packs each row to the right; the combined one does the fall first and then the row slide. The
 * tools change the caller's cells in place, so the Board must outlive the tool and is read back
 * afterwards. Two further tests cover a failed allocation of a working list and tools without
 * cells or size.
 */
#include "board/bubblemovingtool.h"

#include <gtest/gtest.h>

#include "board/allocfail.h"
#include "board/boardpicture.h"

namespace {

using boardtest::Board;
using boardtest::Picture;
using boardtest::Rows;

// One move as two pictures, the board before and after it; szWhat names the case when it fails.
struct MoveCase {
    const char* szWhat;
    Rows before;
    Rows after;
};

// Runs one whole move of the given tool on a fresh board and returns the picture. The result is
// read from the board because the tool works directly on its cells.
template <class Tool> std::string MoveWith(const Rows& rows) {
    Board board(rows);
    Tool tool(board.Cells(), board.Width(), board.Height());
    tool.Move(nullptr);
    return board.Picture();
}

// The surviving columns pack against the right edge, so the gaps gather on the left. In {"aB.",
// "bBc"}, column 1 is selected throughout and vanishes, column 0 takes its place and column 2
// stays, giving {".a.", ".bc"}.
TEST(MovingToolV, MoveDropsTheGroupAndClosesEmptiedColumnsTowardsTheLeft) {
    const MoveCase cases[] = {
        {"selected cells vanish and what is above falls in order",
         {".", ".", "c", "B", "b", "A", "a"},
         {".", ".", ".", ".", "c", "b", "a"}},
        {"a board without selection and with empty columns on the left stays",
         {"...b", ".cab"},
         {"...b", ".cab"}},
        {"a wholly selected column is closed and column 0 ends empty",
         {"aB.", "bBc"},
         {".a.", ".bc"}},
        {"two emptied columns apart are both closed, the rest keeps its order",
         {"aAcBd", "bAdBe"},
         {"..acd", "..bde"}},
        {"two adjacent emptied columns are both closed", {"aABc", "bABd"}, {"..ac", "..bd"}},
        {"the column the group reached third from the right is still collapsed",
         {"abAA", "cAAA"},
         {"..a.", "..cb"}},
        {"a board emptied entirely ends all empty", {"AA", "AA"}, {"..", ".."}},
        {"an empty column between bubble columns is closed", {"a.b", "a.b"}, {".ab", ".ab"}},
    };
    for (const MoveCase& c : cases)
        EXPECT_EQ(MoveWith<CBubbleMovingToolV>(c.before), Picture(c.after)) << c.szWhat;
}

TEST(MovingToolV, ColumnOperationsCopyOnlyStateAndColour) {
    Board board({"ab.", "aBc"});
    CBubbleMovingToolV tool(board.Cells(), 3, 2);
    EXPECT_FALSE(tool.IsColumnEmpty(1)); // a selected bubble is a bubble
    EXPECT_TRUE(tool.IsColumnEmpty(3));  // past the edge: no cell holds one

    // The source column comes first, then the destination. The selected state travels with the
    // colour: b over B replaces the empty cell and the c in column 2.
    tool.CopyColumn(1, 2);
    EXPECT_EQ(board.Picture(), Picture({"abb", "aBB"}));
    EXPECT_EQ(board.At(2, 1)->m_nCol, 2); // the cell stays where it is
    EXPECT_EQ(board.At(2, 1)->m_nCenterX, 2 * 18 + 9);

    // Only the state changes. Both cells of column 0 keep colour 0, so they turn from a to A.
    tool.SetColumnState(0, BUBBLE_SELECTED);
    EXPECT_EQ(board.Picture(), Picture({"Abb", "ABB"}));
    tool.SetColumnState(0, BUBBLE_EMPTY);
    EXPECT_TRUE(tool.IsColumnEmpty(0));
    EXPECT_EQ(board.At(0, 0)->m_nColor, 0); // colours stay behind in empty cells
}

TEST(MovingToolV, ShiftColumnsRightMovesTheColumnsOnTheLeftAndEmptiesColumn0) {
    const struct {
        int32_t nCol;
        Rows after;
    } cases[] = {
        {0, {".bc", ".ef"}},
        {1, {".ac", ".df"}},
        {2, {".ab", ".de"}},
    };
    for (const auto& c : cases) {
        Board board({"abc", "def"});
        // The given column is overwritten by its left neighbour and so on down to column 0, while
        // columns to its right stay. From column 1, a moves over b and c stays, giving ".ac"; from
        // column 0 there is nothing to move and it is just emptied.
        CBubbleMovingToolV(board.Cells(), 3, 2).ShiftColumnsRight(c.nCol);
        EXPECT_EQ(board.Picture(), Picture(c.after)) << "from column " << c.nCol;
    }
}

// Nothing falls here: each row is packed on its own, so in {"a.b", "c..", "..d"} the c slides
// along row 1 although the cell below it is free.
TEST(MovingToolH, RowPassPacksTheNormalBubblesAgainstTheRightEdge) {
    const MoveCase cases[] = {
        {"gaps close and the order stays", {"a.b.c"}, {"..abc"}},
        {"a selected bubble drops out", {"aBb"}, {".ab"}},
        {"a full row stays", {"abc"}, {"abc"}},
        {"an empty row stays", {"..."}, {"..."}},
        {"every row is slid", {"a.b", "c..", "..d"}, {".ab", "..c", "..d"}},
    };
    for (const MoveCase& c : cases)
        EXPECT_EQ(MoveWith<CBubbleMovingToolH>(c.before), Picture(c.after)) << c.szWhat;
}

TEST(MovingToolVH, FallThenSlideMakesAStaircaseAndARefilledColumnSlidesIn) {
    // Columns from the bottom up: c a | d F | F | e b, with F the selected group.
    Board board({"....", "aF.b", "cdFe"});
    CBubbleMovingToolVH tool(board.Cells(), 4, 3);

    // The fall alone already removes the group: d stays at the bottom of column 1, and column 2,
    // which held only a selected bubble, becomes empty.
    tool.MoveDown(nullptr);
    // The emptied column stays in place until the bubbles slide.
    EXPECT_EQ(board.Picture(), Picture({"....", "a..b", "cd.e"}));

    // Rows close up separately, so the empty column 2 is filled by a, c and d each moving one cell
    // to the right.
    tool.MoveRight(nullptr);
    EXPECT_EQ(board.Picture(), Picture({"....", "..ab", ".cde"}));

    board.Paint({"z   ", "y   ", "x   "}); // column 0 refilled with x, y, z
    // How far a new bubble slides depends on the room in its row: x stays because the bottom row
    // is full, y moves one cell and z moves three.
    tool.MoveRight(nullptr);
    EXPECT_EQ(board.Picture(), Picture({"...z", ".yab", "xcde"}));
}

// Takes the same starting board as the staircase test, so a single Move must end where MoveDown
// followed by MoveRight did.
TEST(MovingToolVH, MoveIsFallThenSlide) {
    EXPECT_EQ(MoveWith<CBubbleMovingToolVH>({"....", "aF.b", "cdFe"}),
              Picture({"....", "..ab", ".cde"}));
}

TEST(MovingTools, AFailedWorkingListLeavesThatColumnOrRowAndTheMoveGoesOn) {
    {
        // The vertical tool starts with the rightmost column.
        Board board({"Aba", "abA"});
        // The count of allocations starts at this construction, and the failure hook stays set
        // until the enclosing block ends. That is why each half of the test has a block of its
        // own.
        boardtest::FailAllocation fail(1);
        CBubbleMovingToolV(board.Cells(), 3, 2).Move(nullptr);
        // Column 2 keeps even its selected A, since its pass was skipped; column 0 still loses its
        // own.
        EXPECT_EQ(board.Picture(), Picture({".ba", "abA"}));
        // One working list per column, the failed one included, so a failure is not tried again.
        EXPECT_EQ(fail.Calls(), 3);
    }
    {
        // Three column passes, then the rows from the bottom: the bottom row fails.
        Board board({"Ab.", "ab.", "cAA"});
        boardtest::FailAllocation fail(3 + 1);
        CBubbleMovingToolVH tool(board.Cells(), 3, 3);
        tool.Move(nullptr);
        // The fall leaves {"...", "ab.", "cb."}. The fourth allocation belongs to the bottom row,
        // which therefore keeps its gap on the right, while the middle row still slides to ".ab".
        EXPECT_EQ(board.Picture(), Picture({"...", ".ab", "cb."}));
    }
}

TEST(MovingTools, AToolWithoutCellsDoesNothing) {
    CBubbleMovingToolV toolV(nullptr, 3, 3);
    toolV.Move(nullptr);
    toolV.ShiftColumnsRight(2);
    EXPECT_TRUE(toolV.IsColumnEmpty(0));
    CBubbleMovingToolH(nullptr, 3, 3).Move(nullptr);
    CBubbleMovingToolVH(nullptr, 3, 3).Move(nullptr);

    // Real cells this time, but a width or height of zero. The selected A must survive, as there
    // is no column or row to work on.
    Board board({"aA"});
    CBubbleMovingToolV(board.Cells(), 0, 1).Move(nullptr);
    CBubbleMovingToolVH(board.Cells(), 2, 0).Move(nullptr);
    EXPECT_EQ(board.Picture(), Picture({"aA"}));
}

} // namespace
