// The board's costs on the game's 12 x 13 board in 3 colours: the group search,
// one removal as a click runs it (snapshot, collapse, game-over test), and whole
// games played by picking a random removable group until none is left.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "board/boardquery.h"
#include "board/bubble.h"
#include "board/bubblemovingtool.h"
#include "board/bubbleselector.h"
#include "undo/undomanager.h"

namespace {

constexpr int32_t kCols = 12;
constexpr int32_t kRows = 13;
constexpr int32_t kCells = kCols * kRows;
constexpr int32_t kColors = 3;
constexpr int32_t kCellSize = 18;
constexpr int32_t kRadius = 8;

// The four moving types: 0 falls, 1 falls and refills column 0, 2 falls and
// slides right, 3 falls, slides, refills column 0 and slides it in.
enum MovingType { Standard = 0, Continuing = 1, Moving = 2, BigMoving = 3 };

std::vector<CBubble> NewBoard() {
    std::vector<CBubble> cells(kCells);
    for (int32_t r = 0; r < kRows; ++r) {
        for (int32_t c = 0; c < kCols; ++c) {
            CBubble& bubble = cells[c + r * kCols];
            bubble.m_nCol = c;
            bubble.m_nRow = r;
            bubble.m_nOffsetY = 24;
            bubble.m_nCenterX = c * kCellSize + (kCellSize + 1) / 2;
            bubble.m_nCenterY = r * kCellSize + (kCellSize + 1) / 2;
            bubble.m_nRadius = kRadius;
            bubble.m_nState = BUBBLE_NORMAL;
            bubble.m_nColor = std::rand() % kColors;
        }
    }
    return cells;
}

// What the panel does between the snapshot and the game-over test.
void Collapse(CBubble* pCells, int nType) {
    if (nType == Standard || nType == Continuing) {
        CBubbleMovingToolV movingToolV(pCells, kCols, kRows);
        movingToolV.Move(nullptr);
        if (nType == Continuing && IsColumnEmpty(pCells, kCols, kRows, 0))
            RefillColumn(pCells, kCols, kRows, 0, kColors);
    } else {
        CBubbleMovingToolVH movingToolVH(pCells, kCols, kRows);
        movingToolVH.MoveDown(nullptr);
        movingToolVH.MoveRight(nullptr);
        if (nType == BigMoving && IsColumnEmpty(pCells, kCols, kRows, 0)) {
            RefillColumn(pCells, kCols, kRows, 0, kColors);
            movingToolVH.MoveRight(nullptr);
        }
    }
}

// The removal of the selected group: score, snapshot, collapse, selection
// emptied, game-over test. Answers whether the game is over.
bool Remove(CBubble* pCells, CBubbleSelector& selector, CUndoManager& history, int nType,
            int32_t& nScore) {
    const int32_t n = selector.GetCount();
    const int32_t nGain = n * n - n;
    nScore += nGain;
    history.PushScene(CBubble2DArray(pCells, kCols, kRows), nGain);
    Collapse(pCells, nType);
    selector.RemoveAll();
    return IsGameOver(pCells, kCols, kRows) != FALSE;
}

// The player: a random bubble that has a neighbour of its colour.
CBubble* PickRemovable(CBubble* pCells, std::mt19937& rng, std::vector<CBubble*>& candidates) {
    candidates.clear();
    for (int32_t r = 0; r < kRows; ++r) {
        for (int32_t c = 0; c < kCols; ++c) {
            CBubble* p = pCells + (c + r * kCols);
            if (!p->HasBubble())
                continue;
            const CBubble* pRight = c + 1 < kCols ? p + 1 : nullptr;
            const CBubble* pDown = r + 1 < kRows ? p + kCols : nullptr;
            if ((pRight && pRight->HasBubble() && pRight->m_nColor == p->m_nColor) ||
                (pDown && pDown->HasBubble() && pDown->m_nColor == p->m_nColor))
                candidates.push_back(p);
        }
    }
    if (candidates.empty())
        return nullptr;
    return candidates[rng() % candidates.size()];
}

void BM_SelectGroup_LargestGroup(benchmark::State& state) {
    std::srand(7);
    std::vector<CBubble> cells = NewBoard();
    // The start cell of the largest group on this board.
    CBubble* pStart = nullptr;
    int32_t nLargest = 0;
    CBubbleSelector selector;
    for (CBubble& bubble : cells) {
        SelectGroup(cells.data(), kCols, kRows, &selector, &bubble);
        if (selector.GetCount() > nLargest) {
            nLargest = selector.GetCount();
            pStart = &bubble;
        }
        selector.UnselectAll();
        selector.RemoveAll();
    }
    for (auto _ : state) {
        SelectGroup(cells.data(), kCols, kRows, &selector, pStart);
        benchmark::DoNotOptimize(selector.GetCount());
        selector.UnselectAll();
        selector.RemoveAll();
    }
    state.counters["cells"] = nLargest;
}
BENCHMARK(BM_SelectGroup_LargestGroup);

void BM_SelectGroup_WholeBoard(benchmark::State& state) {
    std::vector<CBubble> cells = NewBoard();
    for (CBubble& bubble : cells)
        bubble.m_nColor = 0;
    CBubbleSelector selector;
    for (auto _ : state) {
        SelectGroup(cells.data(), kCols, kRows, &selector, &cells[kCells / 2]);
        benchmark::DoNotOptimize(selector.GetCount());
        selector.UnselectAll();
        selector.RemoveAll();
    }
    state.counters["cells"] = kCells;
}
BENCHMARK(BM_SelectGroup_WholeBoard);

// Boards as a click finds them: full random boards, each with a random removable
// group selected. Removals cycle through them.
struct PreparedBoard {
    std::vector<CBubble> cells;
    int32_t nSelected = 0;
};

std::vector<PreparedBoard> PrepareBoards() {
    std::vector<PreparedBoard> boards(64);
    std::mt19937 rng(11);
    std::vector<CBubble*> candidates;
    std::srand(11);
    for (PreparedBoard& board : boards) {
        board.cells = NewBoard();
        CBubbleSelector selector;
        SelectGroup(board.cells.data(), kCols, kRows, &selector,
                    PickRemovable(board.cells.data(), rng, candidates));
        board.nSelected = selector.GetCount();
    }
    return boards;
}

// Copying a prepared board into place; part of every removal figure below.
void BM_Removal_BoardCopyOnly(benchmark::State& state) {
    const std::vector<PreparedBoard> boards = PrepareBoards();
    std::vector<CBubble> cells(kCells);
    size_t i = 0;
    for (auto _ : state) {
        std::memcpy(cells.data(), boards[i++ % boards.size()].cells.data(),
                    sizeof(CBubble) * kCells);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Removal_BoardCopyOnly);

void BM_Removal(benchmark::State& state) {
    const int nType = static_cast<int>(state.range(0));
    const std::vector<PreparedBoard> boards = PrepareBoards();
    std::vector<CBubble> cells(kCells);
    auto history = std::make_unique<CUndoManager>();
    CBubbleSelector selector; // its count is all the removal reads
    int32_t nScore = 0;
    size_t i = 0;
    std::srand(5);
    for (auto _ : state) {
        const PreparedBoard& board = boards[i++ % boards.size()];
        std::memcpy(cells.data(), board.cells.data(), sizeof(CBubble) * kCells);
        for (int32_t k = 0; k < board.nSelected; ++k)
            selector.AddTail(nullptr);
        benchmark::DoNotOptimize(Remove(cells.data(), selector, *history, nType, nScore));
        // A game holds its history until it ends; start a new one now and then.
        if (history->GetCount() >= 64)
            history = std::make_unique<CUndoManager>();
    }
}
BENCHMARK(BM_Removal)->ArgName("type")->DenseRange(0, 3);

void BM_WholeGame(benchmark::State& state) {
    const int nType = static_cast<int>(state.range(0));
    std::vector<CBubble*> candidates;
    candidates.reserve(kCells);
    uint32_t nSeed = 0;
    int64_t nRemovals = 0;
    for (auto _ : state) {
        // The same 64 games in turn, so that runs compare.
        std::srand(nSeed % 64);
        std::mt19937 rng(nSeed % 64);
        ++nSeed;
        std::vector<CBubble> cells = NewBoard();
        CUndoManager history;
        CBubbleSelector selector;
        int32_t nScore = 0;
        for (int nMove = 0; nMove < 100000; ++nMove) {
            CBubble* pBubble = PickRemovable(cells.data(), rng, candidates);
            if (!pBubble)
                break;
            SelectGroup(cells.data(), kCols, kRows, &selector, pBubble);
            ++nRemovals;
            if (Remove(cells.data(), selector, history, nType, nScore))
                break;
        }
        benchmark::DoNotOptimize(nScore);
    }
    state.counters["removals/game"] =
        benchmark::Counter(static_cast<double>(nRemovals), benchmark::Counter::kAvgIterations);
    state.counters["per_removal"] = benchmark::Counter(
        static_cast<double>(nRemovals), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholeGame)->ArgName("type")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
