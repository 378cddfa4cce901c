// Boards as small text pictures, for the board and undo tests: one letter per
// cell, top row first. 'a' is colour 0, 'b' colour 1 and so on; '.' is an empty
// cell; an upper-case letter is a selected bubble; when painting over a board, a
// space leaves its cell as it is. Cells get the game's geometry
// (18-pixel cells, radius 8) under a board corner of the test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/bubble.h"
#include "platform/base/types.h"

namespace boardtest {

// Every field of two cells alike; the state only when bState is set.
inline void ExpectSameCell(const CBubble& a, const CBubble& b, bool bState = true) {
    EXPECT_EQ(a.m_nCol, b.m_nCol);
    EXPECT_EQ(a.m_nRow, b.m_nRow);
    EXPECT_EQ(a.m_nOffsetX, b.m_nOffsetX);
    EXPECT_EQ(a.m_nOffsetY, b.m_nOffsetY);
    EXPECT_EQ(a.m_nCenterX, b.m_nCenterX);
    EXPECT_EQ(a.m_nCenterY, b.m_nCenterY);
    EXPECT_EQ(a.m_nRadius, b.m_nRadius);
    if (bState) {
        EXPECT_EQ(a.m_nState, b.m_nState);
    }
    EXPECT_EQ(a.m_nColor, b.m_nColor);
}

constexpr int32_t kCellSize = 18;
constexpr int32_t kRadius = 8;

using Rows = std::vector<std::string>;

inline void SetCellFromLetter(CBubble& bubble, char ch) {
    if (ch == ' ') {
        return;
    } else if (ch == '.') {
        bubble.m_nState = BUBBLE_EMPTY;
    } else if (ch >= 'A' && ch <= 'Z') {
        bubble.m_nState = BUBBLE_SELECTED;
        bubble.m_nColor = ch - 'A';
    } else {
        bubble.m_nState = BUBBLE_NORMAL;
        bubble.m_nColor = ch - 'a';
    }
}

inline char LetterOf(const CBubble& bubble) {
    if (bubble.m_nState == BUBBLE_EMPTY)
        return '.';
    if (bubble.m_nState != BUBBLE_NORMAL && bubble.m_nState != BUBBLE_SELECTED)
        return '?';
    if (bubble.m_nColor < 0 || bubble.m_nColor >= 26)
        return '#';
    return static_cast<char>((bubble.m_nState == BUBBLE_SELECTED ? 'A' : 'a') + bubble.m_nColor);
}

// The picture of a row-major board, one line per row; tests compare these, so a
// failure shows both boards.
inline std::string Picture(const CBubble* pCells, int32_t nWidth, int32_t nHeight) {
    std::string s;
    for (int32_t r = 0; r < nHeight; ++r) {
        s += '\n';
        for (int32_t c = 0; c < nWidth; ++c)
            s += LetterOf(pCells[c + r * nWidth]);
    }
    return s;
}

inline std::string Picture(const Rows& rows) {
    std::string s;
    for (const auto& row : rows)
        s += '\n' + row;
    return s;
}

class Board {
public:
    Board(int32_t nWidth, int32_t nHeight, CPoint corner = {0, 0})
        : m_nWidth(nWidth), m_nHeight(nHeight),
          m_cells(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight)) {
        for (int32_t r = 0; r < nHeight; ++r) {
            for (int32_t c = 0; c < nWidth; ++c) {
                CBubble& bubble = *At(c, r);
                bubble.m_nCol = c;
                bubble.m_nRow = r;
                bubble.m_nOffsetX = corner.x;
                bubble.m_nOffsetY = corner.y;
                bubble.m_nCenterX = c * kCellSize + (kCellSize + 1) / 2;
                bubble.m_nCenterY = r * kCellSize + (kCellSize + 1) / 2;
                bubble.m_nRadius = kRadius;
                bubble.m_nState = BUBBLE_EMPTY;
            }
        }
    }
    explicit Board(const Rows& rows, CPoint corner = {0, 0})
        : Board(rows.empty() ? 0 : static_cast<int32_t>(rows[0].size()),
                static_cast<int32_t>(rows.size()), corner) {
        Paint(rows);
    }

    // Sets states and colours from a picture of the board's size; geometry stays.
    void Paint(const Rows& rows) {
        for (int32_t r = 0; r < m_nHeight && r < static_cast<int32_t>(rows.size()); ++r)
            for (int32_t c = 0; c < m_nWidth && c < static_cast<int32_t>(rows[r].size()); ++c)
                SetCellFromLetter(*At(c, r), rows[r][c]);
    }

    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }
    CBubble* Cells() { return m_cells.data(); }
    const CBubble* Cells() const { return m_cells.data(); }
    CBubble* At(int32_t c, int32_t r) { return &m_cells[static_cast<size_t>(c + r * m_nWidth)]; }
    CBubble2DArray View() { return CBubble2DArray(Cells(), m_nWidth, m_nHeight); }
    std::string Picture() const { return boardtest::Picture(Cells(), m_nWidth, m_nHeight); }

private:
    int32_t m_nWidth;
    int32_t m_nHeight;
    std::vector<CBubble> m_cells;
};

} // namespace boardtest
