// The floor for start-up and memory: a bare Qt 6 window of the game's size
// (246 x 335) that paints one frame and then waits to be closed.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {
class Bare : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Bare w;
    w.setWindowTitle("bare");
    w.setFixedSize(246, 335);
    w.show();
    return QApplication::exec();
}
