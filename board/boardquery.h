// Questions the game asks of the whole board, and the refill of a column.
// pCells is the board's row-major array of nWidth x nHeight cells.
#pragma once

#include <cstdint>

#include "board/bubble.h"
#include "platform/base/types.h"

// Non-zero when no bubble has an edge neighbour of its own colour (a board
// without bubbles is over too).
BOOL IsGameOver(const CBubble* pCells, int32_t nWidth, int32_t nHeight);

// Non-zero when column nCol holds no bubble.
BOOL IsColumnEmpty(const CBubble* pCells, int32_t nWidth, int32_t nHeight, int32_t nCol);

// Puts a new normal bubble of colour rand() % nColors into every cell of column
// nCol, from the top row down.
void RefillColumn(CBubble* pCells, int32_t nWidth, int32_t nHeight, int32_t nCol, int32_t nColors);

// The cell holding a bubble whose square contains the point, or null. Rows are
// searched from the top and columns from the left.
CBubble* BubbleFromPoint(CBubble* pCells, int32_t nWidth, int32_t nHeight, CPoint point);
