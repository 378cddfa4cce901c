// Draws the bubble pictures of the 3D look: small shaded spheres lit from the
// upper left, with a darker rim and a 1-bit transparency mask, one per colour,
// plus the "marked" green sphere whose corners are opaque red. Every size is
// shaded afresh from the sphere itself, not scaled, so that both stay crisp.
//
// Usage: zumpling_gen_bubbles <asset-dir>
//   writes ICON/<id>.pam (16 x 16) and ICON/<id>@2x.png (32 x 32) for the ids
//   131 to 138, BITMAP/129.bmp (the eight pictures side by side on magenta,
//   128 x 16) and BITMAP/130.bmp (112 x 16, all magenta).
#include <QDir>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "pam.h"

namespace {

struct Bubble {
    int nId;
    QRgb rgbBase;
    bool bMarked; // the corners around the sphere are opaque red
};

const Bubble kBubbles[] = {
    {131, qRgb(214, 28, 28), false},  {132, qRgb(250, 128, 12), false},
    {133, qRgb(240, 204, 16), false}, {134, qRgb(34, 168, 48), false},
    {135, qRgb(30, 88, 220), false},  {136, qRgb(244, 112, 182), false},
    {137, qRgb(96, 34, 132), false},  {138, qRgb(34, 168, 48), true},
};

constexpr QRgb kMarkRed = qRgb(255, 0, 0);
constexpr QRgb kMagenta = qRgb(255, 0, 255);
constexpr int kSamples = 4; // per pixel and axis

struct Vec {
    double x, y, z;
};
double Dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Normalised(Vec v) {
    const double n = std::sqrt(Dot(v, v));
    return {v.x / n, v.y / n, v.z / n};
}

// The colour of the sphere's surface at the normal n.
void Shade(Vec n, QRgb rgbBase, double rgb[3]) {
    static const Vec light = Normalised({-0.55, -0.65, 0.75});
    static const Vec half = Normalised({light.x, light.y, light.z + 1.0});
    const double diffuse = std::max(0.0, Dot(n, light));
    const double specular = std::pow(std::max(0.0, Dot(n, half)), 28.0);
    // Towards the silhouette the surface turns away and darkens.
    const double rim = 0.55 + 0.45 * std::pow(n.z, 0.6);
    const double base[3] = {qRed(rgbBase) / 255.0, qGreen(rgbBase) / 255.0, qBlue(rgbBase) / 255.0};
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::clamp((base[i] * (0.36 + 0.78 * diffuse)) * rim + 0.85 * specular, 0.0, 1.0);
}

QImage DrawBubble(const Bubble& b, int nSize) {
    QImage img(nSize, nSize, QImage::Format_ARGB32);
    const double c = nSize / 2.0;
    const double r = nSize * 0.48;
    // The outermost sliver is a dark edge, so that the sphere stands off any field.
    const double edge = nSize / 16.0 * 0.85;
    for (int py = 0; py < nSize; ++py) {
        for (int px = 0; px < nSize; ++px) {
            double sum[3] = {0, 0, 0};
            int nInside = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double x = px + (sx + 0.5) / kSamples - c;
                    const double y = py + (sy + 0.5) / kSamples - c;
                    const double d = std::sqrt(x * x + y * y);
                    if (d >= r)
                        continue;
                    const Vec n{x / r, y / r, std::sqrt(std::max(0.0, 1.0 - (d / r) * (d / r)))};
                    double rgb[3];
                    Shade(n, b.rgbBase, rgb);
                    const double k = d > r - edge ? 0.62 : 1.0;
                    for (int i = 0; i < 3; ++i)
                        sum[i] += rgb[i] * k;
                    ++nInside;
                }
            }
            const int nAll = kSamples * kSamples;
            QRgb out;
            if (2 * nInside >= nAll) {
                out = qRgba(static_cast<int>(std::lround(255 * sum[0] / nInside)),
                            static_cast<int>(std::lround(255 * sum[1] / nInside)),
                            static_cast<int>(std::lround(255 * sum[2] / nInside)), 255);
            } else {
                out = b.bMarked ? kMarkRed : qRgba(0, 0, 0, 0);
            }
            img.setPixel(px, py, out);
        }
    }
    return img;
}

// Quality 100: no compression. A picture for twice the density is decoded on
// a screen that needs it, before its first frame there; inflating it would
// cost more than the few kilobytes it saves.
bool Save(const QImage& img, const QString& path, const char* pszFormat) {
    if (!img.save(path, pszFormat, 100)) {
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
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath("ICON") || !out.mkpath("BITMAP")) {
        std::fprintf(stderr, "cannot create folders in %s\n", argv[1]);
        return 1;
    }
    constexpr int kStripCount = static_cast<int>(std::size(kBubbles));
    QImage strip(16 * kStripCount, 16, QImage::Format_RGB888);
    strip.fill(kMagenta);
    bool bOk = true;
    for (int i = 0; i < kStripCount; ++i) {
        const Bubble& b = kBubbles[i];
        const QImage one = DrawBubble(b, 16);
        // Every start draws these: stored as they are drawn, with nothing to decode.
        bOk &= SavePam(one, out.filePath(QString("ICON/%1.pam").arg(b.nId)));
        bOk &= Save(DrawBubble(b, 32), out.filePath(QString("ICON/%1@2x.png").arg(b.nId)), "PNG");
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (qAlpha(one.pixel(x, y)) != 0)
                    strip.setPixel(16 * i + x, y, one.pixel(x, y) | 0xFF000000u);
    }
    QImage blank(112, 16, QImage::Format_RGB888);
    blank.fill(kMagenta);
    bOk &= Save(strip, out.filePath("BITMAP/129.bmp"), "BMP");
    bOk &= Save(blank, out.filePath("BITMAP/130.bmp"), "BMP");
    return bOk ? 0 : 1;
}
