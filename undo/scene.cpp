/*
 * Copies a board's cells into one heap array and later writes them back to a board of the same
 * size. Filling runs through Allocate and ends in the pointer overload of CopyFrom, which holds
 * the null and size checks for the other overloads too. Pointer and dimensions change together, so
 * a failed allocation leaves an empty scene that the other methods pass over.
 */
#include "undo/scene.h"

#include <algorithm>

#include "board/allocseam.h"

CScene::CScene(const CBubble2DArray& bubbles) {
    if (!bubbles.GetAt(0, 0))
        return;
    if (!Allocate(bubbles.GetWidth(), bubbles.GetHeight()))
        return;
    CopyFrom(bubbles);
}

CScene::CScene(const CBubble* pBubbles, int32_t nWidth, int32_t nHeight) {
    Assign(pBubbles, nWidth, nHeight);
}

CScene::~CScene() {
    Discard();
}

// The score stays, since only the cells and their dimensions are reset.
void CScene::Discard() {
    delete[] m_pBubbles;
    m_pBubbles = nullptr;
    m_nWidth = 0;
    m_nHeight = 0;
}

bool CScene::Allocate(int32_t nWidth, int32_t nHeight) {
    if (nWidth < 1 || nHeight < 1)
        return false;
    // Overwrites the pointer without freeing it, so a scene that holds cells must go through
    // Discard first.
    m_pBubbles =
        zboard::NewArray<CBubble>(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight));
    if (!m_pBubbles)
        return false;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return true;
}

void CScene::Create(int32_t nWidth, int32_t nHeight) {
    Discard();
    Allocate(nWidth, nHeight);
}

// The array must not be this scene's own cells, because Discard frees them before the copy reads
// them.
void CScene::Assign(const CBubble* pBubbles, int32_t nWidth, int32_t nHeight) {
    Discard();
    if (!pBubbles || !Allocate(nWidth, nHeight))
        return;
    CopyFrom(pBubbles, nWidth, nHeight);
}

void CScene::CopyFrom(const CBubble* pBubbles, int32_t nWidth, int32_t nHeight) {
    if (!m_pBubbles || !pBubbles || nWidth != m_nWidth || nHeight != m_nHeight)
        return;
    const size_t nCount = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight);
    std::copy_n(pBubbles, nCount, m_pBubbles); // every field of every cell
}

void CScene::CopyFrom(const CBubble2DArray& bubbles) {
    // A view with cells reaches a whole row-major array from its first cell.
    if (bubbles.GetWidth() != m_nWidth || bubbles.GetHeight() != m_nHeight)
        return;
    CopyFrom(bubbles.GetAt(0, 0), m_nWidth, m_nHeight);
}

void CScene::CopyFrom(const CScene& scene) {
    if (&scene == this)
        return;
    CopyFrom(scene.m_pBubbles, scene.m_nWidth, scene.m_nHeight);
}

// Goes cell by cell, not as one block, because bUnselect is applied by each cell's own CopyFrom.
void CScene::RestoreTo(const CBubble2DArray& bubbles, BOOL bUnselect) const {
    if (!m_pBubbles || bubbles.GetWidth() != m_nWidth || bubbles.GetHeight() != m_nHeight)
        return;
    for (int32_t y = 0; y < m_nHeight; ++y) {
        for (int32_t x = 0; x < m_nWidth; ++x) {
            if (CBubble* pBubble = bubbles.GetAt(x, y))
                pBubble->CopyFrom(&m_pBubbles[x + y * m_nWidth], bUnselect);
        }
    }
}

CBubble* CScene::GetAt(int32_t x, int32_t y) {
    if (!m_pBubbles || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight)
        return nullptr;
    // In a scene 10 wide, (3, 2) is cell 3 + 2 * 10 = 23.
    return m_pBubbles + (x + y * m_nWidth);
}

const CBubble* CScene::GetAt(int32_t x, int32_t y) const {
    return const_cast<CScene*>(this)->GetAt(x, y);
}
