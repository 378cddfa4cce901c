// Random games on the real board size, checking after every removal what the
// player relies on: the group is gone and nothing else is, nothing is left
// selected or floating, and undo gives back the board as it was.
// Replay a failure with ZUMPLING_PROPERTY_SEED=<the seed it printed>; play more
// games with ZUMPLING_PROPERTY_GAMES=<games per moving type>.

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/boardpicture.h"
#include "board/boardquery.h"
#include "board/bubblemovingtool.h"
#include "board/bubbleselector.h"
#include "undo/undomanager.h"

namespace {

using boardtest::Board;
using Column = std::vector<int32_t>; // colours from the bottom up
using Line = std::vector<int32_t>;   // colours from the left

// Cells lie row by row, column c of row r at c + r * kCols. Row 0 is the top, so kRows - 1 is
// where bubbles come to rest.
constexpr int32_t kCols = 12;
constexpr int32_t kRows = 13;
constexpr int32_t kColors = 3;
// Played at random, a game with refills lasts thousands of moves; in its first
// eighty column 0 is refilled some thirty times.
constexpr int kMaxMoves = 80;

// Vertical closes up whole columns, Combined slides each row by itself. The refill variants put
// new bubbles into column 0 once it is empty.
enum class Sequence { Vertical, VerticalRefill, Combined, CombinedRefill };

// Also names the generated tests, so the strings must differ and hold only letters, digits and
// underscores.
std::string NameOf(Sequence seq) {
    switch (seq) {
    case Sequence::Vertical:
        return "Vertical";
    case Sequence::VerticalRefill:
        return "VerticalRefill";
    case Sequence::Combined:
        return "Combined";
    case Sequence::CombinedRefill:
        return "CombinedRefill";
    }
    return "?";
}

// GoogleTest finds this through the argument's namespace, so it has to stay beside Sequence.
void PrintTo(Sequence seq, std::ostream* os) {
    *os << NameOf(seq);
}

int Games() {
    if (const char* sz = std::getenv("ZUMPLING_PROPERTY_GAMES"))
        return std::atoi(sz);
    return 40;
}

uint32_t BaseSeed() {
    if (const char* sz = std::getenv("ZUMPLING_PROPERTY_SEED"))
        return static_cast<uint32_t>(std::strtoul(sz, nullptr, 10));
    return 20261222u;
}

// The removal exactly as the game runs it for each moving type, after the snapshot.
void Collapse(Board& board, Sequence seq) {
    CBubble* p = board.Cells();
    if (seq == Sequence::Vertical || seq == Sequence::VerticalRefill) {
        CBubbleMovingToolV tool(p, kCols, kRows);
        tool.Move(nullptr);
        // Asked after the move, because packing to the right is what empties column 0.
        if (seq == Sequence::VerticalRefill && IsColumnEmpty(p, kCols, kRows, 0))
            RefillColumn(p, kCols, kRows, 0, kColors);
    } else {
        CBubbleMovingToolVH tool(p, kCols, kRows);
        // Down comes before right: the rows that slide are those the fallen bubbles form, which is
        // how CheckCombined builds its expectation.
        tool.MoveDown(nullptr);
        tool.MoveRight(nullptr);
        if (seq == Sequence::CombinedRefill && IsColumnEmpty(p, kCols, kRows, 0)) {
            RefillColumn(p, kCols, kRows, 0, kColors);
            // The new column stands at the left edge, perhaps with a gap beside it; a second slide
            // joins it to every row's run.
            tool.MoveRight(nullptr);
        }
    }
}

// What stays of every column once the group is gone, left to right.
std::vector<Column> Remaining(const std::vector<CBubble>& before) {
    // The snapshot still has the group selected, so taking normal cells alone leaves it out. A
    // column reading 0, selected, 1 from the top gives {1, 0}. A column with nothing left stays as
    // an empty entry.
    std::vector<Column> columns(kCols);
    for (int32_t c = 0; c < kCols; ++c)
        for (int32_t r = kRows - 1; r >= 0; --r)
            if (before[c + r * kCols].m_nState == BUBBLE_NORMAL)
                columns[c].push_back(before[c + r * kCols].m_nColor);
    return columns;
}

// Empty columns are dropped, so the result tells the order of the columns but not where they
// stand; CheckVertical looks at that separately.
std::vector<Column> NonEmptyColumns(Board& board, int32_t nFirst) {
    std::vector<Column> columns;
    for (int32_t c = nFirst; c < kCols; ++c) {
        Column column;
        for (int32_t r = kRows - 1; r >= 0; --r)
            if (board.At(c, r)->HasBubble())
                column.push_back(board.At(c, r)->m_nColor);
        if (!column.empty())
            columns.push_back(column);
    }
    return columns;
}

// Checks that hold for every moving type; an empty answer means all is well.
std::string CheckSettled(Board& board) {
    for (int32_t c = 0; c < kCols; ++c) {
        // Going down, an empty cell after a bubble is a hole: empty, empty, bubble passes, while
        // empty, bubble, empty does not.
        bool bBubbleAbove = false;
        for (int32_t r = 0; r < kRows; ++r) {
            const CBubble& bubble = *board.At(c, r);
            if (bubble.m_nState == BUBBLE_SELECTED)
                return "a selected cell is left";
            if (bubble.m_nState != BUBBLE_NORMAL && bubble.m_nState != BUBBLE_EMPTY)
                return "a cell in an unknown state";
            if (bubble.HasBubble())
                bBubbleAbove = true;
            else if (bBubbleAbove)
                return "an empty cell below a bubble in column " + std::to_string(c);
        }
    }
    return "";
}

// Needs CheckSettled to have passed: only then does the bottom cell alone tell whether a column
// holds bubbles.
std::string CheckVertical(Board& board, const std::vector<CBubble>& before, bool bRefill) {
    std::vector<Column> expected;
    for (const Column& column : Remaining(before))
        if (!column.empty())
            expected.push_back(column);
    // Column 0 empties exactly when some column is without bubbles.
    const bool bRefilled = bRefill && static_cast<int32_t>(expected.size()) < kCols;
    if (bRefilled && NonEmptyColumns(board, 0).size() != expected.size() + 1)
        return "column 0 was not refilled";
    // Skips the refilled column, whose colours are random. If ten old columns remain, they stand
    // in 2 to 11, the refill in 0, and column 1 must be empty.
    const int32_t nFirst = bRefilled ? 1 : 0;
    if (NonEmptyColumns(board, nFirst) != expected)
        return "the remaining bubbles are not the old ones in their order";
    // The bubble columns stand packed against the right edge.
    for (int32_t c = nFirst; c < kCols - static_cast<int32_t>(expected.size()); ++c)
        if (board.At(c, kRows - 1)->HasBubble())
            return "a bubble column is not packed to the right";
    return "";
}

std::string CheckCombined(Board& board, const std::vector<CBubble>& before, bool bRefill) {
    // Every column falls, then every row slides right keeping its order.
    const std::vector<Column> columns = Remaining(before);
    // After the fall, bubble i of a column lies in row i from the bottom. Column heights 2, 0 and
    // 1 give a bottom row of two bubbles and a second row of one, from the first column.
    std::vector<Line> expected(kRows); // from the bottom row up
    for (int32_t i = 0; i < kRows; ++i)
        for (const Column& column : columns)
            if (i < static_cast<int32_t>(column.size()))
                expected[i].push_back(column[i]);
    // No row is longer than the bottom one, so if that falls short of the full width, column 0 is
    // empty from top to bottom.
    const bool bRefilled = bRefill && static_cast<int32_t>(expected[0].size()) < kCols;

    size_t nBelow = kCols;
    for (int32_t i = 0; i < kRows; ++i) {
        const int32_t r = kRows - 1 - i;
        Line line;
        int32_t c = 0;
        while (c < kCols && !board.At(c, r)->HasBubble())
            ++c;
        // From the first bubble on, every cell up to the right edge must be filled, which proves
        // the row both packed and without gaps.
        for (; c < kCols; ++c) {
            if (!board.At(c, r)->HasBubble())
                return "a gap inside row " + std::to_string(r);
            line.push_back(board.At(c, r)->m_nColor);
        }
        if (line.size() > nBelow)
            return "row " + std::to_string(r) + " is longer than the row below it";
        // Measured before the refill's bubble is dropped, so each row is compared with the one
        // below on equal terms.
        nBelow = line.size();
        if (bRefilled) {
            // The refilled column slides in directly left of every row's run.
            if (line.empty())
                return "row " + std::to_string(r) + " gained no bubble from the refill";
            // Its colour is random. A row without old bubbles holds just this one and then
            // compares as empty.
            line.erase(line.begin());
        }
        if (line != expected[i])
            return "row " + std::to_string(r) + " does not hold the old bubbles in their order";
    }
    return "";
}

// Looking right and down is enough: every matching pair is found from its left or upper cell. In a
// row "aa" only the left cell is listed, and the list is empty exactly when no move is left.
std::vector<CBubble*> RemovableCells(Board& board) {
    std::vector<CBubble*> cells;
    for (int32_t r = 0; r < kRows; ++r) {
        for (int32_t c = 0; c < kCols; ++c) {
            CBubble* p = board.At(c, r);
            if (!p->HasBubble())
                continue;
            const bool bRight = c + 1 < kCols && board.At(c + 1, r)->HasBubble() &&
                                board.At(c + 1, r)->m_nColor == p->m_nColor;
            const bool bDown = r + 1 < kRows && board.At(c, r + 1)->HasBubble() &&
                               board.At(c, r + 1)->m_nColor == p->m_nColor;
            if (bRight || bDown)
                cells.push_back(p);
        }
    }
    return cells;
}

std::string Picture(const std::vector<CBubble>& cells) {
    return boardtest::Picture(cells.data(), kCols, kRows);
}

// The scene is pushed with the group selected, but undo is expected to bring it back as normal
// cells. Works on a copy, so the caller's snapshot stays as it was.
std::vector<CBubble> Unselected(std::vector<CBubble> cells) {
    for (CBubble& bubble : cells)
        if (bubble.m_nState == BUBBLE_SELECTED)
            bubble.m_nState = BUBBLE_NORMAL;
    return cells;
}

bool SameCells(const std::vector<CBubble>& a, const CBubble* b) {
    for (size_t i = 0; i < a.size(); ++i) {
        const CBubble& x = a[i];
        const CBubble& y = b[i];
        // Positions, offsets and centres count too, so an undo that restored only colours and
        // states would not pass if a removal had disturbed them.
        if (x.m_nCol != y.m_nCol || x.m_nRow != y.m_nRow || x.m_nOffsetX != y.m_nOffsetX ||
            x.m_nOffsetY != y.m_nOffsetY || x.m_nCenterX != y.m_nCenterX ||
            x.m_nCenterY != y.m_nCenterY || x.m_nRadius != y.m_nRadius ||
            x.m_nState != y.m_nState || x.m_nColor != y.m_nColor)
            return false;
    }
    return true;
}

class RemovalProperty : public testing::TestWithParam<Sequence> {};

// Plays each game to its end or to kMaxMoves, then undoes it all. befores and gains grow and
// shrink in step with the history, so their last entries belong to the scene popped next.
TEST_P(RemovalProperty, EveryRemovalKeepsTheRestAndUndoGivesTheBoardBack) {
    const Sequence seq = GetParam();
    const uint32_t nBaseSeed = BaseSeed();
    const int nGames = Games();
    for (int nGame = 0; nGame < nGames; ++nGame) {
        // A game depends on its own seed alone: to replay just game 7, set the base seed to the
        // seed printed for it and play one game.
        const uint32_t nSeed = nBaseSeed + static_cast<uint32_t>(nGame);
        SCOPED_TRACE(testing::Message() << "ZUMPLING_PROPERTY_SEED=" << nBaseSeed << ", game "
                                        << nGame << " (seed " << nSeed << ")");
        std::mt19937 rng(nSeed);
        std::srand(nSeed); // the refill's colours
        Board board(kCols, kRows, {0, 24});
        for (int32_t i = 0; i < kCols * kRows; ++i) {
            board.Cells()[i].m_nState = BUBBLE_NORMAL;
            board.Cells()[i].m_nColor = static_cast<int32_t>(rng() % kColors);
        }

        CUndoManager history;
        std::vector<std::vector<CBubble>> befores;
        std::vector<int32_t> gains;
        for (int nMove = 0; nMove < kMaxMoves; ++nMove) {
            const std::vector<CBubble*> removable = RemovableCells(board);
            // Asserted before the loop can end, so IsGameOver is checked both while moves remain
            // and when none do.
            ASSERT_EQ(IsGameOver(board.Cells(), kCols, kRows), removable.empty())
                << board.Picture();
            if (removable.empty())
                break;

            CBubbleSelector selector;
            SelectGroup(board.Cells(), kCols, kRows, &selector,
                        removable[rng() % removable.size()]);
            const int32_t n = selector.GetCount();
            ASSERT_GE(n, 2);
            // Taken after the selection and before the collapse: the selected cells are how
            // Remaining knows what was removed.
            befores.emplace_back(board.Cells(), board.Cells() + kCols * kRows);
            // A group of 2 gains 2, a group of 5 gains 20.
            gains.push_back(n * n - n);
            history.PushScene(board.View(), n * n - n);

            Collapse(board, seq);
            // The listed cells may by now be empty or hold other bubbles, so the list is dropped
            // without unselecting, which would make them all normal.
            selector.RemoveAll();

            const std::vector<CBubble>& before = befores.back();
            std::string sFault = CheckSettled(board);
            if (sFault.empty()) {
                const bool bRefill =
                    seq == Sequence::VerticalRefill || seq == Sequence::CombinedRefill;
                sFault = (seq == Sequence::Vertical || seq == Sequence::VerticalRefill)
                             ? CheckVertical(board, before, bRefill)
                             : CheckCombined(board, before, bRefill);
            }
            ASSERT_EQ(sFault, "") << "move " << nMove << ", before:" << Picture(before)
                                  << "\nafter:" << board.Picture();
        }

        // Take every removal back, newest first.
        ASSERT_EQ(history.GetCount(), static_cast<int32_t>(befores.size()));
        while (!befores.empty()) {
            const std::vector<CBubble> expected = Unselected(befores.back());
            // Restores the board as well as returning the gain, so it has to run before the cells
            // are compared.
            EXPECT_EQ(history.PopScene(board.View()), gains.back());
            ASSERT_TRUE(SameCells(expected, board.Cells()))
                << "undo " << befores.size() << ", expected:" << Picture(expected)
                << "\ngot:" << board.Picture();
            befores.pop_back();
            gains.pop_back();
        }
        EXPECT_FALSE(history.CanUndo());
    }
}

INSTANTIATE_TEST_SUITE_P(MovingTypes, RemovalProperty,
                         testing::Values(Sequence::Vertical, Sequence::VerticalRefill,
                                         Sequence::Combined, Sequence::CombinedRefill),
                         [](const testing::TestParamInfo<Sequence>& info) {
                             return NameOf(info.param);
                         });

} // namespace
