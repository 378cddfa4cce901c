#include "undo/undomanager.h"

#include <new>

#include "undo/scene.h"

CUndoManager::~CUndoManager() {
    while (!m_sceneList.empty()) {
        delete m_sceneList.front();
        m_sceneList.pop_front();
    }
}

void CUndoManager::PushScene(const CBubble2DArray& bubbles, int32_t nScore) {
    CScene* pScene = new (std::nothrow) CScene(bubbles);
    if (!pScene)
        return;
    // A board whose copy could not be allocated must not be recorded: its undo
    // would take the score back without giving the board back.
    if (bubbles.GetAt(0, 0) && !pScene->HasCells()) {
        delete pScene;
        return;
    }
    pScene->SetScore(nScore);
    try {
        m_sceneList.push_back(pScene);
    } catch (const std::bad_alloc&) {
        delete pScene;
    }
}

int32_t CUndoManager::PopScene(const CBubble2DArray& bubbles) {
    if (m_sceneList.empty())
        return 0;
    CScene* pScene = m_sceneList.back();
    m_sceneList.pop_back();
    pScene->RestoreTo(bubbles, TRUE);
    const int32_t nScore = pScene->GetScore();
    delete pScene;
    return nScore;
}
