// A snapshot of a whole board: its own copy of every cell, and one number (the
// history keeps there the score that the removal after the snapshot earned).
#pragma once

#include <cstdint>

#include "board/bubble.h"
#include "platform/base/types.h"

class CScene {
public:
    CScene() = default;
    // Copies every cell of the view; a view without cells gives an empty scene.
    explicit CScene(const CBubble2DArray& bubbles);
    // Copies a row-major array of nWidth x nHeight cells; empty for a null array
    // or a dimension below 1.
    CScene(const CBubble* pBubbles, int32_t nWidth, int32_t nHeight);
    virtual ~CScene();

    CScene(const CScene&) = delete;
    CScene& operator=(const CScene&) = delete;

    // Discards the cells, then makes nWidth x nHeight default cells.
    void Create(int32_t nWidth, int32_t nHeight);
    // Discards the cells, then takes a copy of the array with its dimensions.
    void Assign(const CBubble* pBubbles, int32_t nWidth, int32_t nHeight);

    // Copy into the existing cells, only from a source of the scene's own size;
    // anything else changes nothing.
    void CopyFrom(const CBubble* pBubbles, int32_t nWidth, int32_t nHeight);
    void CopyFrom(const CBubble2DArray& bubbles);
    void CopyFrom(const CScene& scene);

    // Puts every cell back onto a board of the scene's size; with bUnselect
    // non-zero, selected cells come back normal. A board of another size is left alone.
    void RestoreTo(const CBubble2DArray& bubbles, BOOL bUnselect) const;

    // Null when the scene has no cells or (x, y) lies outside it.
    CBubble* GetAt(int32_t x, int32_t y);
    const CBubble* GetAt(int32_t x, int32_t y) const;

    // True when the scene holds cells (then exactly width x height of them).
    BOOL HasCells() const { return m_pBubbles ? TRUE : FALSE; }
    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    int32_t GetScore() const { return m_nScore; }
    void SetScore(int32_t nScore) { m_nScore = nScore; }

private:
    void Discard();
    // Allocates nWidth x nHeight default cells; leaves the scene empty when the
    // size is not a board's or the memory is not there.
    bool Allocate(int32_t nWidth, int32_t nHeight);

    int32_t m_nScore = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    CBubble* m_pBubbles = nullptr; // owned, m_nWidth x m_nHeight, row-major
};
