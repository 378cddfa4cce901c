// The floor for start-up and memory: a bare Qt 6 window of the game's size
// (246 x 335) that paints one frame and then waits to be closed. With --text
// it also writes one line with Chinese in it, as the game's panel does: the
// floor for any window that shows text (fontconfig, a CJK face, shaping).
// Built a second time as bench_barewindow_pulse, linked to the sound library
// the game plays through: the floor for a program that loads it.
#include <QApplication>
#include <QPainter>
#include <QWidget>
#ifdef BARE_WITH_PULSE
#include <pulse/version.h>
#endif

namespace {
class Bare : public QWidget {
public:
    bool bText = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour of the game's field border, where the game has it: the
        // timer waits for this pixel in either program.
        p.fillRect(rect(), QColor(191, 205, 219));
        if (bText) {
            p.setPen(Qt::white);
            p.drawText(4, 16, QStringLiteral("得分:0"));
        }
    }
};
} // namespace

int main(int argc, char** argv) {
#ifdef BARE_WITH_PULSE
    // One call, so that no linker drops the library as unused.
    if (!pa_get_library_version())
        return 1;
#endif
    QApplication app(argc, argv);
    Bare w;
    w.bText = argc > 1 && QString(argv[1]) == QStringLiteral("--text");
    w.setWindowTitle("bare");
    w.setFixedSize(246, 335);
    w.show();
    return QApplication::exec();
}
