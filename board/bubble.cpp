/*
 * Copies whole cells by assignment, geometry included, and works out a cell's square from its
 * offset, centre and radius.
 */
#include "board/bubble.h"

#include <type_traits>

// Snapshots and boards copy cells as plain records.
static_assert(std::is_trivially_copyable_v<CBubble>);
static_assert(std::is_standard_layout_v<CBubble>);
static_assert(sizeof(CBubble) == 9 * sizeof(int32_t));

void CBubble::CopyFrom(const CBubble* pSrc) {
    if (!pSrc)
        return;
    *this = *pSrc;
}

void CBubble::CopyFrom(const CBubble* pSrc, BOOL bUnselect) {
    if (!pSrc)
        return;
    *this = *pSrc;
    if (bUnselect && pSrc->m_nState == BUBBLE_SELECTED)
        m_nState = BUBBLE_NORMAL;
}

CRect CBubble::GetRect() const {
    // With offset 0, centre 9 and radius 8 the square runs from 1 to 17 on each axis.
    CRect rc(m_nOffsetX + m_nCenterX - m_nRadius, m_nOffsetY + m_nCenterY - m_nRadius,
             m_nOffsetX + m_nCenterX + m_nRadius, m_nOffsetY + m_nCenterY + m_nRadius);
    rc.NormalizeRect();
    return rc;
}
