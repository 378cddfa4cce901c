// Draws the application icon: three bubbles, red, purple and yellow, leaning on
// each other on a dark rounded tile. Every size is drawn afresh, not scaled, so
// that small sizes stay crisp.
//
// Usage: zumpling_gen_appicon <asset-dir>
//   writes ICON/128.pam (32 x 32), ICON/128@2x.png (64 x 64) and
//   hicolor/zumpling-<n>.png for n = 16, 32, 64, 128, 256.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

#include "pam.h"

namespace {

void DrawBubble(QPainter& p, QPointF c, double r, QColor base) {
    QRadialGradient g(c + QPointF(-r * 0.35, -r * 0.35), r * 1.3);
    g.setColorAt(0.0, base.lighter(190));
    g.setColorAt(0.45, base);
    g.setColorAt(1.0, base.darker(220));
    p.setBrush(g);
    p.setPen(QPen(base.darker(260), std::max(1.0, r / 10.0)));
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(c + QPointF(-r * 0.38, -r * 0.42), r * 0.22, r * 0.16);
}

QImage DrawIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double s = size;
    QPainterPath tile;
    tile.addRoundedRect(QRectF(s * 0.03, s * 0.03, s * 0.94, s * 0.94), s * 0.18, s * 0.18);
    QLinearGradient bg(0, 0, 0, s);
    bg.setColorAt(0, QColor(70, 82, 98));
    bg.setColorAt(1, QColor(28, 32, 40));
    p.fillPath(tile, bg);
    const double r = s * 0.22;
    DrawBubble(p, QPointF(s * 0.31, s * 0.66), r, QColor(220, 30, 30));
    DrawBubble(p, QPointF(s * 0.69, s * 0.66), r, QColor(100, 30, 130));
    DrawBubble(p, QPointF(s * 0.50, s * 0.33), r, QColor(235, 200, 20));
    return img;
}

// nQuality -1: the usual compression; 100: none (see main).
bool Save(const QImage& img, const QString& path, int nQuality = -1) {
    if (!img.save(path, "PNG", nQuality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <asset-dir>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath("ICON") || !out.mkpath("hicolor"))
        return 1;
    // The game's own copies are stored as its bubbles are: the one every start
    // shows as it is drawn, with nothing to decode, and the one for twice the
    // density uncompressed, since inflating costs more than the bytes saved.
    bool ok = SavePam(DrawIcon(32), out.filePath("ICON/128.pam"));
    ok = Save(DrawIcon(64), out.filePath("ICON/128@2x.png"), 100) && ok;
    for (int size : {16, 32, 64, 128, 256})
        ok = Save(DrawIcon(size), out.filePath(QString("hicolor/zumpling-%1.png").arg(size))) && ok;
    return ok ? 0 : 1;
}
