/*
 * Exercises the functions that judge, search and refill a row-major array of cells. Boards come
 * from text pictures, and the Board object owns the cells, so a refill through the bare pointer
 * shows up in the board itself. Refill colours are drawn from the C library's generator, which the
 * refill test seeds twice to predict them.
 */
#include "board/boardquery.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "board/boardpicture.h"
#include "platform/base/trace.h"

namespace {

using boardtest::Board;
using boardtest::Picture;
using boardtest::Rows;

// A pair counts only along an edge. In {"bac", "cab", "abc"}, column 1 holds a in rows 0 and 1, so
// the game goes on; in {"ab", "ba"} every edge joins an a to a b, so it is over.
TEST(IsGameOver, OverExactlyWhenNoTwoEdgeNeighboursShareAColour) {
    const struct {
        Rows board;
        BOOL bOver;
    } cases[] = {
        {{"ab", "ba"}, TRUE},  // only corner neighbours match
        {{"ab", "ab"}, FALSE}, // one vertical pair
        {{"abc", "bca", "cab"}, TRUE},
        {{"bac", "cab", "abc"}, FALSE},
        {{"a.a"}, TRUE}, // an empty cell between them parts them
        {{"Aa"}, FALSE}, // a selected bubble still counts as a bubble
        {{"...", "..."}, TRUE},
        {{"..b", "..a", "bcb"}, TRUE},
        {{"..b", ".ab", "bca"}, FALSE}, // the pair is in the right column
        {{"bca", "abc", "ccb"}, FALSE}, // the pair is in the bottom row
    };
    for (const auto& c : cases) {
        Board board(c.board);
        EXPECT_EQ(IsGameOver(board.Cells(), board.Width(), board.Height()), c.bOver)
            << board.Picture();
    }
}

TEST(IsGameOver, AStaleColourInAnEmptyCellIsNoPartner) {
    Board board({"ab"});
    board.At(1, 0)->m_nState = BUBBLE_EMPTY;
    // Colour 0 is the neighbour's colour too, so a check that compared colours without looking at
    // the state would find a pair here.
    board.At(1, 0)->m_nColor = 0;
    EXPECT_TRUE(IsGameOver(board.Cells(), board.Width(), board.Height()));
}

TEST(IsColumnEmpty, AnySelectedOrNormalBubbleMakesAColumnNonEmpty) {
    Board board({"..a", ".B.", "..."});
    EXPECT_TRUE(IsColumnEmpty(board.Cells(), 3, 3, 0));
    EXPECT_FALSE(IsColumnEmpty(board.Cells(), 3, 3, 1));
    EXPECT_FALSE(IsColumnEmpty(board.Cells(), 3, 3, 2));
    // Column 1 is in range, so the answer comes from the null cell pointer alone: no cells means
    // an empty column.
    EXPECT_TRUE(IsColumnEmpty(nullptr, 3, 3, 1));
}

TEST(RefillColumn, FillsTheWholeColumnFromTheTopWithTheGeneratorsColours) {
    Board board({"...", "..b", ".Ab"});
    std::srand(1234);
    int nExpected[3];
    // One draw per cell, top row first, taken modulo the number of colours. RefillColumn has to
    // draw in this same order and number, or the colours below no longer match.
    for (int& n : nExpected)
        n = std::rand() % 3;

    // Seeding again restarts the sequence, so the refill sees the same draws as the loop above.
    std::srand(1234);
    RefillColumn(board.Cells(), 3, 3, 0, 3);
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(board.At(0, r)->m_nState, BUBBLE_NORMAL);
        EXPECT_EQ(board.At(0, r)->m_nColor, nExpected[r]) << "row " << r;
    }
    // An untouched copy of the starting picture, to show that the refill of column 0 leaves the
    // states in columns 1 and 2 as they were.
    Board rest({"...", "..b", ".Ab"});
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 1; c < 3; ++c)
            EXPECT_EQ(board.At(c, r)->m_nState, rest.At(c, r)->m_nState);
}

TEST(RefillColumn, WithoutColoursNothingChanges) {
    Board board({".a"});
    zplat::TraceCapture capture;
    RefillColumn(board.Cells(), 2, 1, 0, 0);
    // Column 2 lies past the edge of a board two cells wide. This call and the one with zero
    // colours each trace one failed assertion, hence the count of 2.
    RefillColumn(board.Cells(), 2, 1, 2, 3);
    EXPECT_EQ(board.Picture(), Picture({".a"}));
    EXPECT_EQ(capture.Count("assertion failed"), 2);
}

TEST(BubbleFromPoint, FindsTheBubbleWhoseSquareHoldsThePoint) {
    // Squares: column 0 spans x 1..16, column 1 x 19..34; row 0 spans y 25..40.
    Board board({"aB.", "ccc"}, {0, 24});
    // Neighbouring squares leave a gap of two pixels: column 0 ends at x 16, and column 1 starts
    // at its centre 27 less the radius 8, which is 19. So x 17 and 18 belong to no cell.
    const struct {
        CPoint pt;
        int32_t nCol, nRow; // -1: none
    } cases[] = {
        {{9, 33}, 0, 0},    {{1, 25}, 0, 0},    {{16, 40}, 0, 0},
        {{17, 30}, -1, -1}, {{18, 30}, -1, -1}, {{19, 30}, 1, 0}, // a selected bubble is found too
        {{45, 33}, -1, -1},                                       // an empty cell
        {{45, 51}, 2, 1},   {{0, 0}, -1, -1},
    };
    for (const auto& c : cases) {
        const CBubble* pBubble = BubbleFromPoint(board.Cells(), 3, 2, c.pt);
        if (c.nCol < 0) {
            EXPECT_EQ(pBubble, nullptr) << c.pt.x << "," << c.pt.y;
        } else {
            ASSERT_NE(pBubble, nullptr) << c.pt.x << "," << c.pt.y;
            // The result points into the board's own array, so the address identifies the cell.
            EXPECT_EQ(pBubble, board.At(c.nCol, c.nRow)) << c.pt.x << "," << c.pt.y;
        }
    }
}

} // namespace
