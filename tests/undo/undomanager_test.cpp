/*
 * Plays removals on small boards and takes them back, newest first. Remove stores a snapshot
 * together with the gain of the move, and PopScene writes the cells back, without the selection,
 * and returns that gain. A pop on an empty history returns 0 and leaves the board as it is.
 */
#include "undo/undomanager.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "board/allocfail.h"
#include "board/boardpicture.h"
#include "board/boardquery.h"
#include "board/bubblemovingtool.h"
#include "board/bubbleselector.h"

namespace {

using boardtest::Board;
using boardtest::Picture;
using boardtest::Rows;

// One removal as the game runs it with the vertical tool: select, snapshot with
// the gain, collapse, refill column 0 if asked and it emptied. Returns the gain.
int32_t Remove(Board& board, CUndoManager& history, int32_t nCol, int32_t nRow,
               bool bRefill = false) {
    CBubbleSelector selector;
    SelectGroup(board.Cells(), board.Width(), board.Height(), &selector, board.At(nCol, nRow));
    const int32_t n = selector.GetCount();
    // Three bubbles give 9 - 3 = 6, a pair gives 4 - 2 = 2.
    const int32_t nGain = n * n - n;
    // Has to come before Move, which changes the cells in place. The group is already selected by
    // now, so the snapshot holds it selected and undo has to clear that.
    history.PushScene(board.View(), nGain);
    CBubbleMovingToolV(board.Cells(), board.Width(), board.Height()).Move(nullptr);
    if (bRefill && IsColumnEmpty(board.Cells(), board.Width(), board.Height(), 0))
        RefillColumn(board.Cells(), board.Width(), board.Height(), 0, 3);
    selector.RemoveAll();
    return nGain;
}

TEST(UndoManager, AnEmptyHistoryHasNothingToTakeBack) {
    CUndoManager history;
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.GetCount(), 0);
    Board board({"aB", "ba"});
    EXPECT_EQ(history.PopScene(board.View()), 0);
    EXPECT_EQ(board.Picture(), Picture({"aB", "ba"}));
}

TEST(UndoManager, TwoRemovalsAndTwoUndosGiveBackTheFirstBoard) {
    const Rows start = {"abb", "aab", "cca"};
    Board board(start);
    CUndoManager history;

    EXPECT_EQ(Remove(board, history, 0, 0), 6); // a a a
    const std::string afterFirst = board.Picture();
    // Column 0 keeps only its c. In column 1 the b drops one row onto the c, which joins it to the
    // two in column 2 and makes the next group three.
    EXPECT_EQ(afterFirst, Picture({"..b", ".bb", "cca"}));
    EXPECT_EQ(Remove(board, history, 2, 0), 6); // b b b
    EXPECT_EQ(board.Picture(), Picture({"...", "...", "cca"}));
    EXPECT_EQ(history.GetCount(), 2);

    EXPECT_EQ(history.PopScene(board.View()), 6);
    EXPECT_EQ(board.Picture(), afterFirst);
    EXPECT_EQ(history.PopScene(board.View()), 6);
    EXPECT_EQ(board.Picture(), Picture(start)); // the group is back, not selected
    EXPECT_FALSE(history.CanUndo());

    EXPECT_EQ(history.PopScene(board.View()), 0);
    EXPECT_EQ(board.Picture(), Picture(start));
}

TEST(UndoManager, UndoTakesTheRefilledColumnAwayAgain) {
    const Rows start = {"ab", "ab"};
    Board board(start);
    CUndoManager history;
    std::srand(99);
    // The b pair goes, the a column moves right into column 1, and column 0 is filled anew, so
    // undo must overwrite new bubbles as well as put old ones back.
    Remove(board, history, 1, 0, true); // empties column 0 after the shift
    for (int32_t r = 0; r < 2; ++r)
        EXPECT_EQ(board.At(0, r)->m_nState, BUBBLE_NORMAL) << board.Picture();

    EXPECT_EQ(history.PopScene(board.View()), 2);
    EXPECT_EQ(board.Picture(), Picture(start));
}

TEST(UndoManager, ASnapshotOfAnotherSizeIsDroppedWithoutTouchingTheBoard) {
    Board small({"aa"});
    CUndoManager history;
    history.PushScene(small.View(), 2);
    history.PushScene(CBubble2DArray(), 7); // a board without cells: an empty snapshot

    Board board({"bb", "bb"});
    // Neither snapshot fits the 2 by 2 board, yet each pop uses one up and still returns its gain.
    // The different gains show the order.
    EXPECT_EQ(history.PopScene(board.View()), 7);
    EXPECT_EQ(history.PopScene(board.View()), 2);
    EXPECT_EQ(board.Picture(), Picture({"bb", "bb"}));
    EXPECT_FALSE(history.CanUndo());
}

TEST(UndoManager, ASnapshotThatCannotBeCopiedIsNotRecorded) {
    Board board({"aa"});
    CUndoManager history;
    {
        // The inner block ends the failure, so the second push can succeed.
        boardtest::FailAllocation fail(1);
        history.PushScene(board.View(), 2);
    }
    // Unlike the board without cells above, which is recorded as an empty snapshot, a failed copy
    // leaves no entry at all.
    EXPECT_FALSE(history.CanUndo());
    history.PushScene(board.View(), 2);
    EXPECT_EQ(history.GetCount(), 1);
}

} // namespace
