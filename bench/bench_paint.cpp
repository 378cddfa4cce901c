// One full paint of the game panel: a full board with a large selection, its
// outline and its badge, in each look, at the ordinary density and at twice it.
// The panel paints into an image as it would into the window's back buffer,
// off-screen buffer and final copy included.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>

#include "board/bubble.h"
#include "board/bubbleselector.h"
#include "game/zumplingpanel.h"
#include "platform/window/qtbridge.h"

namespace {

constexpr int kWidth = 219;
constexpr int kHeight = 308;

void BM_PaintPanel(benchmark::State& state) {
    const BOOL bShow3D = state.range(0) ? TRUE : FALSE;
    const int nScale = static_cast<int>(state.range(1));

    zplat::WndWidget widget(nullptr);
    widget.resize(kWidth, kHeight);
    CZumplingPanel panel;
    zplat::AttachWidget(&panel, &widget);
    panel.Init(12, 13);
    std::srand(1);
    panel.NewGame(FALSE);
    panel.m_bShow3D = bShow3D;
    panel.m_nScore = 4321;
    panel.m_nBestScores[0] = 98765;
    // A large group: a 6 x 7 block of one colour with a hole in it.
    for (int r = 3; r < 10; ++r)
        for (int c = 1; c < 7; ++c)
            panel.m_pBubbles[c + r * 12].m_nColor = (r == 6 && c == 3) ? 0 : 1;
    panel.m_pBubbleSelector = new CBubbleSelector;
    panel.SelectGroup(&panel.m_pBubbles[2 + 4 * 12]);
    state.counters["selected"] = panel.m_pBubbleSelector->GetCount();

    QImage target(kWidth * nScale, kHeight * nScale, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(nScale);
    widget.render(&target); // the font is made at the first paint
    for (auto _ : state) {
        widget.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PaintPanel)
    ->ArgNames({"3d", "scale"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMicrosecond);

} // namespace
