// The work between a player's removal click and the finished frame: the click
// handler (score, snapshot, collapse, refill, game-over test) and one full
// paint of the panel, for each moving type, in the 3D look at 1x.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <vector>

#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "game/zumplingpanel.h"
#include "platform/window/qtbridge.h"
#include "undo/undomanager.h"

namespace {

constexpr int kWidth = 219;
constexpr int kHeight = 308;

void BM_RemovalClickToFrame(benchmark::State& state) {
    zplat::WndWidget widget(nullptr);
    widget.resize(kWidth, kHeight);
    CZumplingPanel panel;
    zplat::AttachWidget(&panel, &widget);
    panel.Init(12, 13);
    panel.m_nMovingType = static_cast<int32_t>(state.range(0));
    std::srand(7);
    panel.NewGame(FALSE);
    // A board with a group of 12 in the middle columns and many moves left,
    // so a removal never ends the game.
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 12; ++c)
            panel.m_pBubbles[c + r * 12].m_nColor = (c + r) % 3;
    for (int r = 9; r < 13; ++r)
        for (int c = 4; c < 7; ++c)
            panel.m_pBubbles[c + r * 12].m_nColor = 0;
    std::vector<CBubble> board(panel.m_pBubbles, panel.m_pBubbles + 12 * 13);
    const CBubble& anchor = panel.m_pBubbles[5 + 11 * 12];
    const CPoint ptClick(anchor.m_nOffsetX + anchor.m_nCenterX,
                         anchor.m_nOffsetY + anchor.m_nCenterY);

    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    widget.render(&target); // the font and the button rectangles come with the first paint
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(board.begin(), board.end(), panel.m_pBubbles);
        if (panel.m_pBubbleSelector)
            panel.m_pBubbleSelector->RemoveAll();
        panel.OnLButtonDown(0, ptClick); // selects the group
        if (panel.m_pUndoManager->GetCount() > 1000)
            panel.NewGame(FALSE), std::copy(board.begin(), board.end(), panel.m_pBubbles);
        state.ResumeTiming();
        panel.OnLButtonDown(0, ptClick); // removes it
        widget.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["score"] = panel.m_nScore;
}
BENCHMARK(BM_RemovalClickToFrame)->ArgName("type")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
