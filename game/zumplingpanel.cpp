// The panel's life: construction, the board's set-up, new games, the zones.
#include "game/zumplingpanel.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "board/boardquery.h"
#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "platform/base/startup.h"
#include "platform/base/text.h"
#include "platform/base/tick.h"
#include "platform/mmsystem/playsound.h"
#include "platform/registry/registry.h"
#include "res/resource.h"
#include "settings/regkeymanager.h"
#include "undo/undomanager.h"
#include "view/bubbleimagelist.h"
#include "view/bubblelayout.h"

// Sets up the game panel and its board, and carries the best scores from one run to the next
// through the registry store. The constructor reads the scores but makes no cells; Init allocates
// them empty and places them, and NewGame fills them with colours, so a game has a board only
// after Init. The cells are one row-major array, so the array and the two counts must change
// together. The destructor writes the scores back before it frees what the panel owns. Load and
// save both take their value names from this table, indexed by moving type.
const char* const g_pszMovingTypeNames[kMovingTypeCount] = {
    "MovingTypeStardard",
    "MovingTypeContinuing",
    "MovingTypeMoving",
    "MovingTypeBigMoving",
};

// The board pointers start null, and the destructor, RandomizeBubbles and SetBubblesOffset all
// accept that.
CZumplingPanel::CZumplingPanel()
    : m_nCellSize(18), m_nRadius(8), m_nCols(12), m_nRows(13), m_nScore(0), m_nMaxScore(0),
      m_nMovingType(MovingTypeStardard), m_bShow3D(1), m_nColors(0), m_nBestScores{},
      m_bBackgroundSoundOff(1), m_pBubbles(nullptr), m_pBubbleSelector(nullptr),
      m_pUndoManager(nullptr), m_pBubbleImageList(nullptr), m_pBubbleLayout(nullptr) {
    m_pBubbleImageList = new (std::nothrow) CBubbleImageList;
    ASSERT_FATAL(m_pBubbleImageList != nullptr);
    m_pBubbleLayout = new (std::nothrow) CBubbleLayout;
    ASSERT_FATAL(m_pBubbleLayout != nullptr);
    m_bShow3D = 1;
    m_nMaxScore = 0;
    m_menu.LoadMenu(IDR_CONTEXT_MENU);

    CRegkeyManager regmgr;
    for (int i = 0; i < kMovingTypeCount; ++i) {
        // A stored number above the largest score shows as that score, as the
        // score itself saturates; the save keeps the stored number.
        const DWORD dwValue = regmgr.Read(g_pszMovingTypeNames[i]);
        // A plain cast would turn 3000000000 into -1294967296; here it becomes 2147483647.
        m_nBestScores[i] = dwValue <= 0x7FFFFFFFu ? static_cast<int32_t>(dwValue) : INT32_MAX;
    }
    m_bBackgroundSoundOff = 1;
    // Seeds the rand() calls in RandomizeBubbles, so that boards differ between runs.
    srand(GetTickCount());
    zplat::StartupMark("panel built (images, menu, best scores)");
}

CZumplingPanel::~CZumplingPanel() {
    SaveBestScores(TRUE);

    delete[] m_pBubbles;
    m_pBubbles = nullptr;
    delete m_pBubbleSelector;
    m_pBubbleSelector = nullptr;
    delete m_pUndoManager;
    m_pUndoManager = nullptr;
    delete m_pBubbleImageList;
    m_pBubbleImageList = nullptr;
    delete m_pBubbleLayout;
    m_pBubbleLayout = nullptr;
    m_menu.DestroyMenu();
}

// A failed save at a game's end stays quiet: the scores are still in m_nBestScores, and the
// destructor writes them again.
void CZumplingPanel::SaveBestScores(BOOL bAtExit) {
    // The four writes reach the store together, merged with what another
    // window of the game may have stored meanwhile.
    zplat::RegistryBatch batch(bAtExit ? zplat::RegistryBatch::kExit
                                       : zplat::RegistryBatch::kGameEnd);
    CRegkeyManager regmgr;
    for (int i = 0; i < kMovingTypeCount; ++i)
        regmgr.Write(g_pszMovingTypeNames[i], static_cast<DWORD>(m_nBestScores[i]));
    // There is no later save to take them.
    if (!batch.Commit() && bAtExit)
        zplat::WarnStore("the best scores of this game could not be saved: " + batch.Why());
}

// May be called again for another board size: cells and history are replaced, while score and best
// scores stay.
void CZumplingPanel::Init(int nCols, int nRows) {
    ASSERT_FATAL(nCols >= 1 && nRows >= 1);
    // The selection points into the cells; a new array would leave it dangling.
    if (m_pBubbleSelector)
        m_pBubbleSelector->RemoveAll();
    m_nCols = nCols;
    m_nRows = nRows;
    delete[] m_pBubbles;
    m_pBubbles = nullptr;
    delete m_pUndoManager;
    m_pUndoManager = new (std::nothrow) CUndoManager;
    ASSERT_FATAL(m_pUndoManager != nullptr);

    // Both counts are widened before the multiplication, so the product is not formed in int.
    m_pBubbles =
        new (std::nothrow) CBubble[static_cast<size_t>(nCols) * static_cast<size_t>(nRows)];
    ASSERT_FATAL(m_pBubbles != nullptr);
    for (int i = 0; i < nRows; ++i)
        for (int j = 0; j < nCols; ++j) {
            CBubble& cell = m_pBubbles[i * nCols + j];
            cell.m_nCol = j;
            cell.m_nRow = i;
            // With a cell size of 18 the half is 19 / 2 = 9, so column 2 has its centre at 2 * 18
            // + 9 = 45.
            cell.m_nCenterX = j * m_nCellSize + (m_nCellSize + 1) / 2;
            cell.m_nCenterY = i * m_nCellSize + (m_nCellSize + 1) / 2;
            cell.m_nRadius = m_nRadius;
            cell.m_nState = BUBBLE_EMPTY;
        }
    // Has to follow the allocation: without cells SetBubblesOffset returns early and the offsets
    // would stay 0.
    CalcLayout();
    if (!m_bBackgroundSoundOff)
        StartBackgroundSound();
}

void CZumplingPanel::NewGame(BOOL bAsk) {
    if (bAsk &&
        MessageBox(ZTEXT("Zumpling", "是否开始新游戏?"), ZTEXT("Zumpling", "是否确实要开始新游戏?"),
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!m_bBackgroundSoundOff)
        StartBackgroundSound();
    m_nColors = 3;
    RandomizeBubbles(m_nColors);
    // The cells are refilled in place, so old entries would still point at real cells, now normal
    // bubbles of the new game.
    if (m_pBubbleSelector)
        m_pBubbleSelector->RemoveAll();
    delete m_pUndoManager;
    // Without a history the game goes on; removals are then not recorded.
    m_pUndoManager = new (std::nothrow) CUndoManager;
    m_nScore = 0;
}

// Colours run from 0 to nColors - 1; a count of 0 is turned away because rand() % 0 is undefined.
void CZumplingPanel::RandomizeBubbles(int nColors) {
    if (!m_pBubbles || nColors < 1)
        return;
    for (int i = 0; i < m_nRows; ++i)
        for (int j = 0; j < m_nCols; ++j) {
            CBubble& cell = m_pBubbles[i * m_nCols + j];
            cell.m_nState = BUBBLE_NORMAL;
            cell.m_nColor = rand() % nColors;
        }
}

void CZumplingPanel::CalcLayout() {
    if (!m_pBubbleLayout)
        return;
    CRect rcClient;
    GetClientRect(&rcClient);
    CRect rcMiddleZone(rcClient.left, rcClient.top + m_pBubbleLayout->GetFrontHeight(),
                       rcClient.right, rcClient.bottom - m_pBubbleLayout->GetFeetHeight());
    m_rcMiddleZone = rcMiddleZone;
    const CRect rcBubbles(0, 0, m_nCols * m_nCellSize, m_nRows * m_nCellSize);
    const int x = rcMiddleZone.left;
    // Centres the board vertically: 13 rows of 18 are 234 high, so a zone of 300 leaves (300 -
    // 234) / 2 = 33 above it.
    const int y = (rcMiddleZone.Height() - rcBubbles.Height()) / 2 + rcMiddleZone.top;
    SetBubblesOffset(x, y);
}

// Each cell keeps its own copy of the corner, so moving the board area means rewriting them all.
void CZumplingPanel::SetBubblesOffset(int x, int y) {
    if (!m_pBubbles)
        return;
    for (int i = 0; i < m_nRows; ++i)
        for (int j = 0; j < m_nCols; ++j) {
            m_pBubbles[i * m_nCols + j].m_nOffsetX = x;
            m_pBubbles[i * m_nCols + j].m_nOffsetY = y;
        }
}

// The leading :: picks the free function; the bare name would find this method instead.
void CZumplingPanel::SelectGroup(CBubble* pBubble) {
    ::SelectGroup(m_pBubbles, m_nCols, m_nRows, m_pBubbleSelector, pBubble);
}

// Loops until another sound takes its place, and returns without waiting for the music.
void CZumplingPanel::StartBackgroundSound() {
    PlaySound(IDR_WAVE_BACKGROUND, AfxGetResourceHandle(), SND_RESOURCE | SND_LOOP | SND_ASYNC);
}
