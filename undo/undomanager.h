// The history of a game: one snapshot per removal, newest last, taken back one
// at a time.
#pragma once

#include <cstdint>
#include <list>

#include "board/bubble.h"
#include "platform/base/types.h"

class CScene;

class CUndoManager {
public:
    CUndoManager() = default;
    virtual ~CUndoManager();

    CUndoManager(const CUndoManager&) = delete;
    CUndoManager& operator=(const CUndoManager&) = delete;

    // Snapshots the board with the score its coming removal earns. When the copy
    // cannot be made, nothing is recorded.
    void PushScene(const CBubble2DArray& bubbles, int32_t nScore);
    // Puts the newest snapshot back onto the board, unselected, forgets it and
    // answers its score; 0, with the board untouched, when there is none.
    int32_t PopScene(const CBubble2DArray& bubbles);
    BOOL CanUndo() const { return m_sceneList.empty() ? FALSE : TRUE; }
    int32_t GetCount() const { return static_cast<int32_t>(m_sceneList.size()); }

private:
    std::list<CScene*> m_sceneList; // owned; oldest at the head
};
