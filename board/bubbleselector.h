// The current selection: the cells of one group, in the order the fill found them.
#pragma once

#include <cstdint>
#include <vector>

#include "board/bubble.h"
#include "platform/base/types.h"

class CBubbleSelector {
public:
    CBubbleSelector() = default;
    virtual ~CBubbleSelector() = default;

    CBubbleSelector(const CBubbleSelector&) = delete;
    CBubbleSelector& operator=(const CBubbleSelector&) = delete;

    // Appends as given: no test for duplicates or null, no change of state.
    void AddTail(CBubble* pBubble) { m_arrBubbles.push_back(pBubble); }
    int32_t GetCount() const { return static_cast<int32_t>(m_arrBubbles.size()); }
    // Null when nIndex is outside 0 .. GetCount() - 1.
    CBubble* GetAt(int32_t nIndex) const;
    // Forgets the cells; they keep their states.
    void RemoveAll() { m_arrBubbles.clear(); }
    // Sets every listed cell back to normal and keeps the list.
    void UnselectAll();

    // Whether the point falls within one pixel of a listed bubble's square.
    // A single bubble is never a removable group, so fewer than two cells answer 0.
    BOOL PtInSelection(CPoint point) const;
    // The smallest column and the largest row of the listed cells (they may come
    // from different cells); -1 and -1 for fewer than two cells. The score badge
    // is anchored there.
    void GetBottomLeft(int32_t& nCol, int32_t& nRow) const;

private:
    std::vector<CBubble*> m_arrBubbles; // borrowed from the board's cells
};

// Selects the group of pBubble: every bubble reachable through edge neighbours
// of its colour in the normal state. Marks each cell BUBBLE_SELECTED and lists it
// in pSelector in depth-first pre-order, the start cell first (which is marked
// whatever its state). pCells is the board's row-major array of nWidth x nHeight.
void SelectGroup(CBubble* pCells, int32_t nWidth, int32_t nHeight, CBubbleSelector* pSelector,
                 CBubble* pBubble);
