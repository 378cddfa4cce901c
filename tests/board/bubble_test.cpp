/*
 * Pins down the single cell and the array view over a board: the rectangle a cell covers, what a
 * copy carries over, which states hold a bubble, and how column and row become an index. The view
 * tests run on cells owned by a Board and compare addresses, since the view hands out pointers
 * into that array. The last test checks the text-picture helper that the other board tests build
 * on.
 */
#include "board/bubble.h"

#include <gtest/gtest.h>

#include "board/boardpicture.h"

namespace {

// Gives the geometry fields and the colour values that all differ, so a copy that skips a field or
// swaps two of them fails the comparison. The state is the caller's choice.
CBubble MakeCell(int32_t nState) {
    CBubble bubble;
    bubble.m_nCol = 3;
    bubble.m_nRow = 4;
    bubble.m_nOffsetX = 5;
    bubble.m_nOffsetY = 6;
    bubble.m_nCenterX = 7;
    bubble.m_nCenterY = 8;
    bubble.m_nRadius = 9;
    bubble.m_nState = nState;
    bubble.m_nColor = 2;
    return bubble;
}

TEST(Bubble, GetRectIsTheSquareAroundTheCentreAndExcludesItsFarEdges) {
    CBubble bubble;
    bubble.m_nOffsetX = 0;
    bubble.m_nOffsetY = 24;
    bubble.m_nCenterX = 9;
    bubble.m_nCenterY = 9;
    bubble.m_nRadius = 8;
    // Offset plus centre gives 9 and 33; the radius 8 on both sides gives 1 to 17 and 25 to 41.
    // The far edges are exclusive, so (16, 40) is the last pixel inside.
    const CRect rc = bubble.GetRect();
    EXPECT_EQ(rc, CRect(1, 25, 17, 41));
    EXPECT_TRUE(rc.PtInRect({16, 40}));
    EXPECT_TRUE(rc.PtInRect({1, 25}));
    EXPECT_FALSE(rc.PtInRect({17, 30}));
    EXPECT_FALSE(rc.PtInRect({10, 41}));

    // A negative radius still gives a well-formed square.
    bubble.m_nRadius = -8;
    // Taken literally, 9 - (-8) = 17 would be the left edge and 1 the right; the expected
    // rectangle has them in order.
    EXPECT_EQ(bubble.GetRect(), CRect(1, 25, 17, 41));
}

TEST(Bubble, CopyFromTakesEveryFieldAndUnselectsOnlyWhenAsked) {
    struct Case {
        int32_t nSrcState;
        int nForm; // 1: one argument; 0 or 2: two arguments with flag 0 or 1
        int32_t nExpected;
    };
    const Case cases[] = {
        {BUBBLE_SELECTED, 1, BUBBLE_SELECTED}, {BUBBLE_SELECTED, 0, BUBBLE_SELECTED},
        {BUBBLE_SELECTED, 2, BUBBLE_NORMAL},   {BUBBLE_NORMAL, 2, BUBBLE_NORMAL},
        {BUBBLE_EMPTY, 2, BUBBLE_EMPTY},       {BUBBLE_EMPTY, 1, BUBBLE_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source state " << c.nSrcState << ", form " << c.nForm);
        const CBubble src = MakeCell(c.nSrcState);
        CBubble dst;
        if (c.nForm == 1)
            dst.CopyFrom(&src);
        else
            dst.CopyFrom(&src, c.nForm == 2 ? TRUE : FALSE);
        // The state is left out here because unselecting may change it; the next check compares it
        // with the table.
        boardtest::ExpectSameCell(dst, src, false);
        EXPECT_EQ(dst.m_nState, c.nExpected);
    }
}

TEST(Bubble, CopyFromNullLeavesTheCellAlone) {
    CBubble dst = MakeCell(BUBBLE_SELECTED);
    dst.CopyFrom(nullptr);
    dst.CopyFrom(nullptr, TRUE);
    // The cell already holds known values, so an overwrite or a reset by either form of the call
    // would show.
    boardtest::ExpectSameCell(dst, MakeCell(BUBBLE_SELECTED), false);
    EXPECT_EQ(dst.m_nState, BUBBLE_SELECTED);
}

TEST(Bubble, OnlyNormalAndSelectedHoldABubble) {
    EXPECT_TRUE(CBubble::IsBubbleState(BUBBLE_NORMAL));
    EXPECT_TRUE(CBubble::IsBubbleState(BUBBLE_SELECTED));
    // Membership is by exact value: numbers on either side of the two bubble states are refused as
    // well.
    for (int32_t nState : {BUBBLE_EMPTY + 0, 2, -2, 100})
        EXPECT_FALSE(CBubble::IsBubbleState(nState)) << nState;
}

TEST(Bubble2DArray, GetAtReachesColumnPlusRowTimesWidthAndNothingOutside) {
    boardtest::Board board(4, 3);
    const CBubble2DArray view = board.View();
    EXPECT_EQ(view.GetWidth(), 4);
    EXPECT_EQ(view.GetHeight(), 3);
    EXPECT_EQ(view.GetAt(0, 0), board.Cells());
    // Two columns plus one row of four cells is index 6; the last cell is 3 + 2 * 4 = 11.
    EXPECT_EQ(view.GetAt(2, 1), board.Cells() + 6);
    EXPECT_EQ(view.GetAt(3, 2), board.Cells() + 11);
    // Each coordinate needs its own range check: (4, 0) computes to index 4, which is inside the
    // array but is really the first cell of row 1.
    for (auto [x, y] : {std::pair{4, 0}, {0, 3}, {4, 3}, {-1, 0}, {0, -1}})
        EXPECT_EQ(view.GetAt(x, y), nullptr) << x << "," << y;
}

TEST(Bubble2DArray, AViewWithoutCellsOrSizeAnswersNullEverywhere) {
    boardtest::Board board(2, 2);
    const CBubble2DArray views[] = {
        CBubble2DArray(),
        CBubble2DArray(nullptr, 2, 2),
        CBubble2DArray(board.Cells(), 0, 2),
        CBubble2DArray(board.Cells(), 2, 0),
        CBubble2DArray(board.Cells(), -2, 2),
    };
    // The coordinates would all be valid in a 2 by 2 board, so each null comes from the view's
    // missing cells or its zero or negative size.
    for (const CBubble2DArray& view : views)
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(view.GetAt(x, y), nullptr);
}

TEST(BoardPicture, CellsGetTheGameGeometryAndPrintBack) {
    const boardtest::Board board({"a.b", "AbC"}, {5, 24});
    EXPECT_EQ(board.Picture(), "\na.b\nAbC");
    // Index 4 of the row-major array, column 1 of row 1. Its centre is 18 + 9 = 27 from the
    // corner, so with radius 8 the square runs from 19 to 35 on both axes, plus the corner's 5 and
    // 24.
    const CBubble& cell = board.Cells()[1 + 1 * 3];
    EXPECT_EQ(cell.m_nCol, 1);
    EXPECT_EQ(cell.m_nRow, 1);
    EXPECT_EQ(cell.GetRect(), CRect(5 + 19, 24 + 19, 5 + 35, 24 + 35));
}

} // namespace
